// Makes a window's title bar follow the user's light or dark application
// theme ("AppsUseLightTheme" of the current user).
#pragma once

#include <windows.h>

void ApplyTitleBarTheme(HWND window);

// Whether a WM_SETTINGCHANGE's text parameter announces a change of the
// light or dark mode ("ImmersiveColorSet").
bool IsImmersiveColorSetChange(LPARAM lparam);

// The DWM call that sets the title bar's attribute, replaceable so that tests
// can see whether and how it was made. Null restores the real one.
using SetWindowAttributeFunction = HRESULT(WINAPI*)(HWND window, DWORD attribute, LPCVOID value,
                                                    DWORD size);
void SetWindowAttributeFunctionForTesting(SetWindowAttributeFunction function);
