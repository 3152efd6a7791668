#include "firebase_app/app_registry.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

#include "firebase_app/config_file.h"
#include "firebase_app/logger.h"
#include "system/timed_wait.h"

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

// Caller holds the registry's lock.
void LogAppAdded(const Logger& logger, const App& app) {
  const AppOptions& options = app.options();
  logger.LogDebug(
      "Added app name=%s: options, api_key=%s, app_id=%s, database_url=%s, "
      "messaging_sender_id=%s, storage_bucket=%s, project_id=%s (0x%08x)",
      app.name().c_str(), options.api_key.c_str(), options.app_id.c_str(),
      options.database_url.c_str(), options.messaging_sender_id.c_str(),
      options.storage_bucket.c_str(), options.project_id.c_str(),
      static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&app)));
}

}  // namespace

AppRegistry::AppRegistry(const Logger& logger, Heartbeats heartbeats)
    : logger_(logger), heartbeats_(heartbeats) {}

AppRegistry::~AppRegistry() {
  // The workers read the user agent under the lock: they end first.
  FinishHeartbeats();
}

void AppRegistry::RegisterLibraryLocked(const char* library, const char* version) {
  auto [it, inserted] = libraries_.emplace(library, version);
  if (!inserted) {
    if (it->second == version) return;
    logger_.LogWarning(
        "Library %s is already registered with version %s. This will be overridden with "
        "version %s.",
        library, it->second.c_str(), version);
    it->second = version;
  }
  std::string user_agent;
  for (const auto& [name, library_version] : libraries_) {
    if (!user_agent.empty()) user_agent.push_back(' ');
    user_agent.append(name).append("/").append(library_version);
  }
  user_agent_ = std::move(user_agent);
}

void AppRegistry::LogAppAlreadyCreated(const char* name) const {
  logger_.LogError("App %s already created, options will not be applied.", name);
}

std::shared_ptr<App> AppRegistry::CreateApp(const AppOptions& options, const char* name) {
  if (name == nullptr) return nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = apps_.find(name);
    if (it != apps_.end()) {
      LogAppAlreadyCreated(name);
      return it->second;
    }
  }

  // The configuration file is read without the registry lock held.
  AppOptions completed = options;
  if (RequiredOptionMissing(completed) && !FillMissingOptions(&completed, logger_)) return nullptr;

  auto app = std::make_shared<App>(name, std::move(completed), logger_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Another thread may have created the name while the file was read.
    auto [it, inserted] = apps_.emplace(name, app);
    if (!inserted) {
      LogAppAlreadyCreated(name);
      return it->second;
    }
    LogAppAdded(logger_, *app);
    if (!component_libraries_registered_) {
      component_libraries_registered_ = true;
      for (const ComponentLibrary& library : kComponentLibraries) {
        RegisterLibraryLocked(library.name, library.version);
      }
    }
  }
  // Outside the lock: the heartbeat worker takes it to copy the user agent.
  if (heartbeats_ == Heartbeats::kRecorded) {
    app->StartHeartbeat([this] { return GetUserAgent(); });
  }
  return app;
}

std::vector<std::shared_ptr<App>> AppRegistry::ListApps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::shared_ptr<App>> apps;
  apps.reserve(apps_.size());
  std::shared_ptr<App> default_app;
  for (const auto& [name, app] : apps_) {
    if (name == kDefaultAppName) {
      default_app = app;
    } else {
      apps.push_back(app);
    }
  }
  if (default_app) apps.push_back(std::move(default_app));
  return apps;
}

std::shared_ptr<App> AppRegistry::FindApp(const char* name) const {
  if (name == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = apps_.find(name);
  return it != apps_.end() ? it->second : nullptr;
}

bool AppRegistry::DeleteApp(const char* name) {
  if (name == nullptr) return false;
  // Declared before the lock so that it is released after the lock: ending
  // the heartbeat waits for a worker that may need the lock.
  std::shared_ptr<App> removed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = apps_.find(name);
    if (it == apps_.end()) return false;
    removed = std::move(it->second);
    apps_.erase(it);
  }
  return true;
}

bool AppRegistry::FinishHeartbeats(uint64_t limit_ms) {
  // One limit for all: the workers record at the same time, so each waits
  // only for what is left of it.
  const uint64_t start = quillet::TickCountMs();
  bool finished = true;
  // Outside the lock: a worker may need it to finish its recording.
  for (const std::shared_ptr<App>& app : ListApps()) {
    uint64_t left = limit_ms;
    if (limit_ms != quillet::Semaphore::kForever) {
      const uint64_t spent = quillet::TickCountMs() - start;
      left = spent < limit_ms ? limit_ms - spent : 0;
    }
    finished = app->FinishHeartbeat(left) && finished;
  }
  return finished;
}

void AppRegistry::RegisterLibrary(const char* library, const char* version) {
  if (library == nullptr || version == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  RegisterLibraryLocked(library, version);
}

std::string AppRegistry::GetUserAgent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return user_agent_;
}

AppRegistry& GlobalRegistry() {
  // Deliberately never destroyed: apps and their heartbeat workers live until
  // the process ends, and a worker may still take the lock during exit.
  static AppRegistry& registry =
      *new AppRegistry(GlobalLogger(), AppRegistry::Heartbeats::kRecorded);
  return registry;
}

std::shared_ptr<App> CreateApp(const AppOptions& options, const char* name) {
  return GlobalRegistry().CreateApp(options, name);
}

std::vector<std::shared_ptr<App>> ListApps() { return GlobalRegistry().ListApps(); }

std::shared_ptr<App> FindApp(const char* name) { return GlobalRegistry().FindApp(name); }

bool DeleteApp(const char* name) { return GlobalRegistry().DeleteApp(name); }

bool FinishHeartbeats(uint64_t limit_ms) { return GlobalRegistry().FinishHeartbeats(limit_ms); }

void RegisterLibrary(const char* library, const char* version) {
  GlobalRegistry().RegisterLibrary(library, version);
}

std::string GetUserAgent() { return GlobalRegistry().GetUserAgent(); }

}  // namespace firebase
