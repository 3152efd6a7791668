// Makes a window's title bar follow the user's light or dark application
// theme ("AppsUseLightTheme" of the current user), and leaves it to the
// system while a high-contrast theme is on.
#pragma once

#include <windows.h>

namespace quillet {

// The system calls the theme depends on. Tests hand in their own to see
// whether and how the attribute was set, and to choose the Windows build and
// the high-contrast state.
struct TitleBarSystem {
  HRESULT(WINAPI* set_window_attribute)(HWND window, DWORD attribute, LPCVOID value, DWORD size);
  bool (*high_contrast)();
  DWORD (*windows_build)();
};

// DwmSetWindowAttribute, the system's high-contrast setting and the true
// Windows build.
const TitleBarSystem& SystemTitleBar();

void ApplyTitleBarTheme(HWND window, const TitleBarSystem& system);

// Whether a WM_SETTINGCHANGE announces a change that the title bar follows:
// light or dark mode (its text parameter names "ImmersiveColorSet"), or a
// high-contrast theme turned on or off (SPI_SETHIGHCONTRAST).
bool IsTitleBarThemeChange(WPARAM wparam, LPARAM lparam);

}  // namespace quillet
