// Makes a window's title bar follow the user's light or dark application
// theme ("AppsUseLightTheme" of the current user), and leaves it to the
// system while a high-contrast theme is on.
#pragma once

#include <windows.h>

#include <functional>

namespace quillet {

// The system calls the theme depends on. Tests hand in their own to see
// whether and how the attribute was set, and to choose the Windows build and
// the high-contrast state.
struct TitleBarSystem {
  std::function<HRESULT(HWND window, DWORD attribute, LPCVOID value, DWORD size)>
      set_window_attribute;
  std::function<bool()> high_contrast;
  std::function<DWORD()> windows_build;
};

// DwmSetWindowAttribute, the system's high-contrast setting and the true
// Windows build.
TitleBarSystem SystemTitleBar();

void ApplyTitleBarTheme(HWND window, const TitleBarSystem& system);

// Whether a WM_SETTINGCHANGE announces a change that the title bar follows:
// light or dark mode (its text parameter names "ImmersiveColorSet"), or a
// high-contrast theme turned on or off (SPI_SETHIGHCONTRAST).
bool IsTitleBarThemeChange(WPARAM wparam, LPARAM lparam);

}  // namespace quillet
