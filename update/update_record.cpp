/*
 * Turns the updater's record and an install's one-line report into text and back, and answers from
 * the record which feed sequence was highest. Parsing a record passes each key-sequence line
 * through the same raising step that later updates use, so repeated lines for one channel and key
 * merge into one entry with the highest number. No file is touched here: callers hand in text and
 * get text back.
 */
#include "update/update_record.h"

#include "update/feed.h"
#include "update/version_number.h"

namespace quillet::update {

namespace {

// Takes plain decimal digits up to `max`, without sign or blank, and leaves `*out` alone on
// failure. `max` must be at least 9, or `max - digit` could wrap.
bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t* out) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so `value` cannot overflow. With max 4294967295 and value
    // 429496729, digit 5 passes (the bound is 429496729) and digit 6 fails (the bound is
    // 429496728).
    if (value > (max - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *out = value;
  return true;
}

// Calls take(name, value) for each "<name> <value>" line.
template <typename Take>
void ForEachLine(std::string_view text, Take take) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A last line without a newline is still handed on; removing the whole rest then ends the
    // loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    take(line.substr(0, blank), line.substr(blank + 1));
  }
}

struct OutcomeName {
  InstallOutcome outcome;
  std::string_view name;
};
// Both directions of the install report use this table, so a new outcome needs its word here to be
// read back.
constexpr OutcomeName kOutcomeNames[] = {
    {InstallOutcome::kInstalled, "installed"}, {InstallOutcome::kFailed, "failed"},
    {InstallOutcome::kBusy, "busy"},           {InstallOutcome::kRefused, "refused"},
    {InstallOutcome::kUntrusted, "untrusted"},
};

}  // namespace

UpdateRecord ParseUpdateRecord(std::string_view text) {
  UpdateRecord record;
  ForEachLine(text, [&record](std::string_view name, std::string_view value) {
    uint64_t number = 0;
    if (name == "sequence" && ParseUnsigned(value, INT64_MAX, &number)) {
      record.legacy_sequence = static_cast<int64_t>(number);
    } else if (name == "key-sequence") {
      // "<channel> <16 hex> <n>"
      const size_t blank = value.find(' ');
      // Returning leaves the lambda alone: this line is dropped and the next ones are still read.
      if (blank == std::string_view::npos || blank == 0) return;
      const std::string_view channel = value.substr(0, blank);
      const std::string_view rest = value.substr(blank + 1);
      KeyId key{};
      // The length test comes first because the index after it relies on it. An 8-byte key needs
      // at least 18 characters: 16 hex, a blank and one digit.
      if (rest.size() < 2 * key.size() + 2 || rest[2 * key.size()] != ' ' ||
          !ParseHex(rest.substr(0, 2 * key.size()), key.data(), key.size()) ||
          !ParseUnsigned(rest.substr(2 * key.size() + 1), INT64_MAX, &number)) {
        return;
      }
      for (const char c : channel) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return;
      }
      // Passing false for `current` keeps a key's own line from raising the legacy number, which
      // has its own line.
      RaiseSequence(&record, channel, key, false, static_cast<int64_t>(number));
    } else if (name == "lot" && value.size() == 16) {
      uint8_t bytes[8];
      if (!ParseHex(value, bytes, sizeof(bytes))) return;
      record.machine_lot = 0;
      // The first hex pair becomes the highest byte: "0000000000000102" gives 258.
      for (const uint8_t byte : bytes) record.machine_lot = record.machine_lot << 8 | byte;
      record.has_lot = true;
    }
  });
  return record;
}

int64_t HighestSequence(const UpdateRecord& record, std::string_view channel, const KeyId& key,
                        bool current) {
  // The legacy number is a floor for the current key alone. With 40 there and 35 kept for the
  // pair, the answer is 40 when `current` is true, else 35.
  int64_t highest = current ? record.legacy_sequence : 0;
  for (const KeptSequence& kept : record.sequences) {
    if (kept.channel == channel && kept.key == key && kept.highest > highest) {
      highest = kept.highest;
    }
  }
  return highest;
}

