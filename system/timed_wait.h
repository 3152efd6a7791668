// Waiting, the platform part of a timed worker: a steady millisecond clock
// and a counting semaphore.
#pragma once

#include <cstdint>
#include <memory>

namespace quillet {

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

}  // namespace quillet
