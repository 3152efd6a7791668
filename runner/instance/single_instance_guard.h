// The application's single-instance guard: a named kernel event whose
// existence marks the running instance, held until the process ends.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

namespace quillet {

// The guard of this application, in the global namespace of the machine.
inline constexpr wchar_t kSingleInstanceEventName[] = L"Global\\zz.quillet";

enum class GuardOutcome {
  kTaken,          // this process holds the guard from now on
  kHeldElsewhere,  // another process of this user holds it
  kAccessDenied,   // held by a process this user may not open: another user's
  kUnusable,       // the event cannot be made (another kind of object has the name)
};

struct GuardResult {
  GuardOutcome outcome;
  DWORD error;  // the system's error code when not taken
};

// CreateEventW for the guard: the handle, or null with the error code. The
// last error is ERROR_ALREADY_EXISTS when the handle opens another's event.
using CreateGuardFunction = HANDLE (*)(const wchar_t* name, DWORD* error);
HANDLE CreateGuardEvent(const wchar_t* name, DWORD* error);

// Takes the guard `name` through `create`. Taking it a second time in one
// process finds it held.
GuardResult AcquireSingleInstanceGuard(const wchar_t* name,
                                       CreateGuardFunction create = CreateGuardEvent);

// One process's hold on a guard: taken on the first call that can, then held
// until the process ends; and the one window it admits.
class InstanceGuard {
 public:
  explicit InstanceGuard(std::wstring name = kSingleInstanceEventName) : name_(std::move(name)) {}
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Takes the guard through `create` unless it is held already.
  GuardResult Take(CreateGuardFunction create = CreateGuardEvent);
  // True for the first caller once the guard is held (taking it when no one
  // took it yet), false ever after.
  bool AdmitWindowOnce();

 private:
  const std::wstring name_;
  bool held_ = false;
  bool window_admitted_ = false;
};

// The application's guard as this process holds it: the entry takes it and
// the window asks it. Used on the main thread only.
InstanceGuard& ApplicationInstanceGuard();

}  // namespace quillet
