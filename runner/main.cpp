// The process entry: console, arguments and instance role, the top-level
// window and the message loop. Exit code 0 after the window was destroyed, 1
// when this process did not become the instance (its launch was handed over
// to the running one, or failed with its reason told) or its window could
// not be created.
#include <windows.h>
#include <objbase.h>

#include <optional>
#include <utility>

#include "client/app_project.h"
#include "runner/console_control.h"
#include "runner/flutter_window.h"
#include "runner/instance/instance.h"
#include "runner/session_end.h"
#include "runner/startup_utils.h"
#include "runner/update/update_settings.h"
#include "runner/update/updater.h"
#include "runner_version.h"
#include "system/diagnostics.h"

namespace quillet {
namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitNotRunning = 1;

int EndWithoutWindow() {
  StopDiagnostics(kExitNotRunning);
  return kExitNotRunning;
}

void RunMessageLoop() {
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

int Run() {
  // No working directory ever supplies a library loaded by name; those
  // beside the executable are still found through the application folder.
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);

  // Where no console shows standard error and no starter reads it, a failed
  // launch tells the user in a message box too.
  const bool lines_are_seen = SetUpConsole() || StandardErrorIsOpen();
  const FailureNotice notice =
      lines_are_seen ? FailureNotice::kLines : FailureNotice::kLinesAndMessageBox;

  // The log and the crash handler start before anything else can fail; they
  // read no working directory.
  LaunchCommand launch = ReadThisLaunch();
  StartDiagnostics(QUILLET_VERSION_TEXT, launch.arguments.size());

  // A later launch, to open a link or a file, hands its launch to the
  // running instance and ends here.
  const std::optional<std::vector<std::string>> arguments =
      StartInstance(std::move(launch), notice);
  if (!arguments) return EndWithoutWindow();

  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  flutter::AppProject project(L"data");
  project.set_dart_entrypoint_arguments(*arguments);
  Updater updater(BuiltUpdaterSettings());
  FlutterWindow window(project);
  window.SetUpdater(&updater);
  if (!window.Create(L"Quillet", {10, 10}, {1280, 720})) return EndWithoutWindow();
  window.SetQuitWhenDestroyed(true);
  window.SetSessionEndHandler(EndProcessForSession);
  ProcessConsoleControl().SetWindow(window.GetHandle());
  RegisterForRestart();

  RunMessageLoop();
  // An update the application agreed to installs once this process is gone.
  LaunchAgreedUpdate();

  // The engine stopped with the window, inside the loop; the rest of the
  // orderly end follows, the log's last line included, and COM can go.
  FinishProcessWork();
  ::CoUninitialize();
  return kExitSuccess;
}

}  // namespace
}  // namespace quillet

// The four arguments go unused: the command line is read again in full, and
// the window stays hidden whatever the show command says.
int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) { return quillet::Run(); }
