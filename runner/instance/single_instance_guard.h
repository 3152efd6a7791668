// The application's single-instance guard: a named kernel event whose
// existence marks the running instance, held until the process ends.
#pragma once

#include <windows.h>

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

// This process's hold on the application's guard: taken through `create` on
// the first call that can, and then held; later calls find it taken.
GuardResult TakeInstanceGuard(CreateGuardFunction create = CreateGuardEvent);

// The window's share of the guard: true for the first caller once this
// process holds it (taking it when no one took it yet), false ever after.
bool AdmitInstanceWindowOnce();

// Uses `name` instead of kSingleInstanceEventName from now on, and forgets
// what this process held, so that unit tests never contend with a running
// Quillet or with each other.
void UseSingleInstanceGuardForTesting(const wchar_t* name);

}  // namespace quillet
