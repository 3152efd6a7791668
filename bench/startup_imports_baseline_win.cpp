// The start-up baseline that loads what Quillet loads: the minimal window
// program of startup_baseline_win.cpp, importing at load time the engine
// library, every plugin library and the system libraries Quillet.exe
// imports. Quillet's start-up over this one is the host's own work. It runs
// from a copy of the staged program's folder, where those libraries are.
#include <windows.h>
#include <dwmapi.h>
#include <objbase.h>
#include <shellapi.h>

#include "bench/minimal_window_win.h"
#include "flutter_windows.h"

#define QUILLET_PLUGIN_LIBRARY(library, registrar)                        \
  extern "C" __declspec(dllimport) void registrar##RegisterWithRegistrar( \
      FlutterDesktopPluginRegistrarRef);
#define QUILLET_PLUGIN_BUILT_IN(registrar)
#include "runner/plugin_list.h"
#undef QUILLET_PLUGIN_LIBRARY
#undef QUILLET_PLUGIN_BUILT_IN

namespace {

// Referenced, never called: the loader binds each import before wWinMain.
const void* volatile kImports[] = {
#define QUILLET_PLUGIN_LIBRARY(library, registrar) \
  reinterpret_cast<const void*>(&registrar##RegisterWithRegistrar),
#define QUILLET_PLUGIN_BUILT_IN(registrar)
#include "runner/plugin_list.h"
#undef QUILLET_PLUGIN_LIBRARY
#undef QUILLET_PLUGIN_BUILT_IN
    reinterpret_cast<const void*>(&FlutterDesktopEngineCreate),
    reinterpret_cast<const void*>(&DwmSetWindowAttribute),
    reinterpret_cast<const void*>(&RegGetValueW),
    reinterpret_cast<const void*>(&CommandLineToArgvW),
    reinterpret_cast<const void*>(&CoInitializeEx),
};

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  if (kImports[0] == nullptr) return 1;
  return RunMinimalWindow(instance, L"QUILLET_STARTUP_IMPORTS_BASELINE");
}
