/*
 * Reads a signed feed and writes the text form of its body. ReadFeed takes the key id and
 * signature from the first line, picks the trusted key with that id, verifies the signature over
 * the rest, and only then lets ParseFeedBody interpret it. ParseFeedBody checks no signature
 * itself, so a caller using it directly gets unauthenticated values. FeedBodyText writes the same
 * fields back, without the signature line.
 */
#include "update/feed.h"

#include <cstring>

#include "update/address.h"

namespace quillet::update {

namespace {

constexpr std::string_view kMagic = "quillet-feed-v1";
// Two hex digits stand for one byte, so the key id is 8 bytes and the signature 64.
constexpr size_t kKeyIdHexSize = 16;
constexpr size_t kSignatureHexSize = 128;

bool ParseDecimal(std::string_view text, uint64_t max, uint64_t* out) {
  // Nineteen digits reach at most 9999999999999999999, which fits uint64_t, so the loop cannot
  // overflow. Leading zeros are accepted but count toward the limit.
  if (text.empty() || text.size() > 19) return false;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > max) return false;
  *out = value;
  return true;
}

bool ValidChannel(std::string_view text) {
  if (text.empty() || text.size() > 32) return false;
  for (const char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

bool ValidSalt(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Printable ASCII without the blank.
    if (byte <= 0x20 || byte >= 0x7f) return false;
  }
  return true;
}

// Days since 1970-01-01 of a civil date (Howard Hinnant's algorithm).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, so that a leap day comes last in its year; January and February
  // belong to the year before.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  // Days before the month, with March as month 0, plus the day counted from 0. January 1 gives
  // (153 * 10 + 2) / 5 + 0 = 306.
  const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era is 400 years, or 146097 days; 719468 moves day 0 to 1970-01-01. That date has era 4 and
  // day_of_era 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(day_of_era) - 719468;
}

bool LeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// One bit per field, so that ParseFeedBody can keep the fields it has seen in a single number.
enum Field : unsigned {
  kProduct = 1u << 0,
  kChannel = 1u << 1,
  kVersion = 1u << 2,
  kSequence = 1u << 3,
  kExpires = 1u << 4,
  kInstallerUrl = 1u << 5,
  kInstallerSize = 1u << 6,
  kInstallerSha256 = 1u << 7,
  kRolloutPercent = 1u << 8,
  kRolloutSalt = 1u << 9,
  kNotesUrl = 1u << 10,
};
constexpr unsigned kRequired = kProduct | kChannel | kVersion | kSequence | kExpires |
                               kInstallerUrl | kInstallerSize | kInstallerSha256;

struct FieldName {
  std::string_view name;
  Field field;
};
constexpr FieldName kFieldNames[] = {
    {"product", kProduct},
    {"channel", kChannel},
    {"version", kVersion},
    {"sequence", kSequence},
    {"expires", kExpires},
    {"installer-url", kInstallerUrl},
    {"installer-size", kInstallerSize},
    {"installer-sha256", kInstallerSha256},
    {"rollout-percent", kRolloutPercent},
    {"rollout-salt", kRolloutSalt},
    {"notes-url", kNotesUrl},
};

// One value into `feed`; false when it is out of its form.
bool TakeValue(Field field, std::string_view value, Feed* feed) {
  uint64_t number = 0;
  Address address;
  switch (field) {
    case kProduct:
      // Some cases store the value before checking it. That does no harm because `feed` is
      // ParseFeedBody's local copy, dropped on failure.
      feed->product = std::string(value);
      return !value.empty();
    case kChannel:
      feed->channel = std::string(value);
      return ValidChannel(value);
    case kVersion:
      return ParseVersion(value, &feed->version);
    case kSequence:
      // The INT64_MAX bound keeps the cast below from changing the number.
      if (!ParseDecimal(value, INT64_MAX, &number) || number == 0) return false;
      feed->sequence = static_cast<int64_t>(number);
      return true;
    case kExpires:
      return ParseUtcTime(value, &feed->expires);
    case kInstallerUrl:
      // The address's form; whether it may be fetched is a refusal of its own.
      feed->installer_url = std::string(value);
      return ParseAddress(value, &address);
    case kInstallerSize:
      // The real ceiling here is ParseDecimal's nineteen digits, which lie below UINT64_MAX.
      if (!ParseDecimal(value, UINT64_MAX, &number) || number == 0) return false;
      feed->installer_size = number;
      return true;
    case kInstallerSha256:
      return ParseHex(value, feed->installer_sha256.data(), feed->installer_sha256.size());
    case kRolloutPercent:
      if (!ParseDecimal(value, 100, &number)) return false;
      feed->rollout_percent = static_cast<int>(number);
      return true;
    case kRolloutSalt:
      feed->rollout_salt = std::string(value);
      return ValidSalt(value);
    case kNotesUrl:
      feed->notes_url = std::string(value);
      return ParseAddress(value, &address);
  }
  return false;
}

}  // namespace

