// What the updater keeps for this user under %LOCALAPPDATA%\Quillet: the
// highest feed sequence accepted (so an older feed replayed is refused) and
// the machine's random rollout value. A small text file of "<name> <value>"
// lines; anything unreadable in it reads as absent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillet::update {

struct UpdateRecord {
  int64_t highest_sequence = 0;  // 0: no feed accepted yet
  uint64_t machine_lot = 0;
  bool has_lot = false;
};

// Reads what it can; unknown lines are skipped, so a later release may add
// some.
UpdateRecord ParseUpdateRecord(std::string_view text);
std::string UpdateRecordText(const UpdateRecord& record);

// Where an install ended, written by the install helper and read (then
// removed) at the next start: "<outcome> <version> <exit code>".
enum class InstallOutcome { kInstalled, kFailed, kBusy, kRefused };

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
