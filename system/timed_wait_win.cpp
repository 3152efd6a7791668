// The steady clock and the semaphore on Windows.
#include "system/timed_wait.h"

#include <windows.h>

#include "system/unique_handle.h"

namespace quillet {

uint64_t TickCountMs() { return ::GetTickCount64(); }

struct Semaphore::State {
  UniqueKernelHandle handle{::CreateSemaphoreW(nullptr, 0, kMaxCount, nullptr)};
};

Semaphore::Semaphore() : state_(std::make_unique<State>()) {}
Semaphore::~Semaphore() = default;

void Semaphore::Release() { ::ReleaseSemaphore(state_->handle.get(), 1, nullptr); }

bool Semaphore::Wait(uint64_t timeout_ms) {
  // Finite waits stay below INFINITE; a longer wait simply wakes early and
  // the caller looks again.
  const DWORD timeout = timeout_ms == kForever   ? INFINITE
                        : timeout_ms >= INFINITE ? INFINITE - 1
                                                 : static_cast<DWORD>(timeout_ms);
  return ::WaitForSingleObject(state_->handle.get(), timeout) == WAIT_OBJECT_0;
}

}  // namespace quillet
