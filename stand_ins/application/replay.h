// Replay mode: sends the requests of a file one at a time and writes each
// reply, for black-box tests of the running program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stand_ins/embedding/app_host.h"

namespace quillet_app {

// One line of a request file: "<channel> <hex>", "sleep <ms>",
// "launches [<count>]", which first waits until that many later launches of
// the program came (by default none), then writes those received so far, or
// "listen": the application asks for later launches only there (the host
// keeps them until then) instead of before the first output line,
// "folders", which writes the working directories of the launches so far,
// "await <channel> <hex> <hex needle>", which sends the request again every
// 100 ms until its reply holds the needle's bytes (60 s at most) and writes
// the last reply as a request's line, or "crash <kind>" (crash.h), which
// ends the program.
struct ReplayStep {
  enum Kind { kRequest, kSleep, kLaunches, kListen, kFolders, kCrash, kAwait } kind = kRequest;
  std::string channel;  // the crash's kind for kCrash
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> needle;  // kAwait
  unsigned sleep_ms = 0;
  unsigned launch_count = 0;
};

// Nothing for blank lines and comments; an error text for a malformed line.
std::optional<ReplayStep> ParseReplayLine(std::string_view line, std::string* error);

std::string ToHex(const uint8_t* bytes, size_t size);
std::optional<std::vector<uint8_t>> FromHex(std::string_view hex);

// Runs the request file named by `request_path`, writing to `out_path` (or
// standard output when empty), then asks the window to close.
void RunReplay(const QuilletAppHost& host, const std::wstring& request_path,
               const std::wstring& out_path);

}  // namespace quillet_app
