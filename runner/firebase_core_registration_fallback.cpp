// Used only while the Firebase core plugin target is missing from the build:
// takes the plugin's registrar so the executable still exports the name and
// the registration order holds, and registers nothing.
#include "client/plugin_registrar.h"
#include "flutter_windows.h"

extern "C" __declspec(dllexport) void FirebaseCorePluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar) {
  flutter::PluginRegistrarManager::GetInstance()->GetRegistrar<flutter::PluginRegistrarWindows>(
      registrar);
}
