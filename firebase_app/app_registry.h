// The component's registries of apps and libraries, and its operations on the
// process-wide one. One lock per registry guards both; every operation may be
// called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "firebase_app/app.h"
#include "firebase_app/app_options.h"
#include "firebase_app/logger.h"
#include "system/timed_wait.h"

namespace firebase {

// The apps of a component by name, and the libraries that make up its user
// agent. Apps must not outlive the registry that created them: their
// heartbeats read its user agent.
class AppRegistry {
 public:
  // Whether the apps it creates record their daily heartbeat (tests of the
  // registry write no heartbeat files).
  enum class Heartbeats { kRecorded, kNotRecorded };

  // Logs, and gives its apps to log, through `logger`.
  AppRegistry(const Logger& logger, Heartbeats heartbeats);
  // FinishHeartbeats(), then the apps go.
  ~AppRegistry();
  AppRegistry(const AppRegistry&) = delete;
  AppRegistry& operator=(const AppRegistry&) = delete;

  // Creates the app `name` from `options`, completing a missing app_id,
  // api_key or project_id from the configuration file first. Returns the
  // existing app unchanged when the name is taken, and null when the options
  // stay incomplete.
  std::shared_ptr<App> CreateApp(const AppOptions& options, const char* name);

  // Every app in ascending byte order of names, except the default app,
  // which comes last.
  std::vector<std::shared_ptr<App>> ListApps() const;

  // The app named exactly `name`, or null.
  std::shared_ptr<App> FindApp(const char* name) const;

  // Removes the app named exactly `name`; true when it existed. Its
  // heartbeat ends when the last holder of the app lets it go.
  bool DeleteApp(const char* name);

  // Every app's heartbeat finishes the recording it has begun and records no
  // more. The apps stay. Waits at most `limit_ms` in all; false when a
  // recording was still going on then (it goes on by itself; its file is
  // replaced whole or not at all).
  bool FinishHeartbeats(uint64_t limit_ms = quillet::Semaphore::kForever);

  // Records `library` with `version`; a different version replaces the old
  // one with a warning.
  void RegisterLibrary(const char* library, const char* version);

  // "name/version" for every registered library, ascending by name,
  // separated by single blanks.
  std::string GetUserAgent() const;

  // What it logs through, for the work it hands on (the configuration file).
  const Logger& logger() const { return logger_; }

 private:
  // Caller holds mutex_.
  void RegisterLibraryLocked(const char* library, const char* version);
  void LogAppAlreadyCreated(const char* name) const;

  const Logger logger_;
  mutable std::mutex mutex_;
  const Heartbeats heartbeats_;
  // std::string compares as unsigned bytes, which gives the byte order of names.
  std::map<std::string, std::shared_ptr<App>> apps_;
  std::map<std::string, std::string> libraries_;
  std::string user_agent_;
  bool component_libraries_registered_ = false;
};

// The process-wide registry, which the free functions below work on: built
// at its first use with GlobalLogger(), its apps recording heartbeats. Never
// destroyed: apps and their heartbeat workers live until the process ends.
AppRegistry& GlobalRegistry();

// AppRegistry::CreateApp on the process-wide registry.
std::shared_ptr<App> CreateApp(const AppOptions& options, const char* name);

// AppRegistry::ListApps on the process-wide registry.
std::vector<std::shared_ptr<App>> ListApps();

// AppRegistry::FindApp on the process-wide registry.
std::shared_ptr<App> FindApp(const char* name);

// AppRegistry::DeleteApp on the process-wide registry.
bool DeleteApp(const char* name);

// For the end of the process, once nothing creates apps any more: every
// app's heartbeat finishes the recording it has begun and records no more,
// within `limit_ms` in all, so that no file is left half-written when the
// process ends. The apps stay. False when a recording outlasted the limit.
bool FinishHeartbeats(uint64_t limit_ms = quillet::Semaphore::kForever);

// AppRegistry::RegisterLibrary on the process-wide registry.
void RegisterLibrary(const char* library, const char* version);

// AppRegistry::GetUserAgent of the process-wide registry.
std::string GetUserAgent();

}  // namespace firebase
