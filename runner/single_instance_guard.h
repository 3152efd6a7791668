// The application's single-instance guard: a named kernel event whose
// existence marks the running instance, held until the process ends.
#pragma once

#include <windows.h>

// The guard of this application, in the global namespace of the machine.
inline constexpr wchar_t kSingleInstanceEventName[] = L"Global\\zz.quillet";

// Takes the guard `name`: true when this process holds it from now on.
// False when another holder has it (`already_running` then true) or when the
// event cannot be created or opened (another kind of object holds the name,
// access denied). Taking it a second time in one process fails as well.
bool AcquireSingleInstanceGuard(const wchar_t* name, bool* already_running = nullptr);

// The name the host window's Create uses: kSingleInstanceEventName unless a
// test gave another, so unit tests never contend with a running Quillet.
const wchar_t* SingleInstanceGuardName();
void SetSingleInstanceGuardNameForTesting(const wchar_t* name);
