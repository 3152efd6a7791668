#include "runner/session_end.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "firebase_app/app_registry.h"
#include "runner/console_control.h"
#include "system/diagnostics.h"
#include "system/log_file.h"

namespace quillet {

namespace {

// Everything written so far reaches its file, pipe or console.
void FlushOutput() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
}

}  // namespace

void FinishProcessWork() {
  static bool finished = false;
  if (!finished) {
    finished = true;
    // The engine has stopped, so no app is being created any more.
    firebase::FinishHeartbeats();
    FlushOutput();
    // Both ways of the orderly end exit with 0.
    StopDiagnostics(0);
  }
  // A console that is closing waits for this before Windows ends the process.
  NotifyOrderlyEndFinished();
}

std::string SessionEndLine(LPARAM reason) {
  // Restart Manager's request comes with log-off's flag too when both hold.
  const char* why = (reason & ENDSESSION_CLOSEAPP) ? "an installer or update asks it to close"
                    : (reason & ENDSESSION_LOGOFF) ? "the user logs off"
                                                   : "Windows shuts down or restarts";
  return std::string("Windows ends the session (") + why + "): Quillet ends in order.";
}

void EndProcessForSession(LPARAM reason) {
  HostLog(LogLevel::kInfo, "host", SessionEndLine(reason));
  FinishProcessWork();
  std::exit(0);
}

std::string RestartRegistrationLine(HRESULT result) {
  if (SUCCEEDED(result)) {
    return "Registered with Windows for a restart after an update, without arguments.";
  }
  char code[16];
  std::snprintf(code, sizeof(code), "0x%08lx", static_cast<unsigned long>(result));
  return std::string("Could not register with Windows for a restart after an update: error ") +
         code + ".";
}

void RegisterForRestart(RegisterRestartFunction register_restart) {
  const HRESULT result = register_restart(nullptr, RESTART_NO_CRASH | RESTART_NO_HANG);
  const std::string line = RestartRegistrationLine(result);
  HostLog(SUCCEEDED(result) ? LogLevel::kInfo : LogLevel::kWarning, "host", line);
  // A user started from a console sees a failure there too.
  if (FAILED(result)) std::cerr << line << std::endl;
}

}  // namespace quillet
