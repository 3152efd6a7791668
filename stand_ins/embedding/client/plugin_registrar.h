// Plugins, their registrars and the registry that hands registrars out.
// The client layer keeps one PluginRegistrarWindows per registrar handle,
// owning its plugins, until the engine fires that handle's destruction
// handler.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "client/binary_messenger.h"
#include "client/plugin.h"
#include "flutter_windows.h"

namespace flutter {

class FlutterView;

class PluginRegistry {
 public:
  virtual ~PluginRegistry() = default;
  // Null when the engine is not running.
  virtual FlutterDesktopPluginRegistrarRef GetRegistrarForPlugin(const std::string& name) = 0;
};

class PluginRegistrar {
 public:
  explicit PluginRegistrar(FlutterDesktopPluginRegistrarRef registrar);
  virtual ~PluginRegistrar();
  PluginRegistrar(const PluginRegistrar&) = delete;
  PluginRegistrar& operator=(const PluginRegistrar&) = delete;

  BinaryMessenger* messenger() { return messenger_.get(); }
  // The registrar owns the plugin from now on.
  void AddPlugin(std::unique_ptr<Plugin> plugin);

 protected:
  FlutterDesktopPluginRegistrarRef registrar() const { return registrar_; }

 private:
  FlutterDesktopPluginRegistrarRef registrar_;
  std::unique_ptr<BinaryMessenger> messenger_;
  std::set<std::unique_ptr<Plugin>> plugins_;
};

class PluginRegistrarWindows : public PluginRegistrar {
 public:
  explicit PluginRegistrarWindows(FlutterDesktopPluginRegistrarRef registrar);
  ~PluginRegistrarWindows() override;
  // The view the engine runs in; null before the engine has one.
  FlutterView* GetView();

 private:
  std::unique_ptr<FlutterView> view_;
};

// Keeps one registrar wrapper per handle until its destruction handler fires.
class PluginRegistrarManager {
 public:
  static PluginRegistrarManager* GetInstance();

  // Creates the wrapper on the first request for `registrar`.
  template <class T>
  T* GetRegistrar(FlutterDesktopPluginRegistrarRef registrar) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = registrars_.find(registrar);
    if (it == registrars_.end()) {
      FlutterDesktopPluginRegistrarSetDestructionHandler(registrar, OnRegistrarDestroyed);
      it = registrars_.emplace(registrar, std::make_unique<T>(registrar)).first;
    }
    return static_cast<T*>(it->second.get());
  }

 private:
  PluginRegistrarManager() = default;
  static void OnRegistrarDestroyed(FlutterDesktopPluginRegistrarRef registrar);

  std::mutex mutex_;
  std::map<FlutterDesktopPluginRegistrarRef, std::unique_ptr<PluginRegistrar>> registrars_;
};

}  // namespace flutter
