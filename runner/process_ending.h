// The process's one ending. Whatever ends the run (the user or the console
// closing the window, Windows ending the session, a launch that opened no
// window), the entry finishes the process's work here, once and in one
// order, well within the five seconds Windows gives a session's end.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "runner/update/agreed_update.h"

namespace quillet {

// How long the heartbeats may take to finish the recordings they began. One
// recording, its retries on a file held by another program included, takes
// well under a second. With the diagnostics' own bounded waits (the crash
// handler's preparation, a second at most; the log's lock and writer) and the
// engine's stop, the ending fits well inside the five seconds Windows gives
// a session's end.
inline constexpr uint64_t kHeartbeatFinishLimitMs = 1500;

// The steps of the ending, in their order. Replaceable so that tests can see
// what runs, and when.
struct EndingSteps {
  // Every heartbeat finishes the recording it began, within `limit_ms`;
  // false when one was still recording then.
  bool (*finish_heartbeats)(uint64_t limit_ms);
  // An update the application agreed to starts its install helper, which
  // waits for this process to be gone. Never at a session's end.
  void (*launch_agreed_update)(const AgreedUpdate& agreed);
  // Everything written so far reaches its file, pipe or console.
  void (*flush_output)();
  // The log's last line (with the exit code) and the rest of the diagnostics.
  void (*stop_diagnostics)(int exit_code);
  void (*uninitialize_com)();
  // A close of the console that waits for the end is let go.
  void (*notify_console)();
};

// The real steps.
const EndingSteps& SystemEndingSteps();

// The ending of one run, owned by the entry. Used on the main thread only,
// which is the one that initialised COM.
class ProcessEnding {
 public:
  explicit ProcessEnding(const EndingSteps& steps = SystemEndingSteps()) : steps_(steps) {}
  ProcessEnding(const ProcessEnding&) = delete;
  ProcessEnding& operator=(const ProcessEnding&) = delete;

  // COM was initialised with `result`: the ending balances it when it took.
  void ComInitialized(HRESULT result);

  // The update the updater's Close agreed to install, for Finish.
  void HandOver(std::optional<AgreedUpdate> agreed) { agreed_ = std::move(agreed); }
  // Whether the ending has run (Windows ended the session, say).
  bool Ended() const { return exit_code_.has_value(); }

  // Runs the ending with `exit_code` the first time: the heartbeats finish,
  // an agreed update starts its install, the output is flushed, the diagnostics stop, COM goes, and
  // a console waiting for the end is let go. Every later call runs nothing. The exit code the
  // ending ran with.
  int Finish(int exit_code);

  // Windows ends the session for `reason` (WM_ENDSESSION's lParam) and the
  // window is gone: logs why and finishes with exit code 0, installing
  // nothing: an install would race the log-off or shut-down. The window calls
  // it before it answers WM_ENDSESSION, because at log-off the process may be
  // ended as soon as the message is answered.
  void EndSession(LPARAM reason);

 private:
  const EndingSteps& steps_;
  int Run(int exit_code, bool session_ends);

  bool com_initialized_ = false;
  std::optional<int> exit_code_;
  std::optional<AgreedUpdate> agreed_;
};

// The log's line for a session's end for `reason`.
std::string SessionEndLine(LPARAM reason);

}  // namespace quillet
