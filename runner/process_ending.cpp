#include "runner/process_ending.h"

#include <objbase.h>

#include <cstdio>
#include <iostream>

#include "firebase_app/app_registry.h"
#include "runner/console_control.h"
#include "runner/update/agreed_update.h"
#include "system/diagnostics.h"
#include "system/log_file.h"

namespace quillet {

namespace {

bool FinishHeartbeats(uint64_t limit_ms) { return firebase::FinishHeartbeats(limit_ms); }

void FlushOutput() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
}

void UninitializeCom() { ::CoUninitialize(); }

}  // namespace

const EndingSteps& SystemEndingSteps() {
  static const EndingSteps steps = {FinishHeartbeats, LaunchAgreedUpdate, FlushOutput,
                                    StopDiagnostics,  UninitializeCom,    NotifyOrderlyEndFinished};
  return steps;
}

void ProcessEnding::ComInitialized(HRESULT result) {
  // S_FALSE too: COM was initialised already, and each success is balanced.
  com_initialized_ = SUCCEEDED(result);
}

int ProcessEnding::Finish(int exit_code) { return Run(exit_code, false); }

int ProcessEnding::Run(int exit_code, bool session_ends) {
  if (exit_code_) return *exit_code_;
  exit_code_ = exit_code;
  // The engine has stopped with the window, so no app is being created any
  // more. A recording that outlasts the limit is left to itself: its file is
  // replaced whole or not at all.
  if (!steps_.finish_heartbeats(kHeartbeatFinishLimitMs)) {
    HostLogF(LogLevel::kWarning, "host",
             "A heartbeat was still recording after %u ms: Quillet ends without waiting for it.",
             static_cast<unsigned>(kHeartbeatFinishLimitMs));
  }
  if (!session_ends && agreed_) steps_.launch_agreed_update(*agreed_);
  steps_.flush_output();
  steps_.stop_diagnostics(exit_code);
  if (com_initialized_) steps_.uninitialize_com();
  // Last: Windows ends the process as soon as a waiting console close returns.
  steps_.notify_console();
  return exit_code;
}

void ProcessEnding::EndSession(LPARAM reason) {
  HostLog(LogLevel::kInfo, "host", SessionEndLine(reason));
  Run(0, true);
}

std::string SessionEndLine(LPARAM reason) {
  // Restart Manager's request comes with log-off's flag too when both hold.
  const char* why = (reason & ENDSESSION_CLOSEAPP) ? "an installer or update asks it to close"
                    : (reason & ENDSESSION_LOGOFF) ? "the user logs off"
                                                   : "Windows shuts down or restarts";
  return std::string("Windows ends the session (") + why + "): Quillet ends in order.";
}

}  // namespace quillet
