#include "plugins/firebase_core/firebase_core_plugin_c_api.h"

#include "client/plugin_registrar.h"
#include "plugins/firebase_core/firebase_core_plugin.h"

void FirebaseCorePluginCApiRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef registrar) {
  // No registrar without a running engine: nothing to register with.
  if (registrar == nullptr) return;
  firebase_core::FirebaseCorePlugin::RegisterWithRegistrar(
      flutter::PluginRegistrarManager::GetInstance()->GetRegistrar<flutter::PluginRegistrarWindows>(
          registrar));
}
