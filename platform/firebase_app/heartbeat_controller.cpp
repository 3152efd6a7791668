/*
 * Recording does nothing here: the constructor ignores its arguments and no heartbeat is stored.
 */
#include "heartbeat_controller.h"

namespace firebase::heartbeat {

HeartbeatController::HeartbeatController(const std::string&, const Logger&, const DateProvider&) {}

HeartbeatController::~HeartbeatController() = default;

void HeartbeatController::RecordHeartbeat() {}

}  // namespace firebase::heartbeat
