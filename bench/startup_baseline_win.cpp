// The start-up baseline under Wine: the least a window program does before
// Quillet can answer its first request. Registers a class, creates a hidden
// top-level window, destroys it and exits.
#include <windows.h>

#include "bench/minimal_window_win.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return RunMinimalWindow(instance, L"QUILLET_STARTUP_BASELINE");
}
