// The process entry: console, arguments and instance role, the top-level
// window and the message loop, and the process's one ending. Exit code 0
// after the window was destroyed, 1 when this process did not become the
// instance (its launch was handed over to the running one, or failed with
// its reason told) or its window could not be created.
#include <windows.h>
#include <objbase.h>

#include <optional>
#include <utility>

#include "client/app_project.h"
#include "runner/console_control.h"
#include "runner/flutter_window.h"
#include "runner/instance/instance.h"
#include "runner/process_ending.h"
#include "runner/restart_registration.h"
#include "runner/startup_utils.h"
#include "runner/update/update_settings.h"
#include "runner/update/updater.h"
#include "runner_version.h"
#include "system/diagnostics.h"
#include "system/window_station.h"

namespace quillet {
namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitNotRunning = 1;

void RunMessageLoop() {
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

// The run between the start of the diagnostics and the ending: the instance
// role, COM, the window and its message loop. The exit code; the window and
// its engine are gone when it returns.
int RunInstance(LaunchCommand launch, FailureNotice notice, ProcessEnding& ending) {
  // A later launch, to open a link or a file, hands its launch to the
  // running instance and ends here.
  const std::optional<std::vector<std::string>> arguments =
      StartInstance(std::move(launch), notice);
  if (!arguments) return kExitNotRunning;

  ending.ComInitialized(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  flutter::AppProject project(L"data");
  project.set_dart_entrypoint_arguments(*arguments);
  // Outlives the window, which attaches it once its engine runs.
  Updater updater(BuiltUpdaterSettings());
  FlutterWindow window(project);
  window.SetUpdater(&updater);
  if (!window.Create(L"Quillet", {10, 10}, {1280, 720})) return kExitNotRunning;
  window.SetQuitWhenDestroyed(true);
  // At log-off the process may be ended as soon as WM_ENDSESSION is
  // answered: the window runs the ending before it answers. The loop then
  // ends as on a close, and the ending, done, runs nothing more.
  window.SetSessionEndHandler([&ending](LPARAM reason) { ending.EndSession(reason); });
  ProcessConsoleControl().SetWindow(window.GetHandle());
  RegisterForRestart();

  RunMessageLoop();
  // The window is gone and the updater's channel with it: an agreed update
  // goes to the ending. After a Windows session's end nothing waits.
  ending.HandOver(updater.Close(!ending.Ended()));
  return kExitSuccess;
}

int Run() {
  // No working directory ever supplies a library loaded by name; those
  // beside the executable are still found through the application folder.
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);

  // Where no console shows standard error and no starter reads it, a failed
  // launch tells the user in a message box too; never in a window station
  // nobody sees, where the box would wait for an answer forever.
  const bool lines_are_seen = SetUpConsole() || StandardErrorIsOpen();
  const FailureNotice notice = lines_are_seen || !WindowStationIsVisible()
                                   ? FailureNotice::kLines
                                   : FailureNotice::kLinesAndMessageBox;

  // The log and the crash handler start before anything else can fail; they
  // read no working directory.
  LaunchCommand launch = ReadThisLaunch();
  StartDiagnostics(QUILLET_VERSION_TEXT, launch.arguments.size());

  // Every way the run ends comes here, the session's end included (it has
  // run the ending already): the process work, the log's last line and COM
  // finish in one order, and the process ends by returning.
  ProcessEnding ending;
  return ending.Finish(RunInstance(std::move(launch), notice, ending));
}

}  // namespace
}  // namespace quillet

// The four arguments go unused: the command line is read again in full, and
// the window stays hidden whatever the show command says.
int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) { return quillet::Run(); }
