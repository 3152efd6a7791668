// Records one heartbeat per UTC day for an app: the store's reading and
// writing run on a worker thread of its own, never on the caller's.
#pragma once

#include <string>

namespace firebase {
class Logger;
}  // namespace firebase

namespace firebase::heartbeat {

class DateProvider;

class HeartbeatController {
 public:
  HeartbeatController(const std::string& identifier, const Logger& logger,
                      const DateProvider& date_provider);
  // Lets the worker finish the tasks already due, then ends it, then releases
  // the rest.
  ~HeartbeatController();

  HeartbeatController(const HeartbeatController&) = delete;
  HeartbeatController& operator=(const HeartbeatController&) = delete;

  // Schedules the recording with no delay and returns at once.
  void RecordHeartbeat();
};

}  // namespace firebase::heartbeat
