#include "runner/instance/single_instance_guard.h"

#include "system/unique_handle.h"

namespace quillet {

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

GuardResult InstanceGuard::Take(CreateGuardFunction create) {
  if (held_) return {GuardOutcome::kTaken, ERROR_SUCCESS};
  const GuardResult result = AcquireSingleInstanceGuard(name_.c_str(), create);
  held_ = result.outcome == GuardOutcome::kTaken;
  return result;
}

bool InstanceGuard::AdmitWindowOnce() {
  if (window_admitted_ || Take().outcome != GuardOutcome::kTaken) return false;
  window_admitted_ = true;
  return true;
}

InstanceGuard& ApplicationInstanceGuard() {
  static InstanceGuard guard;
  return guard;
}

}  // namespace quillet
