// The start-up baseline that does the engine's work too: a minimal host with
// none of Quillet's own (no single-instance guard or hand-over, no log file,
// no crash handler, no theme or DPI handling). It creates a hidden window,
// starts the same engine on the same data folder with the same plugins,
// puts the view in the window and runs the message loop until the
// application closes the window. Quillet's start-up to the first reply over
// this one's is what the host itself adds.
#include <windows.h>

#include <memory>

#include "client/app_project.h"
#include "client/flutter_view_controller.h"
#include "runner/plugin_registration.h"

namespace {

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = HostWindowProc;
  window_class.hInstance = instance;
  window_class.lpszClassName = L"QUILLET_STARTUP_HOST_BASELINE";
  if (RegisterClassW(&window_class) == 0) return 1;
  HWND window =
      CreateWindowExW(0, window_class.lpszClassName, L"Baseline", WS_OVERLAPPEDWINDOW,
                      CW_USEDEFAULT, CW_USEDEFAULT, 1280, 720, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  flutter::AppProject project(L"data");
  RECT frame{};
  GetClientRect(window, &frame);
  auto controller = std::make_unique<flutter::FlutterViewController>(
      frame.right - frame.left, frame.bottom - frame.top, project);
  if (!controller->engine() || !controller->view()) return 1;
  quillet::RegisterAppPlugins(controller->engine());
  SetParent(controller->view()->GetNativeWindow(), window);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  controller.reset();
  return 0;
}
