// FlutterEngine: an engine instance as a plugin registry, with its messenger.
#pragma once

#include <memory>
#include <string>

#include "client/app_project.h"
#include "client/binary_messenger.h"
#include "client/plugin_registrar.h"
#include "flutter_windows.h"

namespace flutter {

class FlutterEngine : public PluginRegistry {
 public:
  explicit FlutterEngine(const AppProject& project);
  ~FlutterEngine() override;
  FlutterEngine(const FlutterEngine&) = delete;
  FlutterEngine& operator=(const FlutterEngine&) = delete;

  FlutterDesktopPluginRegistrarRef GetRegistrarForPlugin(const std::string& name) override;
  BinaryMessenger* messenger() { return messenger_.get(); }
  void ReloadSystemFonts();

  // Hands the engine to a view controller, which destroys it from then on.
  FlutterDesktopEngineRef RelinquishEngine();
  FlutterDesktopEngineRef engine() const { return engine_; }

 private:
  FlutterDesktopEngineRef engine_ = nullptr;
  bool owns_engine_ = true;
  std::unique_ptr<BinaryMessenger> messenger_;
};

}  // namespace flutter
