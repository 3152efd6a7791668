// How Quillet ends in order, whichever way the end comes: the user closes
// the window, Windows ends the session (log-off, shut-down, or Restart
// Manager closing it for an update), or the console it runs in goes. And
// its registration with Windows for a restart after an update.
#pragma once

#include <windows.h>

#include <string>

namespace quillet {

// What is left once the window and its engine are gone: every heartbeat
// finishes the recording it has begun, the output is flushed and the log
// gets its last line (exit code 0) and is written out. Runs on every orderly
// end; a second call does nothing more.
void FinishProcessWork();

// Windows ends the session for `reason` (WM_ENDSESSION's lParam) and the
// window is gone: logs why, finishes the process's work and ends the process
// with exit code 0 here, because at log-off the process may be ended as soon
// as WM_ENDSESSION is answered.
[[noreturn]] void EndProcessForSession(LPARAM reason);

// The log's line for a session's end for `reason`.
std::string SessionEndLine(LPARAM reason);

// The system call behind RegisterForRestart, replaceable for tests.
using RegisterRestartFunction = HRESULT(WINAPI*)(PCWSTR command_line, DWORD flags);

// Asks Windows to start Quillet again after an update that closed it. The
// restart carries no argument of this launch, so a link is never replayed,
// and there is none after a crash or a hang, so a fault cannot loop. Logs
// one line with the result; a failure goes to standard error too.
void RegisterForRestart(RegisterRestartFunction register_restart = ::RegisterApplicationRestart);

// That line, for `result`.
std::string RestartRegistrationLine(HRESULT result);

}  // namespace quillet
