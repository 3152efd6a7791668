// A one-worker timed task queue: tasks run one at a time on a thread of the
// scheduler's own, earliest due first, ties in scheduling order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "system/timed_wait.h"

namespace firebase {

using quillet::Semaphore;
using quillet::TickCountMs;

class Scheduler {
 public:
  using Task = std::function<void()>;
  using Clock = uint64_t (*)();

  // `clock` gives the time in milliseconds that due times are counted in.
  explicit Scheduler(Clock clock = TickCountMs);
  // Stop().
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Runs `task` on the worker once `delay_ms` have passed; starts the worker
  // with the first task. False (and the task dropped) after Stop().
  bool Schedule(Task task, uint64_t delay_ms = 0);

  // Lets the worker finish the tasks already due, ends it, then drops the
  // rest. Waits at most `limit_ms` for the worker (kForever: without limit);
  // false when it has not ended by then: it goes on with the tasks due and
  // ends after them, and a later Stop waits for it again. Must not be called
  // from a task.
  bool Stop(uint64_t limit_ms = Semaphore::kForever);

 private:
  void Run();
  // Runs the tasks due by `now` in order; used once shutdown has been seen.
  void RunDueTasks(uint64_t now);

  const Clock clock_;
  std::recursive_mutex mutex_;
  Semaphore wakeups_;
  // Released once by the worker as its last step.
  Semaphore worker_ended_;
  // Keyed by (due time, scheduling sequence): earliest due first, ties in
  // scheduling order.
  std::map<std::pair<uint64_t, uint64_t>, Task> queue_;
  uint64_t next_sequence_ = 0;
  bool shutting_down_ = false;
  uint64_t shutdown_time_ = 0;
  std::thread worker_;
};

}  // namespace firebase
