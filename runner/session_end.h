// How Quillet ends in order, whichever way the end comes: the user closes
// the window, Windows ends the session (log-off, shut-down, or Restart
// Manager closing it for an update), or the console it runs in goes. And
// its registration with Windows for a restart after an update.
#pragma once

#include <windows.h>

#include <string>

// What is left once the window and its engine are gone: every heartbeat
// finishes the recording it has begun, and the output is flushed. Runs on
// every orderly end; a second call does nothing more.
void FinishProcessWork();

// Windows ends the session and the window is gone: finishes the process's
// work and ends the process with exit code 0 here, because at log-off the
// process may be ended as soon as WM_ENDSESSION is answered.
[[noreturn]] void EndProcessForSession();

// The system call behind RegisterForRestart, replaceable for tests.
using RegisterRestartFunction = HRESULT(WINAPI*)(PCWSTR command_line, DWORD flags);

// Asks Windows to start Quillet again after an update that closed it. The
// restart carries no argument of this launch, so a link is never replayed,
// and there is none after a crash or a hang, so a fault cannot loop. Writes
// one line with the result.
void RegisterForRestart(RegisterRestartFunction register_restart = ::RegisterApplicationRestart);

// That line, for `result`.
std::string RestartRegistrationLine(HRESULT result);
