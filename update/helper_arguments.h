// The install helper's command line as one value: what Quillet hands the
// helper as it ends (which process to wait for, the installer and its
// digest, where to write the log and the outcome, whom to start again, whose
// signature the installer must carry), the text Quillet puts on the
// command line, and the helper's reading of it back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/crypto.h"

namespace quillet::update {

// Paths and texts in UTF-8.
struct HelperArguments {
  uint32_t pid = 0;            // the Quillet to wait for...
  uint64_t creation_time = 0;  // ...and its creation time, so a reused id is never waited for
  std::string installer;       // the checked .msi
  Sha256Digest sha256{};       // its digest, checked again through the held file
  std::string version;         // dotted numbers, for the outcome file
  std::string log;             // msiexec's verbose log
  std::string outcome;         // where the outcome is written
  std::optional<std::string> restart;  // the Quillet.exe to start afterwards, if any
  std::string publisher;  // the installer's signer must be this one; empty: the digest alone

  bool operator==(const HelperArguments& other) const;
  bool operator!=(const HelperArguments& other) const { return !(*this == other); }
};

// The arguments' part of the helper's command line (the program's own name
// goes before it):
//   --wait <pid> <creation time> --installer <msi> --sha256 <hex>
//   --version <version> --log <log> --outcome <file> [--restart <exe>]
//   [--publisher <name>]
// Each argument is quoted where it must be, by the rules CommandLineToArgvW
// undoes (a run of backslashes doubled before a quote, an embedded quote
// escaped), so that every text comes back as it was given. Texts must hold
// no NUL, which no Windows path or name does.
std::string EncodeHelperArguments(const HelperArguments& arguments);

// Why a command line was not taken.
enum class HelperArgumentsError {
  kNone,
  kUnknownName,      // an argument that is no name of the list above
  kRepeatedName,     // a name given twice
  kMissingValue,     // a name at the end, without its value (or values)
  kEmptyValue,       // a value that is empty
  kMissingRequired,  // one of --wait, --installer, --sha256, --version, --log, --outcome absent
  kBadNumber,        // a pid or time that is not all digits, or too large
  kBadDigest,        // a digest that is not 64 lowercase hex digits
  kBadVersion,       // a version that is not four dotted numbers
};

// The error's name, for a log line.
const char* HelperArgumentsErrorName(HelperArgumentsError error);

struct DecodedHelperArguments {
  std::optional<HelperArguments> arguments;  // present exactly when error is kNone
  HelperArgumentsError error = HelperArgumentsError::kNone;
};

// Reads the arguments (the program's own name excluded), each a UTF-8 text.
DecodedHelperArguments DecodeHelperArguments(const std::vector<std::string>& arguments);

}  // namespace quillet::update
