#include "plugin_registration.h"

#include "flutter_windows.h"

// Eleven plugin libraries beside the executable, imported at load time.
#define QUILLET_IMPORTED_PLUGIN(name)                                \
  extern "C" __declspec(dllimport) void name##RegisterWithRegistrar( \
      FlutterDesktopPluginRegistrarRef);
QUILLET_IMPORTED_PLUGIN(ConnectivityPlusWindowsPlugin)
QUILLET_IMPORTED_PLUGIN(FileSelectorWindows)
QUILLET_IMPORTED_PLUGIN(KeyboardInfoPlugin)
QUILLET_IMPORTED_PLUGIN(LocalAuthPlugin)
QUILLET_IMPORTED_PLUGIN(PermissionHandlerWindowsPlugin)
QUILLET_IMPORTED_PLUGIN(PrintingPlugin)
QUILLET_IMPORTED_PLUGIN(ScreenRetrieverWindowsPluginCApi)
QUILLET_IMPORTED_PLUGIN(SharePlusWindowsPluginCApi)
QUILLET_IMPORTED_PLUGIN(Sqlite3FlutterLibsPlugin)
QUILLET_IMPORTED_PLUGIN(UrlLauncherWindows)
QUILLET_IMPORTED_PLUGIN(WindowManagerPlugin)
#undef QUILLET_IMPORTED_PLUGIN

// The Firebase core plugin is part of the executable.
extern "C" void FirebaseCorePluginCApiRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef);

namespace {

struct AppPlugin {
  const char* registrar_name;
  void (*register_with_registrar)(FlutterDesktopPluginRegistrarRef registrar);
};

}  // namespace

void RegisterAppPlugins(flutter::PluginRegistry* registry) {
  // Ascending by registrar name; the application relies on this order.
  static const AppPlugin kAppPlugins[] = {
      {"ConnectivityPlusWindowsPlugin", ConnectivityPlusWindowsPluginRegisterWithRegistrar},
      {"FileSelectorWindows", FileSelectorWindowsRegisterWithRegistrar},
      {"FirebaseCorePluginCApi", FirebaseCorePluginCApiRegisterWithRegistrar},
      {"KeyboardInfoPlugin", KeyboardInfoPluginRegisterWithRegistrar},
      {"LocalAuthPlugin", LocalAuthPluginRegisterWithRegistrar},
      {"PermissionHandlerWindowsPlugin", PermissionHandlerWindowsPluginRegisterWithRegistrar},
      {"PrintingPlugin", PrintingPluginRegisterWithRegistrar},
      {"ScreenRetrieverWindowsPluginCApi", ScreenRetrieverWindowsPluginCApiRegisterWithRegistrar},
      {"SharePlusWindowsPluginCApi", SharePlusWindowsPluginCApiRegisterWithRegistrar},
      {"Sqlite3FlutterLibsPlugin", Sqlite3FlutterLibsPluginRegisterWithRegistrar},
      {"UrlLauncherWindows", UrlLauncherWindowsRegisterWithRegistrar},
      {"WindowManagerPlugin", WindowManagerPluginRegisterWithRegistrar},
  };
  for (const AppPlugin& plugin : kAppPlugins) {
    plugin.register_with_registrar(registry->GetRegistrarForPlugin(plugin.registrar_name));
  }
}
