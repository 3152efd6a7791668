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

namespace firebase {

// Milliseconds of a steady clock (GetTickCount64 on Windows).
uint64_t TickCountMs();

// A counting semaphore: initial count 0, maximum kMaxCount.
class Semaphore {
 public:
  static constexpr long kMaxCount = 2147483647;
  static constexpr uint64_t kForever = ~uint64_t{0};

  Semaphore();
  ~Semaphore();
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  void Release();
  // Takes one release, waiting at most `timeout_ms` (kForever: without
  // limit); false when none came in time.
  bool Wait(uint64_t timeout_ms);
  // Takes one release if one is pending.
  bool TryWait() { return Wait(0); }

 private:
  struct State;
  std::unique_ptr<State> state_;
};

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
  // rest. Must not be called from a task.
  void Stop();

 private:
  void Run();
  // Runs the tasks due by `now` in order; used once shutdown has been seen.
  void RunDueTasks(uint64_t now);

  const Clock clock_;
  std::recursive_mutex mutex_;
  Semaphore wakeups_;
  // Keyed by (due time, scheduling sequence): earliest due first, ties in
  // scheduling order.
  std::map<std::pair<uint64_t, uint64_t>, Task> queue_;
  uint64_t next_sequence_ = 0;
  bool shutting_down_ = false;
  uint64_t shutdown_time_ = 0;
  std::thread worker_;
};

}  // namespace firebase
