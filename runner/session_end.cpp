#include "session_end.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app_registry.h"
#include "console_control.h"

namespace {

// Everything written so far reaches its file, pipe or console. The log
// file's flush belongs here too.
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
  }
  // A console that is closing waits for this before Windows ends the process.
  NotifyOrderlyEndFinished();
}

void EndProcessForSession() {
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
  // The debugger output always; standard error only for a failure, which a
  // user started from a console should see.
  ::OutputDebugStringA((line + "\n").c_str());
  if (FAILED(result)) std::cerr << line << std::endl;
}
