/*
 * Callers add tasks to a map ordered by due time, and one worker thread takes them out under the
 * mutex but runs them after releasing it. A semaphore wakes the worker for a new task or for
 * shutdown. Stop records the shutdown time, and the worker then finishes only what was due by it.
 */
#include "firebase_app/scheduler.h"

#include <vector>

namespace firebase {

Scheduler::Scheduler(Clock clock) : clock_(clock) {}

Scheduler::~Scheduler() { Stop(); }

bool Scheduler::Schedule(Task task, uint64_t delay_ms) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (shutting_down_) return false;
  const uint64_t now = clock_();
  // Capped so the sum cannot wrap to an early time: at now = 1000, the largest delay gives 2^64 -
  // 1, not 999.
  const uint64_t due = delay_ms > ~uint64_t{0} - now ? ~uint64_t{0} : now + delay_ms;
  queue_.emplace(std::make_pair(due, next_sequence_++), std::move(task));
  if (!worker_.joinable()) worker_ = std::thread(&Scheduler::Run, this);
  wakeups_.Release();
  return true;
}

bool Scheduler::Stop(uint64_t limit_ms) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A repeated Stop keeps the first shutdown time.
    if (!shutting_down_) {
      shutting_down_ = true;
      shutdown_time_ = clock_();
      if (worker_.joinable()) wakeups_.Release();
    }
  }
  if (worker_.joinable()) {
    // On a timeout the thread stays joinable, so a later Stop can wait again.
    if (limit_ms != Semaphore::kForever && !worker_ended_.Wait(limit_ms)) return false;
    worker_.join();
  }
  // Tasks not yet due are dropped; their captures go outside the lock.
  decltype(queue_) dropped;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    dropped.swap(queue_);
  }
  return true;
}

void Scheduler::Run() {
  while (true) {
    Task task;
    uint64_t timeout = Semaphore::kForever;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      if (shutting_down_) break;
      if (!queue_.empty()) {
        const auto first = queue_.begin();
        const uint64_t now = clock_();
        if (first->first.first <= now) {
          task = std::move(first->second);
          queue_.erase(first);
        } else {
          timeout = first->first.first - now;
        }
      }
    }
    if (task) {
      task();
      continue;
    }
    // A release made since the lock was dropped is still counted, so this wait returns at once.
    wakeups_.Wait(timeout);
    // One wake-up is enough to look at the queue again; take up the rest.
    while (wakeups_.TryWait()) {
    }
  }
  uint64_t shutdown_time;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    shutdown_time = shutdown_time_;
  }
  RunDueTasks(shutdown_time);
  worker_ended_.Release();
}

void Scheduler::RunDueTasks(uint64_t now) {
  while (true) {
    Task task;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      // A task due exactly at `now` still runs.
      if (queue_.empty() || queue_.begin()->first.first > now) return;
      task = std::move(queue_.begin()->second);
      queue_.erase(queue_.begin());
    }
    task();
  }
}

}  // namespace firebase
