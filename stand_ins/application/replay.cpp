/*
 * Turns a text file of directives into channel requests and writes the results as lines of hex.
 * The file is read whole and parsed twice: first to learn whether it holds a "listen", which
 * decides how the LaunchLog starts, then line by line to run it. Steps run strictly in order on
 * the calling thread, while launches gather in the log. When the lines are done or the engine is
 * stopping, the window is asked to close.
 */
#include "stand_ins/application/replay.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "client/standard_message_codec.h"
#include "stand_ins/application/app_channel.h"
#include "stand_ins/application/crash.h"
#include "stand_ins/application/launches.h"

namespace quillet_app {
namespace {

constexpr unsigned kReplyTimeoutMs = 5000;
constexpr unsigned kLaunchWaitMs = 60000;
constexpr unsigned kAwaitMs = 60000;
constexpr unsigned kAwaitPauseMs = 100;

// Closes a FILE* we opened ourselves; standard output stays open.
struct OutputFile {
  // Starts as standard output, so an empty path needs no handling of its own.
  FILE* file = stdout;
  ~OutputFile() {
    if (file && file != stdout) std::fclose(file);
  }
  void Line(const std::string& text) {
    std::fputs(text.c_str(), file);
    std::fputc('\n', file);
    std::fflush(file);  // a test reads what came so far even if the process dies
  }
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string ArgsLine(const QuilletAppHost& host) {
  std::string line = "args";
  for (int i = 0; i < host.argc; ++i) {
    // A null argument counts as empty, and an empty one is written as "-", so each argument stays
    // one word of the line: "a" and "" give "args 61 -".
    const char* argument = host.argv[i] ? host.argv[i] : "";
    line += ' ';
    line +=
        *argument ? ToHex(reinterpret_cast<const uint8_t*>(argument), std::strlen(argument)) : "-";
  }
  return line;
}

// A decimal number up to 600000; empty text is 0.
std::optional<unsigned> Number(std::string_view text) {
  unsigned number = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || number > 600000) return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  return number;
}

}  // namespace

// Two lower-case digits a byte, high half first: 0x1f gives "1f". No bytes give an empty text, so
// callers that need a visible mark write "-" themselves.
std::string ToHex(const uint8_t* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0xf];
  }
  return hex;
}

// An empty text is valid and gives an empty list, which is how a request without a body is
// written. An odd length or a character that is no hex digit gives nothing.
std::optional<std::vector<uint8_t>> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return bytes;
}

// A null result has two meanings, told apart by `error`: untouched for a blank line or comment,
// set for a malformed one. The caller must therefore pass in an empty string.
std::optional<ReplayStep> ParseReplayLine(std::string_view line, std::string* error) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  if (line.empty() || line.front() == '#') return std::nullopt;
  // Splits at the first blank only: "await ch 00 01" gives the head "await" and the rest "ch 00
  // 01".
  const size_t blank = line.find(' ');
  const std::string_view head = line.substr(0, blank);
  const std::string_view rest = blank == std::string_view::npos ? "" : line.substr(blank + 1);
  ReplayStep step;
  // The word counts as a directive only when it stands alone; "listen 00" falls through and
  // becomes a request on a channel named "listen".
  if (head == "listen" && rest.empty()) {
    step.kind = ReplayStep::kListen;
    return step;
  }
  if (head == "folders" && rest.empty()) {
    step.kind = ReplayStep::kFolders;
    return step;
  }
  if (head == "crash") {
    if (!IsCrashKind(rest)) {
      *error = "bad crash line";
      return std::nullopt;
    }
    step.kind = ReplayStep::kCrash;
    step.channel = std::string(rest);
    return step;
  }
  if (head == "sleep" || head == "launches") {
    const bool sleep = head == "sleep";
    step.kind = sleep ? ReplayStep::kSleep : ReplayStep::kLaunches;
    const std::optional<unsigned> number = Number(rest);
    // Number reads an empty text as 0, which suits "launches" without a count; a sleep has to name
    // its time.
    if (!number || (sleep && rest.empty())) {
      *error = sleep ? "bad sleep line" : "bad launches line";
      return std::nullopt;
    }
    (sleep ? step.sleep_ms : step.launch_count) = *number;
    return step;
  }
  if (head == "await") {
    // For "ch 00 01" the blanks are at 2 and 5, so the request is the two characters from 3 and
    // the needle starts at 6. Without a second blank both stay unset and the line is refused.
    const size_t first = rest.find(' ');
    const size_t second = first == std::string_view::npos ? first : rest.find(' ', first + 1);
    std::optional<std::vector<uint8_t>> request =
        second == std::string_view::npos ? std::nullopt
                                         : FromHex(rest.substr(first + 1, second - first - 1));
    std::optional<std::vector<uint8_t>> needle =
        second == std::string_view::npos ? std::nullopt : FromHex(rest.substr(second + 1));
    // A `first` of 0 means an empty channel name. An empty request is allowed, but an empty needle
    // is not: it would match the first reply that has any bytes.
    if (first == 0 || !request || !needle || needle->empty()) {
      *error = "bad await line";
      return std::nullopt;
    }
    step.kind = ReplayStep::kAwait;
    step.channel = std::string(rest.substr(0, first));
    step.bytes = std::move(*request);
    step.needle = std::move(*needle);
    return step;
  }
  // Whatever is no directive is a request, with the head as channel and `kind` left at its
  // default. A line that starts with a blank has an empty head and is refused.
  std::optional<std::vector<uint8_t>> bytes = FromHex(rest);
  if (head.empty() || !bytes) {
    *error = "bad request line";
    return std::nullopt;
  }
  step.channel = std::string(head);
  step.bytes = std::move(*bytes);
  return step;
}

