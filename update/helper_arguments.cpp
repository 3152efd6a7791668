/*
 * Writes the install helper's arguments as one command line and reads the split arguments back
 * into the same value. Encoding quotes each piece so that Windows' own splitting restores it.
 * Decoding works from a table of names, takes them in any order and stops at the first error, so a
 * caller gets either a complete value or one error code. Both directions share the name constants
 * below, which keeps them in step.
 */
#include "update/helper_arguments.h"

#include <limits>

#include "update/feed.h"
#include "update/version_number.h"

namespace quillet::update {

namespace {

constexpr char kWait[] = "--wait";
constexpr char kInstaller[] = "--installer";
constexpr char kSha256[] = "--sha256";
constexpr char kVersion[] = "--version";
constexpr char kLog[] = "--log";
constexpr char kOutcome[] = "--outcome";
constexpr char kRestart[] = "--restart";
constexpr char kPublisher[] = "--publisher";

// One argument as CommandLineToArgvW reads it back: bare when nothing in it
// splits or escapes; otherwise in quotes, where backslashes are literal
// except in a run that ends at a quote (an embedded one, or the closing
// one), which is doubled, and an embedded quote is escaped.
void AppendQuoted(std::string_view text, std::string* line) {
  if (!line->empty()) line->push_back(' ');
  // Empty text takes the quoted path and comes out as "", since a bare empty argument would vanish
  // from the line.
  if (!text.empty() && text.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    line->append(text);
    return;
  }
  line->push_back('"');
  // Backslashes are counted, not written, until the next character shows whether they stand before
  // a quote.
  size_t backslashes = 0;
  for (const char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Doubles the run and adds one backslash for the quote itself: a\"b, with one backslash, is
      // written with three before the quote.
      line->append(backslashes * 2 + 1, '\\');
    } else {
      line->append(backslashes, '\\');
    }
    backslashes = 0;
    line->push_back(c);
  }
  // A run at the end stands before the closing quote, so it is doubled too: a text ending in one
  // backslash ends in two, and the quote still closes.
  line->append(backslashes * 2, '\\');
  line->push_back('"');
}

// Takes plain digits alone, with no sign or blank, and leaves `out` untouched on failure. Meant
// for unsigned types, whose maximum minus a digit cannot wrap.
template <typename Number>
bool ParseDigits(std::string_view text, Number* out) {
  if (text.empty()) return false;
  Number value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const Number digit = static_cast<Number>(c - '0');
    // Tests before multiplying, so nothing overflows. For 32 bits and value 429496729, a next
    // digit 5 passes and gives 4294967295; a 6 lowers the bound to 429496728 and is refused.
    if (value > (std::numeric_limits<Number>::max() - digit) / 10) return false;
    value = static_cast<Number>(value * 10 + digit);
  }
  *out = value;
  return true;
}

}  // namespace

// Covers every field; a new one must be added here, or two values differing in it would compare
// equal.
bool HelperArguments::operator==(const HelperArguments& other) const {
  return pid == other.pid && creation_time == other.creation_time && installer == other.installer &&
         sha256 == other.sha256 && version == other.version && log == other.log &&
         outcome == other.outcome && restart == other.restart && publisher == other.publisher;
}

std::string EncodeHelperArguments(const HelperArguments& arguments) {
  std::string line;
  AppendQuoted(kWait, &line);
  AppendQuoted(std::to_string(arguments.pid), &line);
  AppendQuoted(std::to_string(arguments.creation_time), &line);
  AppendQuoted(kInstaller, &line);
  AppendQuoted(arguments.installer, &line);
  AppendQuoted(kSha256, &line);
  AppendQuoted(HexText(arguments.sha256.data(), arguments.sha256.size()), &line);
  AppendQuoted(kVersion, &line);
  AppendQuoted(arguments.version, &line);
  AppendQuoted(kLog, &line);
  AppendQuoted(arguments.log, &line);
  AppendQuoted(kOutcome, &line);
  AppendQuoted(arguments.outcome, &line);
  if (arguments.restart) {
    AppendQuoted(kRestart, &line);
    AppendQuoted(*arguments.restart, &line);
  }
  // An empty publisher is left out with its name, because the decoder refuses an empty value.
  if (!arguments.publisher.empty()) {
    AppendQuoted(kPublisher, &line);
    AppendQuoted(arguments.publisher, &line);
  }
  return line;
}

