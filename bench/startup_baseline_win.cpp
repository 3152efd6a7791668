// The start-up baseline under Wine: the least a window program does before
// Quillet can answer its first request. Registers a class, creates a hidden
// top-level window, destroys it and exits.
#include <windows.h>

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.lpszClassName = L"QUILLET_STARTUP_BASELINE";
  if (RegisterClassW(&window_class) == 0) return 1;
  HWND window =
      CreateWindowExW(0, window_class.lpszClassName, L"Baseline", WS_OVERLAPPEDWINDOW,
                      CW_USEDEFAULT, CW_USEDEFAULT, 640, 480, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  DestroyWindow(window);
  return 0;
}