void RunReplay(const QuilletAppHost& host, const std::wstring& request_path,
               const std::wstring& out_path) {
  std::vector<std::string> lines;
  {
    // A file that cannot be opened yields no lines, so the run writes the argument line and goes
    // on to close the window.
    std::ifstream requests(request_path.c_str(), std::ios::binary);
    for (std::string line; std::getline(requests, line);) lines.push_back(line);
  }
  // The log needs this answer when it is constructed, before any line runs. Errors are ignored
  // here because the second pass reports them.
  const bool listens_late = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    std::string ignored;
    const std::optional<ReplayStep> step = ParseReplayLine(line, &ignored);
    return step && step->kind == ReplayStep::kListen;
  });
  // Listening before the first output line, so a test that saw that line
  // knows that no launch handed over from then on is missed.
  const LaunchLog launches(host, nullptr, !listens_late);
  OutputFile out;
  if (!out_path.empty()) {
    out.file = _wfopen(out_path.c_str(), L"wb");
    // Falls back to standard output, so Line and the destructor find a usable file.
    if (out.file == nullptr) out.file = stdout;
  }
  out.Line(ArgsLine(host));

  for (const std::string& line : lines) {
    if (Stopping(host)) break;
    std::string error;
    std::optional<ReplayStep> step = ParseReplayLine(line, &error);
    if (!step) {
      // A malformed line is reported and the run continues: "sleep x" gives "# bad sleep line:
      // sleep x". Blank lines and comments leave `error` empty and write nothing.
      if (!error.empty()) out.Line("# " + error + ": " + line);
      continue;
    }
    if (step->kind == ReplayStep::kCrash) {
      Crash(host, step->channel);
      continue;
    }
    if (step->kind == ReplayStep::kSleep) {
      Pause(host, step->sleep_ms);
      continue;
    }
    if (step->kind == ReplayStep::kFolders) {
      const std::vector<uint8_t> encoded = launches.EncodedFolders();
      out.Line("folders " + ToHex(encoded.data(), encoded.size()));
      continue;
    }
    if (step->kind == ReplayStep::kLaunches) {
      // The wait may end with too few launches, and the line then holds those that came.
      launches.WaitFor(step->launch_count, kLaunchWaitMs);
      const std::vector<uint8_t> encoded = launches.Encoded();
      out.Line("launches " + ToHex(encoded.data(), encoded.size()));
      continue;
    }
    const bool listen = step->kind == ReplayStep::kListen;
    // Gives the reply's output line a channel name, since a "listen" line carries none.
    if (listen) step->channel = "quillet.instance";
    Reply reply =
        listen ? launches.Listen() : Request(host, step->channel, step->bytes, kReplyTimeoutMs);
    // Only an await enters this loop. std::search returns the end when the needle is absent, as it
    // is in an empty or missing reply, and the request is then sent again. At 100 ms a round up to
    // 60000, that makes at most 600 repeats after the first request; the last reply is written
    // whether or not it matched.
    for (unsigned waited = 0;
         step->kind == ReplayStep::kAwait && waited < kAwaitMs && !Stopping(host) &&
         std::search(reply.bytes.begin(), reply.bytes.end(), step->needle.begin(),
                     step->needle.end()) == reply.bytes.end();
         waited += kAwaitPauseMs) {
      Pause(host, kAwaitPauseMs);
      reply = Request(host, step->channel, step->bytes, kReplyTimeoutMs);
    }
    // Keeps no reply, an empty reply and one with bytes apart: "ch timeout", "ch -" and "ch 00".
    if (!reply.arrived) {
      out.Line(step->channel + " timeout");
    } else if (reply.bytes.empty()) {
      out.Line(step->channel + " -");
    } else {
      out.Line(step->channel + " " + ToHex(reply.bytes.data(), reply.bytes.size()));
    }
  }

  using flutter::EncodableList;
  using flutter::EncodableValue;
  // Reached after an early stop too. The reply is ignored, and the log and the output file are
  // still open while it is awaited.
  auto close = flutter::StandardMessageCodec::GetInstance().EncodeMessage(
      EncodableValue(EncodableList{EncodableValue("close")}));
  Request(host, "quillet.window", *close, kReplyTimeoutMs);
}

}  // namespace quillet_app
