/*
 * Decides each step of an update: wait, fetch the feed, ask about metering, download, or end. It
 * carries out none of them; the caller does, and reports back through Handle with an event. A
 * successful check passes through Check, AfterFeed, Offer, AfterMetered and AfterDownload, and
 * each of these can fall back to a wait. Between events, awaiting_ names the command whose answer
 * is due, offered_ holds the release in progress and ready_ the one already downloaded and
 * verified. A ready release keeps its status through later refusals and failures.
 */
#include "update/update_core.h"

#include <utility>

#include "update/address.h"
#include "update/feed_checks.h"

namespace quillet::update {

namespace {

// "<sentence> [<code>] (<detail>)": the row's words, the code the
// application sees, and what this failure adds (never a path or query).
std::string Told(Reason reason, std::string_view detail) {
  const ReasonRow& row = RowOf(reason);
  std::string text = std::string(row.sentence) + " [" + std::string(row.code) + "]";
  // A detail equal to the row's sentence is left out, so an expired feed reads "the feed has
  // expired [feed-expired]" and not the same words twice.
  if (!detail.empty() && detail != row.sentence) text += " (" + std::string(detail) + ")";
  return text;
}

}  // namespace

UpdateCore::UpdateCore(CoreSettings settings, uint32_t feed_deadline_ms)
    : settings_(std::move(settings)), feed_deadline_ms_(feed_deadline_ms) {}

// Latches the end: once ended_ is set, Handle answers each later event with kEnd again.
Step UpdateCore::Ended() {
  ended_ = true;
  Step step;
  step.command = Command::kEnd;
  return step;
}

// Both obstacles end the core for good here, unlike a policy met later in Check, which waits and
// looks again.
Step UpdateCore::Start(bool has_folder, bool policy_disabled, uint64_t random) {
  Step step;
  if (!has_folder || policy_disabled) {
    ended_ = true;
    status_.state = UpdateState::kDisabled;
    step.command = Command::kEnd;
    // Without a folder there is nothing to clean.
    step.clean_folders = has_folder;
    step.log = has_folder
                   ? LogLine{false, "Updates are turned off by policy."}
                   : LogLine{true, "Updates are off: there is no local application data folder."};
    return step;
  }
  step.command = Command::kWait;
  step.wait_s = DelayOf(settings_.timing, WaitFor::kFirstCheck, 0, std::nullopt, random);
  return step;
}

// Text that does not parse changes nothing and gives no log line. A failed, refused or untrusted
// install shows as the status until a check begins and clears it.
std::optional<LogLine> UpdateCore::TakeInstallReport(std::string_view text) {
  InstallReport report;
  if (!ParseInstallReport(text, &report)) return std::nullopt;
  const std::string line = InstallReportLine(report);
  status_.last_install = line;
  // An untrusted installer is reported under the same code as a refused one.
  if (report.outcome == InstallOutcome::kFailed || report.outcome == InstallOutcome::kRefused ||
      report.outcome == InstallOutcome::kUntrusted) {
    status_.state = UpdateState::kFailed;
    status_.reason =
        std::string(RowOf(report.outcome == InstallOutcome::kFailed ? Reason::kInstallFailed
                                                                    : Reason::kInstallRefused)
                        .code);
  }
  return LogLine{report.outcome != InstallOutcome::kInstalled, line};
}

bool UpdateCore::Awaited(EventKind kind) const {
  switch (kind) {
    case EventKind::kTimerDue:
    case EventKind::kCheckAsked:
      return awaiting_ == Command::kWait;
    case EventKind::kFeedAnswered:
    case EventKind::kFeedTooLarge:
      return awaiting_ == Command::kFetchFeed;
    case EventKind::kMetered:
      return awaiting_ == Command::kAskMetered;
    case EventKind::kDownloadEnded:
      return awaiting_ == Command::kDownload;
    // Has a flag of its own because a record travels with another command: the step that fetches
    // the feed may carry one, and awaiting_ then names the fetch.
    case EventKind::kRecordNotKept:
      return record_pending_;
    case EventKind::kStop:
      return true;
  }
  return false;
}

Step UpdateCore::Handle(const Event& event) {
  if (ended_) return Ended();
  // An event that answers no step of ours (the thread's mistake) decides
  // nothing: what was under way is dropped, and the next check comes.
  Step step = Awaited(event.kind) ? Decide(event) : Settled(event.random);
  // Both are taken from the step going out, so the next event is judged against this step alone.
  awaiting_ = step.command;
  record_pending_ = step.keep_record.has_value();
  return step;
}

// Dropping the offer leaves no half-finished release behind for a later answer to pick up.
Step UpdateCore::Settled(uint64_t random) {
  offered_ = {};
  return Wait(WaitFor::kNextCheck, random);
}

Step UpdateCore::Decide(const Event& event) {
  switch (event.kind) {
    case EventKind::kStop:
      return Ended();
    case EventKind::kTimerDue:
    case EventKind::kCheckAsked:
      return Check(event);
    case EventKind::kFeedAnswered:
      return AfterFeed(event);
    case EventKind::kFeedTooLarge:
      return Refuse(Refusal::kFeedTooLarge, event.random);
    case EventKind::kMetered:
      return AfterMetered(event);
    // The wait that Fail returns takes the place of the command sent along with the record, and
    // any offer is dropped.
    case EventKind::kRecordNotKept:
      return Fail("check", Reason::kDisk, "the updater's record could not be written",
                  event.random);
    case EventKind::kDownloadEnded:
      return AfterDownload(event);
  }
  return Ended();
}

// Starts a check from freshly read surroundings, so a change of policy or of the stored record
// takes effect without a restart.
Step UpdateCore::Check(const Event& event) {
  const Surroundings& around = event.surroundings;
  portable_ = around.portable;
  if (around.policy_disabled) {
    Step step = Wait(WaitFor::kNextCheck, event.random);
    // The line needs the ready version, so it is built before the reset below.
    if (ready_) {
      step.log = LogLine{false, "The update to " + ready_->version +
                                    " will not install: updates are turned off by policy."};
    }
    // The folders go with the ready one: an administrator's word wins.
    ready_.reset();
    step.clean_folders = true;
    status_.state = UpdateState::kDisabled;
    status_.version.clear();
    status_.notes_url.clear();
    return step;
  }
  Step step;
  offered_ = {};
  // Folders a run before this one left go once, at the first check; those of
  // this run go as the core drops them.
  step.clean_folders = !cleaned_;
  cleaned_ = true;
  record_ = ParseUpdateRecord(around.record);
  if (!record_.has_lot) {
    // The rollout lot is drawn once on this machine and kept; it never
    // leaves it.
    record_.machine_lot = event.random;
    record_.has_lot = true;
    // Written out at once: a lot that was not kept would be drawn anew next time and could move
    // the machine to the other side of a rollout.
    step.keep_record = UpdateRecordText(record_);
  }
  // A check from a ready update is silent: the ready one stays ready, and
  // installable, whatever the check meets.
  if (!ready_) {
    status_.state = UpdateState::kChecking;
    status_.reason.clear();
  }
  step.command = Command::kFetchFeed;
  // A feed address set by policy takes the place of the built-in one.
  step.url = around.policy_feed_url.empty() ? settings_.feed_url : around.policy_feed_url;
  step.deadline_ms = feed_deadline_ms_;
  // From an administrator's mirror, the installer comes from beside its
  // feed; the feed's signed hash still decides.
  installer_from_mirror_ = around.policy_feed_url;
  return step;
}

// Verifies, judges, records the sequence, then acts on the verdict. Nothing in `feed` is used
// before ReadFeed has accepted it.
Step UpdateCore::AfterFeed(const Event& event) {
  if (event.fetched.end != FetchEnd::kAnswered || event.fetched.status != 200) {
    return FetchFailed("feed", event.fetched, event);
  }
  Feed feed;
  const Refusal read = ReadFeed(event.body, settings_.keys, &feed);
  if (read != Refusal::kNone) return Refuse(read, event.random);

  const bool current_key = feed.signed_by == KeyIdOf(settings_.keys.current);
  FeedExpectations expected;
  expected.product = settings_.product;
  expected.channel = settings_.channel;
  expected.now = event.now;
  // Looked up by channel and signing key before the feed is judged; the raise below passes the
  // same channel and key.
  expected.highest_sequence =
      HighestSequence(record_, settings_.channel, feed.signed_by, current_key);
  expected.running = settings_.running;
  expected.machine_lot = record_.machine_lot;
  expected.plain_http = settings_.plain_http;
  const Refusal judged = CheckFeed(feed, expected);

  std::optional<std::string> keep;
  // Strictly greater, so an unchanged feed causes no write. With 41 recorded, a feed of 42 is
  // stored; 42 again passes and writes nothing; 41 is then refused as replayed.
  if (RaisesSequence(judged) && feed.sequence > expected.highest_sequence) {
    RaiseSequence(&record_, settings_.channel, feed.signed_by, current_key, feed.sequence);
    keep = UpdateRecordText(record_);
  }
  Step step;
  // Neither verdict is a failure: the ordinary wait also ends any run of failures.
  if (judged == Refusal::kNotNewer || judged == Refusal::kRolloutNotReached) {
    step = Wait(WaitFor::kNextCheck, event.random);
    step.log = LogLine{
        false, std::string("Update check: nothing to install (") + RefusalText(judged) + ")."};
    if (!ready_) {
      status_.state = portable_ ? UpdateState::kPortable : UpdateState::kNone;
      status_.version.clear();
      status_.notes_url.clear();
    }
  } else if (judged != Refusal::kNone) {
    step = Refuse(judged, event.random);
  } else {
    step = Offer(feed, event);
  }
  // Set last, because each branch above assigns `step` whole and would wipe it out.
  step.keep_record = std::move(keep);
  return step;
}

// Decides what to do with a release that passed every check: nothing if it is ready already, a
// notice for a portable copy, otherwise the way to a download.
Step UpdateCore::Offer(const Feed& feed, const Event& event) {
  const std::string version = VersionText(feed.version);
  Address notes;
  // A notes address that is not allowed is blanked; the release itself is still offered.
  const std::string notes_url =
      ParseAllowedAddress(feed.notes_url, settings_.plain_http, &notes) ? feed.notes_url : "";
  // Version and digest must both match, so a release reissued under the same version is downloaded
  // again.
  if (ready_ && ready_->version == version && ready_->sha256 == feed.installer_sha256) {
    Step step = Wait(WaitFor::kNextCheck, event.random);
    step.log = LogLine{
        false, "Update check: the update to " + version + " is downloaded and verified already."};
    return step;
  }
  if (portable_) {
    Step step = Wait(WaitFor::kNextCheck, event.random);
    step.log = LogLine{false, "A newer release, " + version +
                                  ", exists; this copy was not installed by the installer, so it "
                                  "installs nothing."};
    if (!ready_) {
      status_.state = UpdateState::kPortable;
      status_.version = version;
      status_.notes_url = notes_url;
    }
    return step;
  }
  offered_.version = version;
  offered_.size = feed.installer_size;
  offered_.sha256 = feed.installer_sha256;
  // Kept apart from offered_, so the notes address is still there when AfterDownload has emptied
  // the offer.
  offered_notes_ = notes_url;
  offered_url_ = installer_from_mirror_.empty()
                     ? feed.installer_url
                     : MirroredInstallerUrl(installer_from_mirror_, feed.installer_url);
  Step step;
  // The download waits for the answer about metering, which AfterMetered handles.
  step.command = Command::kAskMetered;
  return step;
}

Step UpdateCore::AfterMetered(const Event& event) {
  // An empty version marks that no release is on offer.
  if (offered_.version.empty()) return Wait(WaitFor::kNextCheck, event.random);
  if (event.metered) {
    Step step = Wait(WaitFor::kNextCheck, event.random);
    step.log = LogLine{false, "A newer release, " + offered_.version +
                                  ", exists; it is not downloaded over a metered connection."};
    if (!ready_) {
      status_.state = UpdateState::kAvailable;
      status_.version = offered_.version;
      status_.notes_url = offered_notes_;
    }
    // Dropped, not held back: the next check fetches the feed and offers the release afresh.
    offered_ = {};
    return step;
  }
  Step step;
  step.command = Command::kDownload;
  step.url = offered_url_;
  step.download = offered_;
  // A rate of 0 would divide by zero below, so it counts as 1 byte a second.
  const uint64_t rate = settings_.download_floor_rate == 0 ? 1 : settings_.download_floor_rate;
  const uint64_t seconds = offered_.size / rate;
  // The grace plus the time the size takes at the floor rate. For 2,500,000 bytes at 1,000,000 a
  // second that is 2000 ms and 500 ms for the remainder. Whole seconds are split off first because
  // the size times 1000 could overflow, and more than 4294967 of them go straight to the maximum.
  const uint64_t deadline =
      seconds > UINT32_MAX / 1000
          ? UINT32_MAX
          : settings_.download_grace_ms + seconds * 1000 + (offered_.size % rate) * 1000 / rate;
  // The grace can still push the sum past 32 bits, hence the second cap.
  step.deadline_ms = deadline > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(deadline);
  step.log = LogLine{false, "Downloading the update to " + offered_.version + " (" +
                                std::to_string(offered_.size) + " bytes)."};
  if (!ready_) {
    status_.state = UpdateState::kDownloading;
    status_.version = offered_.version;
    status_.notes_url = offered_notes_;
  }
  return step;
}

Step UpdateCore::AfterDownload(const Event& event) {
  // Empties offered_ at once and works on a copy, so no way out of this method leaves the offer
  // standing.
  const Release release = std::exchange(offered_, Release{});
  if (release.version.empty()) return Wait(WaitFor::kNextCheck, event.random);
  // Tested first because a receiver that stops the transfer also makes the fetch look cut; the
  // refusal gives the real cause. A failed write goes before the fetch's end for the same reason.
  if (event.refusal != Refusal::kNone) return Refuse(event.refusal, event.random);
  if (!event.written) {
    return Fail("installer", Reason::kDisk, "the installer could not be written", event.random);
  }
  if (event.fetched.end != FetchEnd::kAnswered || event.fetched.status != 200) {
    return FetchFailed("installer", event.fetched, event);
  }
  Step step = Wait(WaitFor::kNextCheck, event.random);
  step.take_download = true;
  step.log = LogLine{false, "The update to " + release.version + " is downloaded and verified."};
  // Replaces an earlier ready release, if there was one, just when the new one is complete.
  ready_ = release;
  status_.state = UpdateState::kReady;
  status_.version = release.version;
  status_.notes_url = offered_notes_;
  status_.reason.clear();
  return step;
}

Step UpdateCore::Wait(WaitFor wait, uint64_t random, std::optional<int64_t> retry_after) {
  // Any wait but a retry ends the run of failures, so the next failure starts from the shortest
  // delay.
  if (wait != WaitFor::kRetry) failures_ = 0;
  Step step;
  step.command = Command::kWait;
  step.wait_s = DelayOf(settings_.timing, wait, failures_, retry_after, random);
  return step;
}

// A refusal waits the ordinary period and does not back off: the server did answer, and asking
// again soon would most likely meet the same feed.
Step UpdateCore::Refuse(Refusal refusal, uint64_t random) {
  const Reason reason = ReasonOf(refusal);
  Step step = Wait(WaitFor::kNextCheck, random);
  step.log = LogLine{true, "Update refused: " + Told(reason, RefusalText(refusal)) +
                               "; the installed version is kept."};
  Settle(reason);
  return step;
}

Step UpdateCore::Fail(const char* what, Reason reason, const std::string& detail, uint64_t random,
                      std::optional<int64_t> retry_after) {
  // Counted before the wait is computed, since DelayOf expects 1 for the first failure. With a
  // first retry of 300 s, the third in a row waits about 1200 s.
  ++failures_;
  Step step = Wait(WaitFor::kRetry, random, retry_after);
  step.log =
      LogLine{true, std::string("The ") + what + " did not complete: " + Told(reason, detail) +
                        "; the next try is in " + std::to_string(step.wait_s) + " s."};
  Settle(reason);
  return step;
}

// Sorts a fetch that brought no usable body into a refusal or a failure to retry. Callers send
// kAnswered here just with a status other than 200.
Step UpdateCore::FetchFailed(const char* what, const FetchResult& fetched, const Event& event) {
  switch (fetched.end) {
    case FetchEnd::kRefused:
      return Refuse(fetched.refusal, event.random);
    case FetchEnd::kNoAnswer:
      return Fail(what, Reason::kNetwork,
                  "no answer from " + fetched.host + " (error " +
                      std::to_string(fetched.system_error) + ")",
                  event.random);
    case FetchEnd::kCut:
      return Fail(what, Reason::kNetwork, fetched.host + " broke off the transfer", event.random);
    case FetchEnd::kTooSlow:
      return Fail(what, Reason::kTooSlow, fetched.host + " sent it too slowly", event.random);
    case FetchEnd::kAnswered:
      break;
  }
  const std::string answered = fetched.host + " answered " + std::to_string(fetched.status);
  const AnswerKind kind = ClassifyStatus(fetched.status);
  if (kind == AnswerKind::kProxyAuth) {
    return Fail(what, Reason::kProxyCredentials, "the proxy on the way to " + answered,
                event.random);
  }
  // Retry-After counts for 408, 429 and 5xx; another status, such as 404, follows the back-off
  // alone.
  return Fail(what, Reason::kServer, answered, event.random,
              kind == AnswerKind::kRetryLater ? ParseRetryAfter(fetched.retry_after, event.now)
                                              : std::nullopt);
}

// Closes a check that went wrong: the offer goes, and the reason reaches the status when no
// release is ready. Otherwise the log line alone tells of it.
void UpdateCore::Settle(Reason reason) {
  offered_ = {};
  // Whatever else a check met, a ready update stays ready.
  if (ready_) {
    status_.state = UpdateState::kReady;
    return;
  }
  status_.state = UpdateState::kFailed;
  status_.reason = std::string(RowOf(reason).code);
}

}  // namespace quillet::update
