#include "runner/plugin_registration.h"

#include "flutter_windows.h"

// The plugin libraries beside the executable, imported at load time, and the
// Firebase core plugin, which is part of the executable.
#define QUILLET_PLUGIN_LIBRARY(library, registrar)                        \
  extern "C" __declspec(dllimport) void registrar##RegisterWithRegistrar( \
      FlutterDesktopPluginRegistrarRef);
#define QUILLET_PLUGIN_BUILT_IN(registrar) \
  extern "C" void registrar##RegisterWithRegistrar(FlutterDesktopPluginRegistrarRef);
#include "runner/plugin_list.h"
#undef QUILLET_PLUGIN_LIBRARY
#undef QUILLET_PLUGIN_BUILT_IN

namespace quillet {
namespace {

struct AppPlugin {
  const char* registrar_name;
  void (*register_with_registrar)(FlutterDesktopPluginRegistrarRef registrar);
};

}  // namespace

void RegisterAppPlugins(flutter::PluginRegistry* registry) {
  // In the list's order, which the application relies on.
  static const AppPlugin kAppPlugins[] = {
#define QUILLET_PLUGIN_LIBRARY(library, registrar) {#registrar, registrar##RegisterWithRegistrar},
#define QUILLET_PLUGIN_BUILT_IN(registrar) {#registrar, registrar##RegisterWithRegistrar},
#include "runner/plugin_list.h"
#undef QUILLET_PLUGIN_LIBRARY
#undef QUILLET_PLUGIN_BUILT_IN
  };
  for (const AppPlugin& plugin : kAppPlugins) {
    plugin.register_with_registrar(registry->GetRegistrarForPlugin(plugin.registrar_name));
  }
}

}  // namespace quillet
