// Records one heartbeat per UTC day for an app: the store's reading and
// writing run on a worker thread of its own, never on the caller's.
#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <string>

#include "firebase_app/app_data_dir.h"
#include "firebase_app/heartbeat_store.h"
#include "firebase_app/scheduler.h"

namespace firebase {
class Logger;
}  // namespace firebase

namespace firebase::heartbeat {

class DateProvider;

// Dates kept per user-agent text; older ones are dropped.
inline constexpr size_t kMaxDatesPerAgent = 30;

// The user-agent text as it is when a heartbeat is recorded: libraries may
// register after the app was created.
using UserAgentSource = std::function<std::string()>;

class HeartbeatController {
 public:
  // Builds the store (creating its directory and file) on the calling thread.
  HeartbeatController(const std::string& identifier, const Logger& logger,
                      const DateProvider& date_provider, UserAgentSource user_agent);
  // The same with the store under the folder that `base_folder` finds, for tests.
  HeartbeatController(const std::string& identifier, const Logger& logger,
                      const DateProvider& date_provider, UserAgentSource user_agent,
                      const BaseFolderLookup& base_folder, ReplaceRetryPolicy retry = {});
  // Lets the worker finish the tasks already due, then ends it, then releases
  // the rest.
  ~HeartbeatController();

  HeartbeatController(const HeartbeatController&) = delete;
  HeartbeatController& operator=(const HeartbeatController&) = delete;

  // Schedules the recording with no delay and returns at once.
  void RecordHeartbeat();

  // Blocks until the recordings scheduled so far have run.
  void WaitForRecordings();

  // For the end of the process: lets the worker finish the recordings already
  // due, then ends it. Later recordings are dropped. Waits at most
  // `limit_ms`; false when the worker was still recording then.
  bool Stop(uint64_t limit_ms = quillet::Semaphore::kForever);

 private:
  // The recording task; runs on the worker only.
  void Record();

  const DateProvider& date_provider_;
  const UserAgentSource user_agent_;
  const HeartbeatStore store_;
  // The last date known to be recorded; touched by the worker only.
  std::string cached_date_;
  // Declared last so it goes first: the worker may still use the members above.
  Scheduler scheduler_;
};

// Adds `today` under `agent` and makes it the last date, keeping at most
// kMaxDatesPerAgent dates for that agent.
void AddHeartbeat(const std::string& agent, const std::string& today, HeartbeatRecord* record);

}  // namespace firebase::heartbeat
