// The Firebase core plugin: answers the application's Firebase requests on
// its host channels by calling the Firebase App component's registry. It
// keeps no state between requests.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "client/plugin.h"
#include "firebase_app/app_registry.h"
#include "plugins/firebase_core/host_api.h"

namespace firebase_core {

// What the plugin announces to the component at registration.
inline constexpr char kLibraryName[] = "flutter-fire-core";
inline constexpr char kLibraryVersion[] = "3.14.0";

class FirebaseCorePlugin : public flutter::Plugin,
                           public FirebaseCoreHostApi,
                           public FirebaseAppHostApi {
 public:
  // Registers a new plugin with `registrar`: anything with messenger() and
  // AddPlugin(std::unique_ptr<flutter::Plugin>), PluginRegistrarWindows in
  // the product. The order of the steps is visible to the application.
  template <class Registrar>
  static void RegisterWithRegistrar(Registrar* registrar) {
    RegisterWithRegistrar(registrar, firebase::GlobalRegistry());
  }
  // The same over `registry`, which must outlive the plugin (tests, fuzz
  // targets and benchmarks bring their own).
  template <class Registrar>
  static void RegisterWithRegistrar(Registrar* registrar, firebase::AppRegistry& registry) {
    auto plugin = std::make_unique<FirebaseCorePlugin>(registry);
    FirebaseCoreHostApi::SetUp(registrar->messenger(), plugin.get());
    FirebaseAppHostApi::SetUp(registrar->messenger(), plugin.get());
    registrar->AddPlugin(std::move(plugin));
    registry.RegisterLibrary(kLibraryName, kLibraryVersion);
  }

  // Works on `registry`, which must outlive it.
  explicit FirebaseCorePlugin(firebase::AppRegistry& registry) : registry_(registry) {}
  // Only releases the object: no app is deleted, no handler removed.
  ~FirebaseCorePlugin() override = default;

  // FirebaseCoreHostApi
  void initializeApp(const std::string& app_name,
                     const PigeonFirebaseOptions& initialize_app_request,
                     ResultCallback<PigeonInitializeResponse> result) override;
  void initializeCore(ResultCallback<flutter::EncodableList> result) override;
  void optionsFromResource(ResultCallback<PigeonFirebaseOptions> result) override;

  // FirebaseAppHostApi
  void setAutomaticDataCollectionEnabled(const std::string& app_name, bool enabled,
                                         VoidResultCallback result) override;
  void setAutomaticResourceManagementEnabled(const std::string& app_name, bool enabled,
                                             VoidResultCallback result) override;
  void Delete(const std::string& app_name, VoidResultCallback result) override;

 private:
  firebase::AppRegistry& registry_;
};

}  // namespace firebase_core
