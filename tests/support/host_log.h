// The end-to-end tests' view of Quillet's log file in the test prefix:
// %LOCALAPPDATA%\Quillet\logs\quillet.log, and the lines of one process.
#pragma once

#include <windows.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/core_messages.h"
#include "tests/support/quillet_process.h"

namespace quillet_test {

inline std::filesystem::path QuilletFolder() { return core_messages::LocalAppData() / "Quillet"; }
inline std::filesystem::path LogPath() { return QuilletFolder() / "logs" / "quillet.log"; }

inline std::vector<std::string> LogLines() { return Lines(ReadFileBytes(LogPath().wstring())); }

// The log's lines of one process, without their time, process and thread:
// "LEVEL source: message".
inline std::vector<std::string> LinesOf(DWORD pid) {
  static const std::regex line(R"(\S+Z (\d+) (\d+ .*))");
  std::vector<std::string> found;
  for (const std::string& text : LogLines()) {
    std::smatch match;
    if (std::regex_match(text, match, line) && match[1] == std::to_string(pid)) {
      found.push_back(match[2].str().substr(match[2].str().find(' ') + 1));
    }
  }
  return found;
}

}  // namespace quillet_test
