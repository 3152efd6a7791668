#include "runner/instance/instance.h"

#include <windows.h>

#include <iostream>

#include "runner/instance/launch_command.h"
#include "runner/instance/launch_handover.h"
#include "system/executable_folder.h"
#include "system/growing_buffer.h"
#include "system/log_file.h"
#include "system/text_conversion.h"

namespace quillet {

namespace {

// The working directory as UTF-8; empty when it cannot be read.
std::string WorkingDirectory() {
  const std::wstring folder = ReadGrowingText(
      [](wchar_t* buffer, DWORD capacity) { return ::GetCurrentDirectoryW(capacity, buffer); });
  return NativeToUtf8(folder, InvalidText::kReject);
}

// A link never makes Quillet read the folder it was opened from: a
// configuration file planted there would otherwise be found first.
bool MoveToExecutableFolder() {
  const std::wstring folder = ExecutableFolder();
  return !folder.empty() && ::SetCurrentDirectoryW(folder.c_str()) != FALSE;
}

// Tells the user why a launch failed, as `notice` says.
void ReportLaunchFailure(const std::string& line, FailureNotice notice) {
  HostLog(LogLevel::kError, "instance", line);
  std::cerr << line << std::endl;
  ::OutputDebugStringA((line + "\n").c_str());
  if (notice == FailureNotice::kLinesAndMessageBox) {
    const std::wstring text = Utf8ToNative(line, InvalidText::kReplace);
    ::MessageBoxW(nullptr, text.c_str(), L"Quillet", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
  }
}

}  // namespace

LaunchCommand ReadThisLaunch() { return ReadLaunchCommand(::GetCommandLineW()); }

std::optional<std::vector<std::string>> StartInstance(LaunchCommand command, FailureNotice notice,
                                                      const HandOverApi& api,
                                                      InstanceGuard& guard) {
  if (command.restart) {
    // Windows reopens Quillet for a user who may have started it already (or
    // runs it under another account): that instance is left as it is.
    const GuardResult taken = guard.Take(api.create_guard);
    if (taken.outcome == GuardOutcome::kTaken) return std::move(command.arguments);
    HostLogF(LogLevel::kInfo, "instance",
             "Windows restarted Quillet, but the single-instance guard is held (%s, error %lu): "
             "this start ends.",
             taken.outcome == GuardOutcome::kHeldElsewhere ? "by this user's Quillet"
             : taken.outcome == GuardOutcome::kAccessDenied
                 ? "for another user, in another session or as administrator"
                 : "it cannot be made",
             static_cast<unsigned long>(taken.error));
    return std::nullopt;
  }
  if (command.link && command.refusal.empty() && !MoveToExecutableFolder()) {
    command.refusal = "its executable's folder cannot be made the working directory";
  }
  if (!command.refusal.empty()) {
    ReportLaunchFailure("Quillet did not open the link it was given: " + command.refusal + ".",
                        notice);
    return std::nullopt;
  }
  const HandedLaunch launch{WorkingDirectory(), std::move(command.arguments)};
  const HandOverResult result = TakeGuardOrHandOver(launch, api, kHandOverLimitMs, guard);
  switch (result.route) {
    case LaunchRoute::kInstance:
      return launch.arguments;
    case LaunchRoute::kHandedOver:
      HostLog(LogLevel::kInfo, "instance", "The running instance took this launch.");
      return std::nullopt;
    case LaunchRoute::kFailed:
      break;
  }
  ReportLaunchFailure(result.failure, notice);
  return std::nullopt;
}

bool AdmitInstanceWindow(InstanceGuard& guard) { return guard.AdmitWindowOnce(); }

}  // namespace quillet
