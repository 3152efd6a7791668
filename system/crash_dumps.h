// The crash dumps' names and which of them to keep: the portable part of
// crash capture (crash_handler.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

// What a dump's exception stream says for failures that are not processor
// exceptions. An access violation and the like keep the system's own code.
inline constexpr uint32_t kCrashCodeAbort = 0x40000015;             // the C runtime's abort
inline constexpr uint32_t kCrashCodeInvalidParameter = 0xC0000417;  // the C runtime's own
inline constexpr uint32_t kCrashCodeTerminate = 0xE0510001;         // std::terminate
inline constexpr uint32_t kCrashCodePureCall = 0xE0510002;          // a pure virtual call
// The type of the dump's user stream that holds the version text (UTF-8).
inline constexpr uint32_t kCrashVersionStreamType = 0x51550001;
// Dumps kept: the newest ones, the rest removed at the next start.
inline constexpr size_t kKeptCrashDumps = 5;
// Added to a dump's name while it is written; renamed away once it is
// complete, so a dump that a killed process left half-written is never taken
// for a crash's.
inline constexpr char kCrashDumpPartialSuffix[] = ".partial";

// "Quillet-<version>-<yyyymmddThhmmssZ>-<pid>.dmp" into `out` (at most
// `capacity` characters, no terminator); no allocation. Characters a file
// name cannot hold become '_'. Returns the length, 0 if it does not fit.
size_t FormatCrashDumpName(char* out, size_t capacity, std::string_view version, const std::tm& utc,
                           uint32_t process_id);

// Whether `name` is a dump of ours, complete or partial.
bool IsCrashDumpName(std::string_view name);

struct CrashDumpFile {
  std::string name;
  uint64_t written = 0;  // last write time, any monotonic unit
};

struct CrashDumpReview {
  std::vector<std::string> to_remove;  // beyond the newest `kept`
  std::string to_report;               // the newest complete one, unless already reported
};

// What to do with the dumps of a folder at start-up, given the name of the
// dump last reported. Partial dumps count among those kept and are never
// reported.
CrashDumpReview ReviewCrashDumps(std::vector<CrashDumpFile> dumps, size_t kept,
                                 std::string_view last_reported);

}  // namespace quillet
