// The updater's decision core under any order of events: each input byte
// pair is one event (its kind, then what it carries), among them feeds
// signed with the build's keys or a stranger's, for the running version or
// newer ones, at any sequence. Contracts:
//  - a step the core asks for comes only after the event that allows it: a
//    download only once a newer release checked out and the connection is
//    not metered, never for a portable copy; a download taken only when one
//    ended;
//  - the status says "ready" exactly when an update is ready, and a ready
//    update changes only for a newer one whose download checked out;
//  - every wait lies within a day and its jitter, a download's deadline is at least its
//    grace, and no log line carries the feed's query;
//  - after the stop, nothing but the end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tests/update/test_feed_key.h"
#include "update/update_core.h"

namespace quillet::update {
namespace {

using quillet_test::SignedFeed;
using quillet_test::TestFeedKey;

struct Keys {
  TestFeedKey current, backup, stranger;
};

const Keys& TheKeys() {
  static const Keys keys;
  return keys;
}

CoreSettings Settings() {
  CoreSettings settings;
  settings.keys = {TheKeys().current.PublicKey(), TheKeys().backup.PublicKey()};
  settings.product = "Quillet";
  settings.channel = "stable";
  settings.feed_url = "https://updates.example/feed?token=secret";
  settings.running = {1, 7, 0, 381};
  return settings;
}

// Feeds of every kind the core must tell apart, signed once.
const std::vector<std::string>& Feeds() {
  static const std::vector<std::string> feeds = [] {
    const char* versions[] = {"1.7.0.381", "1.7.1.390", "1.7.2.400"};
    const char* hashes[] = {"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff",
                            "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100"};
    const char* sequences[] = {"1", "12", "9223372036854775807"};
    const char* expiries[] = {"2027-01-31T00:00:00Z", "2020-01-01T00:00:00Z"};
    std::vector<std::string> made;
    const TestFeedKey* signers[] = {&TheKeys().current, &TheKeys().backup, &TheKeys().stranger};
    for (const char* version : versions) {
      for (const char* hash : hashes) {
        for (const char* sequence : sequences) {
          for (const char* expires : expiries) {
            const std::string body = std::string("product Quillet\nchannel stable\nversion ") +
                                     version + "\nsequence " + sequence + "\nexpires " + expires +
                                     "\ninstaller-url https://updates.example/q.msi?token=secret\n"
                                     "installer-size 4096\ninstaller-sha256 " +
                                     hash + "\nrollout-percent 50\nrollout-salt s\n";
            made.push_back(SignedFeed(*signers[made.size() % 3], body));
          }
        }
      }
    }
    return made;
  }();
  return feeds;
}

}  // namespace
}  // namespace quillet::update

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillet::update;
  UpdateCore core(Settings(), 4000);
  std::string record;
  bool stopped = false;
  bool portable = false;
  Command last = core.Start(true, false, 0).command;
  bool offered = false;  // a newer release checked out, awaiting kMetered
  std::optional<Release> ready;
  for (size_t at = 0; at + 1 < size; at += 2) {
    const uint8_t kind = data[at] % 8;
    const uint8_t value = data[at + 1];
    Event event;
    event.kind = static_cast<EventKind>(kind);
    event.now = 1790000000;
    event.random = value * 2654435761u;
    switch (event.kind) {
      case EventKind::kTimerDue:
      case EventKind::kCheckAsked:
        event.surroundings.policy_disabled = value % 11 == 0;
        event.surroundings.policy_feed_url = value % 7 == 0 ? "https://mirror.example/f" : "";
        portable = portable || value % 13 == 0;  // learned once, as the thread does
        event.surroundings.portable = portable;
        event.surroundings.record = record;
        break;
      case EventKind::kFeedAnswered:
        event.fetched.end = static_cast<FetchEnd>(value % 5);
        event.fetched.status = value % 4 == 0 ? 200 : 300 + value;
        event.fetched.retry_after = std::to_string(value * 100);
        event.body = Feeds()[value % Feeds().size()];
        if (value % 3 == 0) event.fetched.status = 200;
        break;
      case EventKind::kMetered:
        event.metered = value % 2 == 1;
        break;
      case EventKind::kDownloadEnded:
        event.fetched.end = static_cast<FetchEnd>(value % 5);
        event.fetched.status = value % 2 == 0 ? 200 : 503;
        event.refusal = value % 3 == 0 ? Refusal::kHashMismatch : Refusal::kNone;
        event.written = value % 5 != 0;
        break;
      default:
        break;
    }
    const std::optional<Release> before = core.ready();
    const Step step = core.Handle(event);
    const std::string what = "event " + std::to_string(kind) + "/" + std::to_string(value);
    if (event.kind == EventKind::kStop) stopped = true;
    if (stopped) FUZZ_CHECK(step.command == Command::kEnd, what);
    if (step.command == Command::kAskMetered) offered = true;
    if (step.command == Command::kDownload) {
      FUZZ_CHECK(event.kind == EventKind::kMetered && !event.metered && offered && !portable, what);
      FUZZ_CHECK(step.deadline_ms >= 60000, what);
    }
    if (step.take_download) {
      FUZZ_CHECK(event.kind == EventKind::kDownloadEnded && last == Command::kDownload, what);
    } else if (before && core.ready()) {
      FUZZ_CHECK(before->version == core.ready()->version && before->sha256 == core.ready()->sha256,
                 what);
    }
    FUZZ_CHECK((core.status().state == UpdateState::kReady) == core.ready().has_value(),
               what + " state " + StateName(core.status().state));
    if (step.command == Command::kWait) {
      FUZZ_CHECK(step.wait_s >= 0 && step.wait_s <= kLongestWait + kLongestWait / 10, what);
    }
    if (step.log) FUZZ_CHECK(step.log->text.find("secret") == std::string::npos, step.log->text);
    if (step.keep_record) record = *step.keep_record;
    if (event.kind == EventKind::kMetered || event.kind == EventKind::kStop) offered = false;
    if (step.command != Command::kAskMetered && event.kind != EventKind::kMetered) {
      offered = offered && step.command == Command::kAskMetered;
    }
    last = step.command;
  }
  return 0;
}
