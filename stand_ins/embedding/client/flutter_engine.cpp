/*
 * Starts an engine from a project's settings and puts a messenger over it. If creation fails, both
 * stay null and the other methods do nothing or return null. Ownership is a flag: the destructor
 * destroys the engine unless it was handed over first.
 */
#include "client/flutter_engine.h"

#include "client/binary_messenger_impl.h"

namespace flutter {

FlutterEngine::FlutterEngine(const AppProject& project) {
  // These pointers borrow the project's strings, and the array itself lasts only until the
  // constructor returns.
  std::vector<const char*> argv;
  for (const std::string& argument : project.dart_entrypoint_arguments()) {
    argv.push_back(argument.c_str());
  }
  FlutterDesktopEngineProperties properties{};
  properties.assets_path = project.assets_path().c_str();
  properties.icu_data_path = project.icu_data_path().c_str();
  properties.aot_library_path = project.aot_library_path().c_str();
  properties.dart_entrypoint = project.dart_entrypoint().c_str();
  properties.dart_entrypoint_argc = static_cast<int>(argv.size());
  properties.dart_entrypoint_argv = argv.empty() ? nullptr : argv.data();
  properties.option_a = project.option_a();
  properties.option_b = project.option_b();
  engine_ = FlutterDesktopEngineCreate(&properties);
  if (engine_) {
    messenger_ = std::make_unique<BinaryMessengerImpl>(FlutterDesktopEngineGetMessenger(engine_));
  }
}

FlutterEngine::~FlutterEngine() {
  if (engine_ && owns_engine_) FlutterDesktopEngineDestroy(engine_);
}

FlutterDesktopPluginRegistrarRef FlutterEngine::GetRegistrarForPlugin(const std::string& name) {
  if (engine_ == nullptr) return nullptr;
  return FlutterDesktopEngineGetPluginRegistrar(engine_, name.c_str());
}

void FlutterEngine::ReloadSystemFonts() {
  if (engine_) FlutterDesktopEngineReloadSystemFonts(engine_);
}

FlutterDesktopEngineRef FlutterEngine::RelinquishEngine() {
  // The pointer is kept, so registrars and font reloads still work through this object while the
  // new owner keeps the engine alive.
  owns_engine_ = false;
  return engine_;
}

}  // namespace flutter
