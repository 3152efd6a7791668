// The least a window program does before Quillet can answer its first
// request, shared by the start-up baselines: registers a class, creates a
// hidden top-level window, destroys it. The exit code: 0, or 1 on failure.
#pragma once

#include <windows.h>

inline LRESULT CALLBACK MinimalWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

inline int RunMinimalWindow(HINSTANCE instance, const wchar_t* class_name) {
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = MinimalWindowProc;
  window_class.hInstance = instance;
  window_class.lpszClassName = class_name;
  if (RegisterClassW(&window_class) == 0) return 1;
  HWND window =
      CreateWindowExW(0, window_class.lpszClassName, L"Baseline", WS_OVERLAPPEDWINDOW,
                      CW_USEDEFAULT, CW_USEDEFAULT, 640, 480, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  DestroyWindow(window);
  return 0;
}