const char* HelperArgumentsErrorName(HelperArgumentsError error) {
  switch (error) {
    case HelperArgumentsError::kNone:
      return "none";
    case HelperArgumentsError::kUnknownName:
      return "unknown-name";
    case HelperArgumentsError::kRepeatedName:
      return "repeated-name";
    case HelperArgumentsError::kMissingValue:
      return "missing-value";
    case HelperArgumentsError::kEmptyValue:
      return "empty-value";
    case HelperArgumentsError::kMissingRequired:
      return "missing-required";
    case HelperArgumentsError::kBadNumber:
      return "bad-number";
    case HelperArgumentsError::kBadDigest:
      return "bad-digest";
    case HelperArgumentsError::kBadVersion:
      return "bad-version";
  }
  return "unknown";
}

// Walks the list name by name, each step consuming the name and its values. A value is not
// compared with the names, so "--log --outcome" takes "--outcome" as the log's path.
DecodedHelperArguments DecodeHelperArguments(const std::vector<std::string>& arguments) {
  const auto refuse = [](HelperArgumentsError error) {
    return DecodedHelperArguments{std::nullopt, error};
  };
  struct Slot {
    const char* name;
    size_t values;
    bool required;
    bool seen;
  };
  // Name, number of values, whether it is required, and whether it was seen. --wait takes two
  // values, the process id and its creation time.
  Slot slots[] = {
      {kWait, 2, true, false},     {kInstaller, 1, true, false},  {kSha256, 1, true, false},
      {kVersion, 1, true, false},  {kLog, 1, true, false},        {kOutcome, 1, true, false},
      {kRestart, 1, false, false}, {kPublisher, 1, false, false},
  };
  HelperArguments out;
  for (size_t i = 0; i < arguments.size();) {
    Slot* slot = nullptr;
    for (Slot& candidate : slots) {
      if (arguments[i] == candidate.name) slot = &candidate;
    }
    if (slot == nullptr) return refuse(HelperArgumentsError::kUnknownName);
    if (slot->seen) return refuse(HelperArgumentsError::kRepeatedName);
    slot->seen = true;
    // `i` is below the size here, so the subtraction cannot wrap. It comes before any value is
    // read, which keeps the indexing below in range.
    if (arguments.size() - i - 1 < slot->values) return refuse(HelperArgumentsError::kMissingValue);
    const std::string& value = arguments[i + 1];
    for (size_t v = 1; v <= slot->values; ++v) {
      if (arguments[i + v].empty()) return refuse(HelperArgumentsError::kEmptyValue);
    }
    const std::string_view name = slot->name;
    if (name == kWait) {
      if (!ParseDigits(value, &out.pid) || !ParseDigits(arguments[i + 2], &out.creation_time)) {
        return refuse(HelperArgumentsError::kBadNumber);
      }
    } else if (name == kSha256) {
      if (!ParseHex(value, out.sha256.data(), out.sha256.size())) {
        return refuse(HelperArgumentsError::kBadDigest);
      }
    } else if (name == kVersion) {
      // Parsed for its form alone; the text is kept as it was given.
      VersionNumber version;
      if (!ParseVersion(value, &version)) return refuse(HelperArgumentsError::kBadVersion);
      out.version = value;
    } else if (name == kInstaller) {
      out.installer = value;
    } else if (name == kLog) {
      out.log = value;
    } else if (name == kOutcome) {
      out.outcome = value;
    } else if (name == kRestart) {
      out.restart = value;
    } else {
      // The last name left is --publisher. A name added to the table needs its own branch above,
      // or its value would land here.
      out.publisher = value;
    }
    i += 1 + slot->values;
  }
  // Absence can be told once the whole list is read, since the order of names is free.
  for (const Slot& slot : slots) {
    if (slot.required && !slot.seen) return refuse(HelperArgumentsError::kMissingRequired);
  }
  return {std::move(out), HelperArgumentsError::kNone};
}

}  // namespace quillet::update
