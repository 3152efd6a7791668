// What the updater keeps for this user under %LOCALAPPDATA%\Quillet: the
// highest feed sequence accepted for each channel and signing key (so an
// older feed replayed is refused, while a feed under a stolen key cannot
// raise the number the backup key's recovery must pass) and the machine's
// random rollout value. A small text file of "<name> <value>" lines;
// anything unreadable in it reads as absent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "update/feed.h"

namespace quillet::update {

struct KeptSequence {
  std::string channel;
  KeyId key{};
  int64_t highest = 0;
};

struct UpdateRecord {
  // "sequence <n>": the one number of earlier releases, which kept it for
  // every key. Read as the current key's on the running channel, the only
  // key earlier releases were fed with; written as that again, so an
  // earlier release run afterwards still refuses a replay.
  int64_t legacy_sequence = 0;
  std::vector<KeptSequence> sequences;  // "key-sequence <channel> <key id> <n>"
  uint64_t machine_lot = 0;
  bool has_lot = false;
};

// The highest sequence accepted on `channel` under `key` (0: none yet);
// `current` says whether `key` is the build's current key.
int64_t HighestSequence(const UpdateRecord& record, std::string_view channel, const KeyId& key,
                        bool current);
// Keeps `sequence` when it is higher than the one kept.
void RaiseSequence(UpdateRecord* record, std::string_view channel, const KeyId& key, bool current,
                   int64_t sequence);

// Reads what it can; unknown lines are skipped, so a later release may add
// some.
UpdateRecord ParseUpdateRecord(std::string_view text);
std::string UpdateRecordText(const UpdateRecord& record);

// Where an install ended, written by the install helper and read (then
// removed) at the next start: "<outcome> <version> <exit code>".
// kRefused: the installer changed after Quillet checked it; kUntrusted: its
// Authenticode signature does not verify or names another publisher.
enum class InstallOutcome { kInstalled, kFailed, kBusy, kRefused, kUntrusted };

// msiexec's exit code: 0 and 3010 (a restart completes it) installed, 1618
// (another install runs) busy, anything else failed.
InstallOutcome OutcomeOfExitCode(uint32_t exit_code);

struct InstallReport {
  InstallOutcome outcome = InstallOutcome::kFailed;
  std::string version;
  uint32_t exit_code = 0;
};
bool ParseInstallReport(std::string_view text, InstallReport* out);
std::string InstallReportText(const InstallReport& report);
// The log's line for it, e.g. "The update to 1.7.1.390 was installed (msiexec 0)."
std::string InstallReportLine(const InstallReport& report);

}  // namespace quillet::update
