#include "runner/title_bar_theme.h"

#include <dwmapi.h>

#include <cwchar>

namespace quillet {

namespace {

constexpr wchar_t kThemeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kLightThemeValue[] = L"AppsUseLightTheme";
// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers lack the name.
constexpr DWORD kUseImmersiveDarkMode = 20;
// The same attribute's number before Windows 10 2004 (build 19041): builds
// 17763 (1809) to 18984 know only this one.
constexpr DWORD kUseImmersiveDarkModeBefore2004 = 19;
constexpr DWORD kFirstBuildWith19 = 17763;
constexpr DWORD kLastBuildWith19 = 18984;
constexpr wchar_t kImmersiveColorSet[] = L"ImmersiveColorSet";

bool SystemHighContrast() {
  HIGHCONTRASTW settings{};
  settings.cbSize = sizeof(settings);
  return ::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(settings), &settings, 0) &&
         (settings.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

// The true build number: GetVersionEx answers what the manifest declares.
DWORD SystemWindowsBuild() {
  using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
  static const DWORD build = [] {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    const auto get_version =
        ntdll ? reinterpret_cast<RtlGetVersionFunction>(
                    reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
              : nullptr;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    return get_version && get_version(&info) == 0 ? info.dwBuildNumber : 0ul;
  }();
  return build;
}

}  // namespace

const TitleBarSystem& SystemTitleBar() {
  static const TitleBarSystem calls{::DwmSetWindowAttribute, SystemHighContrast,
                                    SystemWindowsBuild};
  return calls;
}

void ApplyTitleBarTheme(HWND window, const TitleBarSystem& system) {
  // High-contrast colours are the user's for the whole screen, caption included.
  if (system.high_contrast()) return;
  DWORD light_theme = 0;
  DWORD size = sizeof(light_theme);
  if (::RegGetValueW(HKEY_CURRENT_USER, kThemeKey, kLightThemeValue, RRF_RT_REG_DWORD, nullptr,
                     &light_theme, &size) != ERROR_SUCCESS) {
    return;  // No setting: the system draws the title bar as it likes.
  }
  const BOOL dark = light_theme == 0 ? TRUE : FALSE;
  if (SUCCEEDED(system.set_window_attribute(window, kUseImmersiveDarkMode, &dark, sizeof(dark)))) {
    return;
  }
  const DWORD build = system.windows_build();
  if (build >= kFirstBuildWith19 && build <= kLastBuildWith19) {
    system.set_window_attribute(window, kUseImmersiveDarkModeBefore2004, &dark, sizeof(dark));
  }
}

bool IsTitleBarThemeChange(WPARAM wparam, LPARAM lparam) {
  if (wparam == SPI_SETHIGHCONTRAST) return true;
  const auto* area = reinterpret_cast<const wchar_t*>(lparam);
  return area != nullptr && std::wcscmp(area, kImmersiveColorSet) == 0;
}

}  // namespace quillet