// Keeps at most one entry for each channel and key; a pair not yet seen is appended whatever its
// number. Lower numbers change nothing.
void RaiseSequence(UpdateRecord* record, std::string_view channel, const KeyId& key, bool current,
                   int64_t sequence) {
  if (current && sequence > record->legacy_sequence) record->legacy_sequence = sequence;
  for (KeptSequence& kept : record->sequences) {
    if (kept.channel == channel && kept.key == key) {
      if (sequence > kept.highest) kept.highest = sequence;
      return;
    }
  }
  record->sequences.push_back({std::string(channel), key, sequence});
}

std::string UpdateRecordText(const UpdateRecord& record) {
  std::string text = "sequence " + std::to_string(record.legacy_sequence) + "\n";
  for (const KeptSequence& kept : record.sequences) {
    text += "key-sequence " + kept.channel + " " + HexText(kept.key.data(), kept.key.size()) + " " +
            std::to_string(kept.highest) + "\n";
  }
  if (record.has_lot) {
    uint8_t bytes[8];
    // Highest byte first, shifts 56 down to 0, matching the order in which the parser puts the lot
    // together.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(record.machine_lot >> (56 - 8 * i));
    text += "lot " + HexText(bytes, sizeof(bytes)) + "\n";
  }
  return text;
}

// Yields three of the five outcomes; kRefused and kUntrusted do not come from an exit code.
InstallOutcome OutcomeOfExitCode(uint32_t exit_code) {
  switch (exit_code) {
    case 0:
    case 3010:
      return InstallOutcome::kInstalled;
    case 1618:
      return InstallOutcome::kBusy;
    default:
      return InstallOutcome::kFailed;
  }
}

bool ParseInstallReport(std::string_view text, InstallReport* out) {
  // One final newline, as the writer adds, must go, since the number's parser refuses anything but
  // digits.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  const size_t first = text.find(' ');
  // A missing first blank carries over as npos, so the one test below covers both blanks.
  const size_t second = first == std::string_view::npos ? first : text.find(' ', first + 1);
  if (second == std::string_view::npos) return false;
  InstallReport report;
  bool known = false;
  for (const OutcomeName& entry : kOutcomeNames) {
    if (entry.name == text.substr(0, first)) {
      report.outcome = entry.outcome;
      known = true;
    }
  }
  VersionNumber version;
  const std::string_view version_text = text.substr(first + 1, second - first - 1);
  uint64_t code = 0;
  if (!known || !ParseVersion(version_text, &version) ||
      !ParseUnsigned(text.substr(second + 1), UINT32_MAX, &code)) {
    return false;
  }
  // Keeps the version as it was spelled; `*out` is written only once all three parts have passed.
  report.version = std::string(version_text);
  report.exit_code = static_cast<uint32_t>(code);
  *out = std::move(report);
  return true;
}

std::string InstallReportText(const InstallReport& report) {
  // Stands for an outcome that the table does not hold.
  std::string_view name = "failed";
  for (const OutcomeName& entry : kOutcomeNames) {
    if (entry.outcome == report.outcome) name = entry.name;
  }
  return std::string(name) + " " + report.version + " " + std::to_string(report.exit_code) + "\n";
}

std::string InstallReportLine(const InstallReport& report) {
  const std::string code = " (msiexec " + std::to_string(report.exit_code) + ")";
  switch (report.outcome) {
    case InstallOutcome::kInstalled:
      return "The update to " + report.version + " was installed" + code + ".";
    case InstallOutcome::kBusy:
      return "The update to " + report.version + " waits: another installation was running" + code +
             "; it installs at a later end.";
    case InstallOutcome::kRefused:
      return "The update to " + report.version +
             " was not installed: its installer changed after it was checked; the installed "
             "version is kept.";
    case InstallOutcome::kUntrusted:
      return "The update to " + report.version +
             " was not installed: its installer is not signed by the product's publisher; the "
             "installed version is kept.";
    case InstallOutcome::kFailed:
      break;
  }
  // Reached by kFailed, and by a value outside the enum.
  return "The update to " + report.version + " failed" + code + "; the installed version is kept.";
}

}  // namespace quillet::update
