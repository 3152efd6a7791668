#include "single_instance_guard.h"

#include "unique_handle.h"

namespace {
const wchar_t* guard_name = kSingleInstanceEventName;
}  // namespace

bool AcquireSingleInstanceGuard(const wchar_t* name, bool* already_running) {
  if (already_running) *already_running = false;
  // A stale error code must not pass for "already exists".
  ::SetLastError(ERROR_SUCCESS);
  quillet::UniqueKernelHandle event(
      ::CreateEventW(nullptr, /*bManualReset=*/FALSE, /*bInitialState=*/FALSE, name));
  if (!event) return false;
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    if (already_running) *already_running = true;
    return false;
  }
  // Never closed: the event's existence is what marks this instance as
  // running, so it must stay open until the process ends.
  event.release();
  return true;
}

const wchar_t* SingleInstanceGuardName() { return guard_name; }

void SetSingleInstanceGuardNameForTesting(const wchar_t* name) {
  guard_name = name ? name : kSingleInstanceEventName;
}
