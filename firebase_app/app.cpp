/*
 * Keeps an app's name, options and logger, and runs its heartbeat from the first recording until
 * it is stopped.
 */
#include "firebase_app/app.h"

#include <utility>

namespace firebase {

App::App(std::string name, AppOptions options, const Logger& logger)
    : name_(std::move(name)), options_(std::move(options)), logger_(logger) {}

void App::StartHeartbeat(heartbeat::UserAgentSource user_agent) {
  const std::string identifier = options_.package_name + "." + name_;
  heartbeat_controller_ = std::make_unique<heartbeat::HeartbeatController>(
      identifier, logger_, date_provider_, std::move(user_agent));
  heartbeat_controller_->RecordHeartbeat();
}

bool App::FinishHeartbeat(uint64_t limit_ms) {
  // True at once when no heartbeat was started, since there is nothing to wait for.
  return !heartbeat_controller_ || heartbeat_controller_->Stop(limit_ms);
}

}  // namespace firebase
