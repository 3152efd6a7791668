/*
 * Builds dump names in a caller's buffer, recognises them in a folder listing, and splits such a
 * listing into dumps to remove and one to report. The prefix and ending that the formatter writes
 * must match those IsCrashDumpName tests. The partial suffix decides whether a dump counts as
 * complete.
 */
#include "system/crash_dumps.h"

#include <algorithm>

#include "system/fixed_text.h"
#include "system/utc_stamp.h"

namespace quillet {

size_t FormatCrashDumpName(char* out, size_t capacity, std::string_view version, const std::tm& utc,
                           uint32_t process_id) {
  FixedText text(out, capacity);
  text.Text("Quillet-");
  // Works on bytes, at most 64 of them, so a two-byte UTF-8 character becomes two underscores.
  for (const char c : version.substr(0, 64)) {
    const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                         (c >= 'A' && c <= 'Z') || c == '.' || c == '+' || c == '-';
    text.Char(allowed ? c : '_');
  }
  text.Char('-');
  WriteUtcStamp(text, UtcFieldsOf(utc), UtcStampForm::kBasic);
  text.Char('-');
  text.Number(process_id);
  text.Text(".dmp");
  // A cut name is refused as a whole, since it could lack its process id or ending.
  return text.cut() ? 0 : text.length();
}

namespace {

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool IsPartial(std::string_view name) { return EndsWith(name, kCrashDumpPartialSuffix); }

}  // namespace

bool IsCrashDumpName(std::string_view name) {
  if (name.rfind("Quillet-", 0) != 0) return false;
  // `sizeof` counts the terminator, hence the minus one: nine bytes for eight characters.
  if (IsPartial(name)) name.remove_suffix(sizeof(kCrashDumpPartialSuffix) - 1);
  return EndsWith(name, ".dmp");
}

CrashDumpReview ReviewCrashDumps(std::vector<CrashDumpFile> dumps, size_t kept,
                                 std::string_view last_reported) {
  // Newest first; equal times by name, so the order never depends on the listing.
  std::sort(dumps.begin(), dumps.end(), [](const CrashDumpFile& a, const CrashDumpFile& b) {
    return a.written != b.written ? a.written > b.written : a.name > b.name;
  });
  CrashDumpReview review;
  // With `kept` 5 and three dumps this is the end of the list, and the removal loop below does not
  // run.
  const auto kept_end = dumps.begin() + static_cast<std::ptrdiff_t>(std::min(kept, dumps.size()));
  // Searching only the kept range means a dump to report is never also one to remove.
  const auto newest_complete = std::find_if(
      dumps.begin(), kept_end, [](const CrashDumpFile& dump) { return !IsPartial(dump.name); });
  if (newest_complete != kept_end && newest_complete->name != last_reported)
    review.to_report = newest_complete->name;
  for (size_t i = kept; i < dumps.size(); ++i) review.to_remove.push_back(dumps[i].name);
  return review;
}

}  // namespace quillet
