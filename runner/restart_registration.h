// Quillet's registration with Windows for a restart: after an update that
// closed it, and after a restart of Windows when the user lets Windows
// reopen their programs at sign-in.
#pragma once

#include <windows.h>

#include <string>

namespace quillet {

// The system call behind RegisterForRestart, replaceable for tests.
using RegisterRestartFunction = HRESULT(WINAPI*)(PCWSTR command_line, DWORD flags);

// Asks Windows to start Quillet again with the restart marker alone
// (kRestartMarker), which the host takes off: the restart carries no
// argument of this launch, so a link is never replayed. There is none after
// a crash or a hang, so a fault cannot loop. Logs one line with the result;
// a failure goes to standard error too.
void RegisterForRestart(RegisterRestartFunction register_restart = ::RegisterApplicationRestart);

// That line, for `result`.
std::string RestartRegistrationLine(HRESULT result);

}  // namespace quillet
