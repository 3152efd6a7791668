#include "runner/instance/single_instance_guard.h"

#include "system/unique_handle.h"

namespace quillet {

namespace {

// Used on the main thread only.
const wchar_t* guard_name = kSingleInstanceEventName;
bool guard_held = false;
bool window_admitted = false;

}  // namespace

HANDLE CreateGuardEvent(const wchar_t* name, DWORD* error) {
  // A stale error code must not pass for "already exists".
  ::SetLastError(ERROR_SUCCESS);
  const HANDLE event =
      ::CreateEventW(nullptr, /*bManualReset=*/FALSE, /*bInitialState=*/FALSE, name);
  *error = ::GetLastError();
  return event;
}

GuardResult AcquireSingleInstanceGuard(const wchar_t* name, CreateGuardFunction create) {
  DWORD error = ERROR_SUCCESS;
  UniqueKernelHandle event(create(name, &error));
  if (!event) {
    return {error == ERROR_ACCESS_DENIED ? GuardOutcome::kAccessDenied : GuardOutcome::kUnusable,
            error};
  }
  if (error == ERROR_ALREADY_EXISTS) return {GuardOutcome::kHeldElsewhere, error};
  // Never closed: the event's existence is what marks this instance as
  // running, so it must stay open until the process ends.
  event.release();
  return {GuardOutcome::kTaken, ERROR_SUCCESS};
}

GuardResult TakeInstanceGuard(CreateGuardFunction create) {
  if (guard_held) return {GuardOutcome::kTaken, ERROR_SUCCESS};
  const GuardResult result = AcquireSingleInstanceGuard(guard_name, create);
  guard_held = result.outcome == GuardOutcome::kTaken;
  return result;
}

bool AdmitInstanceWindowOnce() {
  if (window_admitted || TakeInstanceGuard().outcome != GuardOutcome::kTaken) return false;
  window_admitted = true;
  return true;
}

void UseSingleInstanceGuardForTesting(const wchar_t* name) {
  guard_name = name ? name : kSingleInstanceEventName;
  guard_held = false;
  window_admitted = false;
}

}  // namespace quillet
