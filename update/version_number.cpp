/*
 * Parses and formats four-part versions; parsing fills a local copy, so a refused text leaves *out
 * untouched.
 */
#include "update/version_number.h"

namespace quillet::update {

bool ParseVersion(std::string_view text, VersionNumber* out) {
  VersionNumber version{};
  size_t position = 0;
  for (size_t index = 0; index < version.size(); ++index) {
    if (index > 0) {
      if (position >= text.size() || text[position] != '.') return false;
      ++position;
    }
    uint32_t value = 0;
    const size_t start = position;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
      value = value * 10 + static_cast<uint32_t>(text[position] - '0');
      // Checked after each digit, so value is at most 65535 before the next multiplication and
      // cannot wrap.
      if (value > 65535) return false;
      ++position;
    }
    // An empty part fails, as in "1..2.3", and so does a sixth digit: "00001" reads as 1, "000001"
    // is refused.
    if (position == start || position - start > 5) return false;
    version[index] = static_cast<uint16_t>(value);
  }
  if (position != text.size()) return false;
  *out = version;
  return true;
}

std::string VersionText(const VersionNumber& version) {
  return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." +
         std::to_string(version[2]) + "." + std::to_string(version[3]);
}

}  // namespace quillet::update