bool ParseHex(std::string_view text, uint8_t* out, size_t size) {
  // The exact length is required, so an odd or short text fails before anything is read. A bad
  // digit later on may leave `out` partly written.
  if (text.size() != size * 2) return false;
  for (size_t i = 0; i < size; ++i) {
    uint8_t byte = 0;
    for (size_t half = 0; half < 2; ++half) {
      const char c = text[i * 2 + half];
      uint8_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<uint8_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        // Upper case is refused, which leaves each byte one spelling. "a3" gives 10 << 4 | 3 =
        // 163.
        digit = static_cast<uint8_t>(c - 'a' + 10);
      } else {
        return false;
      }
      byte = static_cast<uint8_t>(byte << 4 | digit);
    }
    out[i] = byte;
  }
  return true;
}

std::string HexText(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0xf]);
  }
  return text;
}

KeyId KeyIdOf(const P256PublicKey& key) {
  const Sha256Digest digest =
      Sha256Of(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  KeyId id;
  // The id is the leading part of the key's SHA-256, as many bytes as KeyId holds.
  std::memcpy(id.data(), digest.data(), id.size());
  return id;
}

bool ParseUtcTime(std::string_view text, int64_t* out) {
  // YYYY-MM-DDTHH:MM:SSZ
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return false;
  }
  uint64_t year, month, day, hour, minute, second;
  // ParseDecimal takes digits only, so signs and blanks inside a part fail. A leap second, written
  // as 60, is refused too.
  if (!ParseDecimal(text.substr(0, 4), 9999, &year) ||
      !ParseDecimal(text.substr(5, 2), 12, &month) || !ParseDecimal(text.substr(8, 2), 31, &day) ||
      !ParseDecimal(text.substr(11, 2), 23, &hour) ||
      !ParseDecimal(text.substr(14, 2), 59, &minute) ||
      !ParseDecimal(text.substr(17, 2), 59, &second)) {
    return false;
  }
  static const unsigned kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 0 || day == 0) return false;
  // 2024-02-29 passes, while 2100-02-29 fails, since 2100 is divisible by 100 but not by 400.
  const unsigned month_days =
      kMonthDays[month - 1] + (month == 2 && LeapYear(static_cast<int64_t>(year)) ? 1 : 0);
  if (day > month_days) return false;
  *out = DaysFromCivil(static_cast<int64_t>(year), static_cast<unsigned>(month),
                       static_cast<unsigned>(day)) *
             86400 +
         static_cast<int64_t>(hour * 3600 + minute * 60 + second);
  return true;
}

