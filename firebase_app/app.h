// A Firebase app of the component: its name, its options as stored, its
// logger and its daily heartbeat.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "firebase_app/app_options.h"
#include "firebase_app/date_provider.h"
#include "firebase_app/heartbeat_controller.h"
#include "firebase_app/logger.h"
#include "system/timed_wait.h"

namespace firebase {

// The name of the default app. No other name maps onto it.
inline constexpr char kDefaultAppName[] = "__FIRAPP_DEFAULT";

class App {
 public:
  // The app logs, and its heartbeat reports, through `logger`.
  App(std::string name, AppOptions options, const Logger& logger);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const std::string& name() const { return name_; }
  const AppOptions& options() const { return options_; }
  const Logger& logger() const { return logger_; }

  // Gives the app its heartbeat controller, which reads the user agent from
  // `user_agent`, and records today's heartbeat.
  // Called once, right after the app is registered. The app must then be
  // released outside the registry lock: the controller's destructor waits
  // for a worker that may be waiting for that lock.
  void StartHeartbeat(heartbeat::UserAgentSource user_agent);

  // For the end of the process: the heartbeat finishes the recording it has
  // begun and records no more. The app itself stays. Waits at most
  // `limit_ms`; false when the recording was still going on then.
  bool FinishHeartbeat(uint64_t limit_ms = quillet::Semaphore::kForever);

 private:
  std::string name_;
  AppOptions options_;
  Logger logger_;
  heartbeat::DateProviderImpl date_provider_;
  // Declared last so it goes first: its worker uses the logger and the date
  // provider until it ends.
  std::unique_ptr<heartbeat::HeartbeatController> heartbeat_controller_;
};

}  // namespace firebase
