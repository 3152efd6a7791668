// The updater's decisions, as one object that takes events and answers each
// with the next step: what to do (wait, fetch the feed, ask whether the
// connection is metered, download, end), how long to wait, what to keep,
// the status the application sees and the log's line. It makes no system
// call and keeps no clock: the updater's thread (runner/update/) does what a
// step says and reports back, and the tests drive it with events alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/feed.h"
#include "update/fetch.h"
#include "update/reason.h"
#include "update/schedule.h"
#include "update/update_record.h"
#include "update/update_status.h"

namespace quillet::update {

struct CoreSettings {
  TrustedKeys keys{};
  std::string product;
  std::string channel;
  std::string feed_url;
  VersionNumber running{};
  UpdateTiming timing;
  // The whole download may take this long plus its size at the floor rate;
  // a mirror that drips just inside each step's timeout is given up then.
  uint32_t download_grace_ms = 60000;
  uint64_t download_floor_rate = 16 * 1024;    // bytes a second
  PlainHttp plain_http = PlainHttp::kRefused;  // the tests' link fetches http://127.0.0.1 too
};

// What the thread read of where it runs, at each wake.
struct Surroundings {
  bool policy_disabled = false;  // an administrator turned updates off
  std::string policy_feed_url;   // an administrator's mirror of the feed
  bool portable = false;         // not installed by the installer: installs nothing
  std::string record;            // the kept record's text (empty when there is none)
};

enum class EventKind {
  kTimerDue,       // the wait ended
  kCheckAsked,     // the application asked for a check
  kFeedAnswered,   // the feed's fetch ended: `fetched`, and `body` when it was a 200
  kFeedTooLarge,   // the feed's body passed its bound
  kMetered,        // the answer to kAskMetered: `metered`
  kRecordNotKept,  // the step's record could not be written; its command was not run
  kDownloadEnded,  // the download's fetch ended: `fetched`, `refusal` of its check, `written`
  kStop,           // Quillet ends
};

struct Event {
  EventKind kind = EventKind::kTimerDue;
  int64_t now = 0;                   // seconds since 1970, UTC
  uint64_t random = 0;               // a fresh random value: jitter, the rollout lot
  Surroundings surroundings;         // kTimerDue, kCheckAsked
  FetchResult fetched;               // kFeedAnswered, kDownloadEnded
  std::string body;                  // kFeedAnswered
  bool metered = false;              // kMetered
  Refusal refusal = Refusal::kNone;  // kDownloadEnded: the size and hash check
  bool written = true;               // kDownloadEnded: the folder and file were written
};

enum class Command {
  kWait,        // until `wait_s` passes, a check is asked, or Quillet ends
  kFetchFeed,   // GET `url`, at most kMaxFeedSize bytes, within `deadline_ms`
  kAskMetered,  // answer with kMetered
  kDownload,    // GET `url` into a new folder, checked against `download`, within `deadline_ms`
  kEnd,         // the thread ends
};

// The release a download fetches, and that becomes ready.
struct Release {
  std::string version;
  uint64_t size = 0;
  Sha256Digest sha256{};
};

struct LogLine {
  bool warning = false;
  std::string text;
};

struct Step {
  Command command = Command::kWait;
  int64_t wait_s = 0;
  std::string url;
  uint32_t deadline_ms = 0;
  Release download;
  // Before the command: write this as the kept record; when it fails,
  // report kRecordNotKept instead of running the command.
  std::optional<std::string> keep_record;
  // Before the command: remove every update folder but the ready one's.
  bool clean_folders = false;
  // kDownloadEnded: the new folder is the ready one now; the one it
  // supersedes goes. Otherwise the new folder goes.
  bool take_download = false;
  std::optional<LogLine> log;
};

class UpdateCore {
 public:
  // `feed_deadline_ms` bounds the feed's whole fetch.
  UpdateCore(CoreSettings settings, uint32_t feed_deadline_ms);

  // The first step when the updater starts (the window's thread): off when
  // there is no folder for updates or a policy forbids them (the folders
  // still go), else the first check's wait.
  Step Start(bool has_folder, bool policy_disabled, uint64_t random);

  // What the last install left (the helper's report, already read): the
  // log's line, and the status it sets.
  std::optional<LogLine> TakeInstallReport(std::string_view text);

  Step Handle(const Event& event);

  // The status the application sees; install_on_exit is not the core's.
  const UpdateStatus& status() const { return status_; }
  // The verified release that installs when Quillet ends, when one is ready.
  const std::optional<Release>& ready() const { return ready_; }

 private:
  Step Ended();
  bool Awaited(EventKind kind) const;
  Step Decide(const Event& event);
  Step Settled(uint64_t random);
  Step Check(const Event& event);
  Step AfterFeed(const Event& event);
  Step Offer(const Feed& feed, const Event& event);
  Step AfterMetered(const Event& event);
  Step AfterDownload(const Event& event);
  Step Wait(WaitFor wait, uint64_t random, std::optional<int64_t> retry_after = std::nullopt);
  Step Refuse(Refusal refusal, uint64_t random);
  Step Fail(const char* what, Reason reason, const std::string& detail, uint64_t random,
            std::optional<int64_t> retry_after = std::nullopt);
  Step FetchFailed(const char* what, const FetchResult& fetched, const Event& event);
  // A check ended in `reason`: failed, unless an update is ready.
  void Settle(Reason reason);

  CoreSettings settings_;
  uint32_t feed_deadline_ms_;
  UpdateStatus status_;
  std::optional<Release> ready_;
  int failures_ = 0;
  bool ended_ = false;
  bool cleaned_ = false;  // the first check cleaned the old update folders
  // What the last step asked for, which the next event must answer.
  Command awaiting_ = Command::kWait;
  bool record_pending_ = false;
  // Between the feed and the download: what the checked feed offers.
  Release offered_;
  std::string offered_notes_;
  std::string offered_url_;
  std::string installer_from_mirror_;  // the policy's feed address, when a mirror serves
  UpdateRecord record_;
  bool portable_ = false;
};

}  // namespace quillet::update