std::string UtcTimeText(int64_t seconds) {
  // Rounds down for times before 1970, where plain division would round toward zero. For -1 this
  // gives day -1 and rest 86399, that is 1969-12-31T23:59:59Z.
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int64_t rest = seconds - days * 86400;
  // Civil date from days (Howard Hinnant's algorithm).
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  // Takes the leap days out first, so that dividing by 365 gives whole years.
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t year_base = static_cast<int64_t>(year_of_era) + era * 400;
  const unsigned day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Month counted from March, the inverse of the formula in DaysFromCivil. Day 306 gives mp 10,
  // day 1 and month 1, and the year then goes up by one because January belongs to the next civil
  // year.
  const unsigned mp = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = year_base + (month <= 2);
  char text[32];
  std::snprintf(text, sizeof(text), "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ",
                static_cast<long long>(year), month, day, static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return text;
}

Refusal ReadFeed(std::string_view bytes, const TrustedKeys& keys, Feed* out) {
  if (bytes.size() > kMaxFeedSize) return Refusal::kFeedTooLarge;
  // The size test must come first, because the tests after it index into the first line.
  if (bytes.size() < kFeedFirstLineSize || bytes.substr(0, kMagic.size()) != kMagic ||
      bytes[kMagic.size()] != ' ' || bytes[kMagic.size() + 1 + kKeyIdHexSize] != ' ' ||
      bytes[kFeedFirstLineSize - 1] != '\n') {
    return Refusal::kNoSignature;
  }
  KeyId key_id;
  P256Signature signature;
  if (!ParseHex(bytes.substr(kMagic.size() + 1, kKeyIdHexSize), key_id.data(), key_id.size()) ||
      !ParseHex(bytes.substr(kMagic.size() + 2 + kKeyIdHexSize, kSignatureHexSize),
                signature.data(), signature.size())) {
    return Refusal::kNoSignature;
  }
  const P256PublicKey* key = nullptr;
  for (const P256PublicKey* candidate : {&keys.current, &keys.backup}) {
    if (KeyIdOf(*candidate) == key_id) {
      key = candidate;
      break;
    }
  }
  // The id only selects a key and proves nothing; the signature check below does that.
  if (key == nullptr) return Refusal::kUnknownKey;
  const std::string_view body = bytes.substr(kFeedFirstLineSize);
  if (!VerifyP256Signature(*key, Sha256Of(body), signature)) return Refusal::kBadSignature;
  const Refusal parsed = ParseFeedBody(body, out);
  // Set after parsing, because ParseFeedBody replaces the whole of *out.
  if (parsed == Refusal::kNone) out->signed_by = key_id;
  return parsed;
}

Refusal ParseFeedBody(std::string_view body, Feed* out) {
  Feed feed;
  unsigned seen = 0;
  while (!body.empty()) {
    const size_t end = body.find('\n');
    // The last line needs its newline too, so a body cut off in mid-line is refused.
    if (end == std::string_view::npos) return Refusal::kMalformedFeed;
    const std::string_view line = body.substr(0, end);
    body.remove_prefix(end + 1);
    for (const char c : line) {
      const auto byte = static_cast<unsigned char>(c);
      // This includes the tab and the carriage return, so a feed with CRLF line ends is malformed.
      if (byte < 0x20 || byte == 0x7f) return Refusal::kMalformedFeed;
    }
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos || blank == 0) return Refusal::kMalformedFeed;
    const std::string_view name = line.substr(0, blank);
    // Only the first blank separates, so "product a b" has the value "a b".
    const std::string_view value = line.substr(blank + 1);
    // A name missing from the table is passed over without an error, so a feed may carry fields
    // this reader does not know.
    for (const FieldName& known : kFieldNames) {
      if (known.name != name) continue;
      // A repeated known field is refused, so that neither of two values silently wins.
      if ((seen & known.field) != 0 || !TakeValue(known.field, value, &feed)) {
        return Refusal::kMalformedFeed;
      }
      seen |= known.field;
    }
  }
  // An empty body skips the loop and is refused here.
  if ((seen & kRequired) != kRequired) return Refusal::kMalformedFeed;
  // A percentage needs its salt, or every machine would draw the same lot.
  if (((seen & kRolloutPercent) != 0) != ((seen & kRolloutSalt) != 0)) {
    return Refusal::kMalformedFeed;
  }
  *out = std::move(feed);
  return Refusal::kNone;
}

std::string FeedBodyText(const Feed& feed) {
  std::string text;
  const auto line = [&text](std::string_view name, std::string_view value) {
    text.append(name).append(" ").append(value).append("\n");
  };
  line("product", feed.product);
  line("channel", feed.channel);
  line("version", VersionText(feed.version));
  line("sequence", std::to_string(feed.sequence));
  line("expires", UtcTimeText(feed.expires));
  line("installer-url", feed.installer_url);
  line("installer-size", std::to_string(feed.installer_size));
  line("installer-sha256", HexText(feed.installer_sha256.data(), feed.installer_sha256.size()));
  // Tests for presence, not for the number, so a percentage of 0 is written as well.
  if (feed.rollout_percent) {
    line("rollout-percent", std::to_string(*feed.rollout_percent));
    line("rollout-salt", feed.rollout_salt);
  }
  if (!feed.notes_url.empty()) line("notes-url", feed.notes_url);
  return text;
}

}  // namespace quillet::update
