// The application's native plugins, in the order they are registered (the
// application relies on it: ascending by registrar name). The one place to
// add a plugin: the build reads the QUILLET_PLUGIN_LIBRARY lines to make one
// stand-in DLL each, the runner imports and registers every entry, and the
// tests check the executable and the running program against it.
//
// Include it with the two macros defined:
//   QUILLET_PLUGIN_LIBRARY(library, Registrar): <library>.dll beside the
//     executable exports RegistrarRegisterWithRegistrar;
//   QUILLET_PLUGIN_BUILT_IN(Registrar): part of the executable itself.
// One entry a line: CMake parses these lines with a regular expression.
// No include guard: every includer expands the list its own way.

QUILLET_PLUGIN_LIBRARY(connectivity_plus_plugin, ConnectivityPlusWindowsPlugin)
QUILLET_PLUGIN_LIBRARY(file_selector_windows_plugin, FileSelectorWindows)
QUILLET_PLUGIN_BUILT_IN(FirebaseCorePluginCApi)
QUILLET_PLUGIN_LIBRARY(keyboard_info_plugin, KeyboardInfoPlugin)
QUILLET_PLUGIN_LIBRARY(local_auth_windows_plugin, LocalAuthPlugin)
QUILLET_PLUGIN_LIBRARY(permission_handler_windows_plugin, PermissionHandlerWindowsPlugin)
QUILLET_PLUGIN_LIBRARY(printing_plugin, PrintingPlugin)
QUILLET_PLUGIN_LIBRARY(screen_retriever_windows_plugin, ScreenRetrieverWindowsPluginCApi)
QUILLET_PLUGIN_LIBRARY(share_plus_plugin, SharePlusWindowsPluginCApi)
QUILLET_PLUGIN_LIBRARY(sqlcipher_flutter_libs_plugin, Sqlite3FlutterLibsPlugin)
QUILLET_PLUGIN_LIBRARY(url_launcher_windows_plugin, UrlLauncherWindows)
QUILLET_PLUGIN_LIBRARY(window_manager_plugin, WindowManagerPlugin)
