/*
 * Keeps plugins alive beside the messenger they use, and maps engine registrars to their wrapper
 * objects. When a registrar is destroyed, the manager takes its wrapper out of the map under the
 * lock, and destroying that wrapper destroys its plugins.
 */
#include "client/plugin_registrar.h"

#include "client/binary_messenger_impl.h"
#include "client/flutter_view.h"

namespace flutter {

PluginRegistrar::PluginRegistrar(FlutterDesktopPluginRegistrarRef registrar)
    : registrar_(registrar),
      messenger_(std::make_unique<BinaryMessengerImpl>(
          FlutterDesktopPluginRegistrarGetMessenger(registrar))) {}

// Plugins go before the messenger their handlers may refer to.
PluginRegistrar::~PluginRegistrar() { plugins_.clear(); }

void PluginRegistrar::AddPlugin(std::unique_ptr<Plugin> plugin) {
  plugins_.insert(std::move(plugin));
}

PluginRegistrarWindows::PluginRegistrarWindows(FlutterDesktopPluginRegistrarRef registrar)
    : PluginRegistrar(registrar) {}

PluginRegistrarWindows::~PluginRegistrarWindows() = default;

FlutterView* PluginRegistrarWindows::GetView() {
  if (!view_) {
    FlutterDesktopViewRef view = FlutterDesktopPluginRegistrarGetView(registrar());
    // A missing view is not remembered, so a later call asks again; once found, the same wrapper
    // is returned every time.
    if (view == nullptr) return nullptr;
    view_ = std::make_unique<FlutterView>(view);
  }
  return view_.get();
}

PluginRegistrarManager* PluginRegistrarManager::GetInstance() {
  static PluginRegistrarManager instance;
  return &instance;
}

void PluginRegistrarManager::OnRegistrarDestroyed(FlutterDesktopPluginRegistrarRef registrar) {
  // Declared ahead of the inner block so that it outlives the lock; otherwise a plugin destructor
  // that came back for mutex_ would lock it twice on one thread.
  std::unique_ptr<PluginRegistrar> gone;
  {
    PluginRegistrarManager* manager = GetInstance();
    std::lock_guard<std::mutex> lock(manager->mutex_);
    auto it = manager->registrars_.find(registrar);
    if (it == manager->registrars_.end()) return;
    gone = std::move(it->second);
    manager->registrars_.erase(it);
  }
  // Destroyed outside the lock: a plugin's destructor may ask for registrars.
}

}  // namespace flutter
