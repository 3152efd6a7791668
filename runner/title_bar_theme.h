// Makes a window's title bar follow the user's light or dark application
// theme ("AppsUseLightTheme" of the current user), and leaves it to the
// system while a high-contrast theme is on.
#pragma once

#include <windows.h>

namespace quillet {

void ApplyTitleBarTheme(HWND window);

// Whether a WM_SETTINGCHANGE announces a change that the title bar follows:
// light or dark mode (its text parameter names "ImmersiveColorSet"), or a
// high-contrast theme turned on or off (SPI_SETHIGHCONTRAST).
bool IsTitleBarThemeChange(WPARAM wparam, LPARAM lparam);

// The system calls the theme depends on, replaceable so that tests can see
// whether and how the attribute was set, and choose the Windows build and
// the high-contrast state. Null restores the real one.
using SetWindowAttributeFunction = HRESULT(WINAPI*)(HWND window, DWORD attribute, LPCVOID value,
                                                    DWORD size);
void SetWindowAttributeFunctionForTesting(SetWindowAttributeFunction function);
using HighContrastFunction = bool (*)();
void SetHighContrastFunctionForTesting(HighContrastFunction function);
using WindowsBuildFunction = DWORD (*)();
void SetWindowsBuildFunctionForTesting(WindowsBuildFunction function);

}  // namespace quillet
