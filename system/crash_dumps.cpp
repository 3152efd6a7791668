#include "crash_dumps.h"

#include <algorithm>

namespace quillet {

size_t FormatCrashDumpName(char* out, size_t capacity, std::string_view version,
                           const LogStamp& stamp) {
  size_t length = 0;
  bool fits = true;
  const auto put = [&](char c) {
    if (length < capacity) {
      out[length++] = c;
    } else {
      fits = false;
    }
  };
  const auto text = [&](std::string_view piece) {
    for (const char c : piece) {
      const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                           (c >= 'A' && c <= 'Z') || c == '.' || c == '+' || c == '-';
      put(allowed ? c : '_');
    }
  };
  const auto number = [&](uint64_t value, int width) {
    char digits[24];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    for (int i = count; i < width; ++i) put('0');
    while (count > 0) put(digits[--count]);
  };
  text("Quillet-");
  text(version.substr(0, 64));
  put('-');
  number(static_cast<uint64_t>(stamp.year), 4);
  number(static_cast<uint64_t>(stamp.month), 2);
  number(static_cast<uint64_t>(stamp.day), 2);
  put('T');
  number(static_cast<uint64_t>(stamp.hour), 2);
  number(static_cast<uint64_t>(stamp.minute), 2);
  number(static_cast<uint64_t>(stamp.second), 2);
  put('Z');
  put('-');
  number(stamp.process_id, 1);
  text(".dmp");
  return fits ? length : 0;
}

CrashDumpReview ReviewCrashDumps(std::vector<CrashDumpFile> dumps, size_t kept,
                                 std::string_view last_reported) {
  // Newest first; equal times by name, so the order never depends on the listing.
  std::sort(dumps.begin(), dumps.end(), [](const CrashDumpFile& a, const CrashDumpFile& b) {
    return a.written != b.written ? a.written > b.written : a.name > b.name;
  });
  CrashDumpReview review;
  if (!dumps.empty() && dumps.front().name != last_reported) review.to_report = dumps.front().name;
  for (size_t i = kept; i < dumps.size(); ++i) review.to_remove.push_back(dumps[i].name);
  return review;
}

}  // namespace quillet
