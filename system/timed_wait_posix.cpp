// The steady clock and the semaphore natively: the standard steady clock and
// a condition-variable semaphore.
#include "system/timed_wait.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quillet {

uint64_t TickCountMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

struct Semaphore::State {
  std::mutex mutex;
  std::condition_variable released;
  long count = 0;
};

Semaphore::Semaphore() : state_(std::make_unique<State>()) {}
Semaphore::~Semaphore() = default;

void Semaphore::Release() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->count == kMaxCount) return;  // as Windows refuses past the maximum
    ++state_->count;
  }
  state_->released.notify_one();
}

// Finite waits are capped so the deadline cannot overflow; a longer wait
// simply wakes early and the caller looks again.
constexpr uint64_t kLongestWaitMs = 24 * 60 * 60 * 1000;

bool Semaphore::Wait(uint64_t timeout_ms) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  const auto available = [this] { return state_->count > 0; };
  if (timeout_ms == kForever) {
    state_->released.wait(lock, available);
  } else if (!state_->released.wait_for(
                 lock, std::chrono::milliseconds(std::min(timeout_ms, kLongestWaitMs)),
                 available)) {
    return false;
  }
  --state_->count;
  return true;
}

}  // namespace quillet
