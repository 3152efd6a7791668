// The registration function the executable exports for the Firebase core
// plugin; the plugin registration of the runner calls it at start-up.
#pragma once

#include "flutter_windows.h"

extern "C" __declspec(dllexport) void FirebaseCorePluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
