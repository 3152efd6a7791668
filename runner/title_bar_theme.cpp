#include "title_bar_theme.h"

#include <dwmapi.h>

#include <cwchar>

namespace {

constexpr wchar_t kThemeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kLightThemeValue[] = L"AppsUseLightTheme";
// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers lack the name.
constexpr DWORD kUseImmersiveDarkMode = 20;
constexpr wchar_t kImmersiveColorSet[] = L"ImmersiveColorSet";

SetWindowAttributeFunction set_window_attribute = ::DwmSetWindowAttribute;

}  // namespace

void ApplyTitleBarTheme(HWND window) {
  DWORD light_theme = 0;
  DWORD size = sizeof(light_theme);
  if (::RegGetValueW(HKEY_CURRENT_USER, kThemeKey, kLightThemeValue, RRF_RT_REG_DWORD, nullptr,
                     &light_theme, &size) != ERROR_SUCCESS) {
    return;  // No setting: the system draws the title bar as it likes.
  }
  const BOOL dark = light_theme == 0 ? TRUE : FALSE;
  set_window_attribute(window, kUseImmersiveDarkMode, &dark, sizeof(dark));
}

bool IsImmersiveColorSetChange(LPARAM lparam) {
  const auto* area = reinterpret_cast<const wchar_t*>(lparam);
  return area != nullptr && std::wcscmp(area, kImmersiveColorSet) == 0;
}

void SetWindowAttributeFunctionForTesting(SetWindowAttributeFunction function) {
  set_window_attribute = function ? function : ::DwmSetWindowAttribute;
}
