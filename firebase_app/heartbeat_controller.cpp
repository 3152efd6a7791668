#include "firebase_app/heartbeat_controller.h"

#include <future>
#include <utility>

#include "firebase_app/date_provider.h"

namespace firebase::heartbeat {

HeartbeatController::HeartbeatController(const std::string& identifier, const Logger& logger,
                                         const DateProvider& date_provider,
                                         UserAgentSource user_agent)
    : HeartbeatController(identifier, logger, date_provider, std::move(user_agent),
                          LocalAppDataFolder) {}

HeartbeatController::HeartbeatController(const std::string& identifier, const Logger& logger,
                                         const DateProvider& date_provider,
                                         UserAgentSource user_agent,
                                         const BaseFolderLookup& base_folder,
                                         ReplaceRetryPolicy retry)
    : date_provider_(date_provider),
      user_agent_(std::move(user_agent)),
      store_(identifier, logger, base_folder, std::move(retry)) {}

HeartbeatController::~HeartbeatController() {
  // The worker must be gone before the store and the cached date it uses.
  scheduler_.Stop();
}

void HeartbeatController::RecordHeartbeat() {
  scheduler_.Schedule([this] { Record(); });
}

bool HeartbeatController::Stop(uint64_t limit_ms) { return scheduler_.Stop(limit_ms); }

void HeartbeatController::WaitForRecordings() {
  // Recordings are due at once, so everything scheduled earlier runs first.
  std::promise<void> reached;
  if (!scheduler_.Schedule([&reached] { reached.set_value(); })) return;
  reached.get_future().wait();
}

void AddHeartbeat(const std::string& agent, const std::string& today, HeartbeatRecord* record) {
  record->last_date = today;
  std::vector<std::string>& dates = record->entries[agent];
  dates.push_back(today);
  if (dates.size() > kMaxDatesPerAgent) {
    dates.erase(dates.begin(), dates.end() - static_cast<std::ptrdiff_t>(kMaxDatesPerAgent));
  }
}

void HeartbeatController::Record() {
  const std::string user_agent = user_agent_();
  const std::string today = date_provider_.CurrentDate();
  // No date (the clock could not be read) is nothing to record.
  if (today.empty()) return;
  // Dates compare as byte strings, which orders "YYYY-MM-DD" by time.
  if (!cached_date_.empty() && cached_date_ >= today) return;

  const auto file_lock = store_.LockFile();
  HeartbeatRecord record;
  if (!store_.ReadStore(&record)) return;
  if (!record.last_date.empty() && record.last_date >= today) {
    cached_date_ = record.last_date;
    return;
  }
  AddHeartbeat(user_agent, today, &record);
  // Only a stored date goes in the cache, so a failed write is retried.
  if (store_.WriteStore(record)) cached_date_ = today;
}

}  // namespace firebase::heartbeat
