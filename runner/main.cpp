// The process entry: console, COM, the application's project and arguments,
// the top-level window and the message loop. Exit code 0 after the window
// was destroyed, 1 when it could not be created; a later instance hands its
// arguments to the running one before it ends with 1.
#include <windows.h>
#include <objbase.h>

#include "client/app_project.h"
#include "diagnostics.h"
#include "flutter_window.h"
#include "launch_handover.h"
#include "log_file.h"
#include "runner_version.h"
#include "startup_utils.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitWindowCreationFailed = 1;

void RunMessageLoop() {
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

}  // namespace

// The four arguments go unused: the command line is read again in full, and
// the window stays hidden whatever the show command says.
int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  SetUpConsole();
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  flutter::AppProject project(L"data");
  const std::vector<std::string> arguments = CollectCommandLineArguments();
  project.set_dart_entrypoint_arguments(arguments);
  quillet::StartDiagnostics(QUILLET_VERSION_TEXT, arguments.size());

  FlutterWindow window(project);
  // A later launch, to open a link or a file, hands its arguments to the
  // running instance; when that one is closing, this one becomes the instance.
  const LaunchRoute route = StartOrHandOver(
      [&window] {
        return window.Create(L"Quillet", {10, 10}, {1280, 720});
      },
      [&window] { return window.FoundRunningInstance(); }, arguments);
  if (route != LaunchRoute::kRunning) {
    quillet::HostLog(quillet::LogLevel::kInfo, "host",
                     route == LaunchRoute::kHandedOver
                         ? "the running instance took this launch"
                         : "no window: this launch reached no instance");
    quillet::StopDiagnostics(kExitWindowCreationFailed);
    return kExitWindowCreationFailed;
  }
  window.SetQuitWhenDestroyed(true);

  RunMessageLoop();

  // The engine stopped with the window, inside the loop, so COM can go now.
  ::CoUninitialize();
  quillet::StopDiagnostics(kExitSuccess);
  return kExitSuccess;
}
