#include "app_registry.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

#include "config_file.h"
#include "logger.h"

namespace firebase {
namespace {

// The component's own entries in the library registry, entered with the
// first app that is actually created.
constexpr char kComponentVersion[] = "12.0.0";
#if defined(_WIN32)
constexpr char kOsName[] = "windows";
#elif defined(__linux__)
constexpr char kOsName[] = "linux";
#else
constexpr char kOsName[] = "unknown";
#endif
#if defined(__x86_64__) || defined(_M_X64)
constexpr char kArchName[] = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr char kArchName[] = "arm64";
#elif defined(__i386__) || defined(_M_IX86)
constexpr char kArchName[] = "x86";
#else
constexpr char kArchName[] = "unknown";
#endif
#if defined(_LIBCPP_VERSION)
constexpr char kStlName[] = "libc++";
#elif defined(__MINGW32__)
constexpr char kStlName[] = "mingw-posix";
#elif defined(__GLIBCXX__)
constexpr char kStlName[] = "libstdc++";
#else
constexpr char kStlName[] = "unknown";
#endif

struct ComponentLibrary {
  const char* name;
  const char* version;
};
constexpr ComponentLibrary kComponentLibraries[] = {
    {"fire-cpp", kComponentVersion}, {"fire-cpp-os", kOsName},         {"fire-cpp-arch", kArchName},
    {"fire-cpp-stl", kStlName},      {"fire-cpp-buildsrc", "quillet"},
};

struct Registry {
  std::mutex mutex;
  // std::string compares as unsigned bytes, which gives the byte order of names.
  std::map<std::string, std::shared_ptr<App>> apps;
  std::map<std::string, std::string> libraries;
  std::string user_agent;
  bool component_libraries_registered = false;
  std::atomic<bool> heartbeat_enabled{true};
};

// Deliberately never destroyed: apps and their heartbeat workers live until
// the process ends, and a worker may still take the lock during exit.
Registry& GetRegistry() {
  static Registry& registry = *new Registry();
  return registry;
}

// Caller holds registry.mutex.
void RegisterLibraryLocked(Registry& registry, const char* library, const char* version) {
  auto [it, inserted] = registry.libraries.emplace(library, version);
  if (!inserted) {
    if (it->second == version) return;
    GlobalLogger().LogWarning(
        "Library %s is already registered with version %s. This will be overridden with "
        "version %s.",
        library, it->second.c_str(), version);
    it->second = version;
  }
  std::string user_agent;
  for (const auto& [name, library_version] : registry.libraries) {
    if (!user_agent.empty()) user_agent.push_back(' ');
    user_agent.append(name).append("/").append(library_version);
  }
  registry.user_agent = std::move(user_agent);
}

void LogAppAlreadyCreated(const char* name) {
  GlobalLogger().LogError("App %s already created, options will not be applied.", name);
}

// Caller holds registry.mutex.
void LogAppAdded(const App& app) {
  const AppOptions& options = app.options();
  GlobalLogger().LogDebug(
      "Added app name=%s: options, api_key=%s, app_id=%s, database_url=%s, "
      "messaging_sender_id=%s, storage_bucket=%s, project_id=%s (0x%08x)",
      app.name().c_str(), options.api_key.c_str(), options.app_id.c_str(),
      options.database_url.c_str(), options.messaging_sender_id.c_str(),
      options.storage_bucket.c_str(), options.project_id.c_str(),
      static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&app)));
}

}  // namespace

std::shared_ptr<App> CreateApp(const AppOptions& options, const char* name) {
  if (name == nullptr) return nullptr;
  Registry& registry = GetRegistry();
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.apps.find(name);
    if (it != registry.apps.end()) {
      LogAppAlreadyCreated(name);
      return it->second;
    }
  }

  // The configuration file is read without the registry lock held.
  AppOptions completed = options;
  if (RequiredOptionMissing(completed) && !FillMissingOptions(&completed)) return nullptr;

  auto app = std::make_shared<App>(name, std::move(completed));
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    // Another thread may have created the name while the file was read.
    auto [it, inserted] = registry.apps.emplace(name, app);
    if (!inserted) {
      LogAppAlreadyCreated(name);
      return it->second;
    }
    LogAppAdded(*app);
    if (!registry.component_libraries_registered) {
      registry.component_libraries_registered = true;
      for (const ComponentLibrary& library : kComponentLibraries) {
        RegisterLibraryLocked(registry, library.name, library.version);
      }
    }
  }
  // Outside the lock: the heartbeat worker takes it to copy the user agent.
  if (registry.heartbeat_enabled) app->StartHeartbeat(GetUserAgent);
  return app;
}

std::vector<std::shared_ptr<App>> ListApps() {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  std::vector<std::shared_ptr<App>> apps;
  apps.reserve(registry.apps.size());
  std::shared_ptr<App> default_app;
  for (const auto& [name, app] : registry.apps) {
    if (name == kDefaultAppName) {
      default_app = app;
    } else {
      apps.push_back(app);
    }
  }
  if (default_app) apps.push_back(std::move(default_app));
  return apps;
}

std::shared_ptr<App> FindApp(const char* name) {
  if (name == nullptr) return nullptr;
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.apps.find(name);
  return it != registry.apps.end() ? it->second : nullptr;
}

bool DeleteApp(const char* name) {
  if (name == nullptr) return false;
  Registry& registry = GetRegistry();
  // Declared before the lock so that it is released after the lock: ending
  // the heartbeat waits for a worker that may need the lock.
  std::shared_ptr<App> removed;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.apps.find(name);
    if (it == registry.apps.end()) return false;
    removed = std::move(it->second);
    registry.apps.erase(it);
  }
  return true;
}

void FinishHeartbeats() {
  // Outside the lock: a worker may need it to finish its recording.
  for (const std::shared_ptr<App>& app : ListApps()) app->FinishHeartbeat();
}

void RegisterLibrary(const char* library, const char* version) {
  if (library == nullptr || version == nullptr) return;
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  RegisterLibraryLocked(registry, library, version);
}

std::string GetUserAgent() {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  return registry.user_agent;
}

void SetHeartbeatEnabledForTesting(bool enabled) { GetRegistry().heartbeat_enabled = enabled; }

}  // namespace firebase
