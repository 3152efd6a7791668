// The Firebase App component's logger: leveled, printf-style messages written
// as whole lines to standard output and to the debugger.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

#include "log_file.h"

#define FIREBASE_LOG_FORMAT QUILLET_LOG_FORMAT

namespace firebase {

enum LogLevel {
  kLogLevelVerbose,
  kLogLevelDebug,
  kLogLevelInfo,
  kLogLevelWarning,
  kLogLevelError,
  kLogLevelAssert,
};

// Every Logger writes to the same process-wide output; formats are always
// constants, outside text goes in as an argument.
class Logger {
 public:
  void LogDebug(const char* format, ...) const FIREBASE_LOG_FORMAT(2, 3);
  void LogInfo(const char* format, ...) const FIREBASE_LOG_FORMAT(2, 3);
  void LogWarning(const char* format, ...) const FIREBASE_LOG_FORMAT(2, 3);
  void LogError(const char* format, ...) const FIREBASE_LOG_FORMAT(2, 3);
  void LogAssert(const char* format, ...) const FIREBASE_LOG_FORMAT(2, 3);
  void Log(LogLevel level, const char* format, ...) const FIREBASE_LOG_FORMAT(3, 4);

  void LogV(LogLevel level, const char* format, va_list args) const FIREBASE_LOG_FORMAT(3, 0);
};

// The component's logger.
const Logger& GlobalLogger();

// Messages below this level are dropped; nothing changes it.
inline constexpr LogLevel kLogThreshold = kLogLevelInfo;
// Longest formatted message, in characters, before the level prefix.
inline constexpr std::size_t kMaxLogMessageLength = 510;
// Longest text, prefix included, handed to the debugger.
inline constexpr std::size_t kMaxDebuggerTextLength = 1022;
// Exit code of the process after an assert-level message under the default
// sink: the C runtime's own code for abnormal termination, distinct from the
// host's exit codes 0 and 1.
inline constexpr int kAssertExitCode = 3;

const char* LogLevelPrefix(LogLevel level);

// The text handed to the debugger: prefix and message, cut to
// kMaxDebuggerTextLength characters together.
std::string DebuggerText(LogLevel level, std::string_view message);

// Where finished messages go. Write and AssertFailed are called under the
// logger's lock, one message at a time.
class LogSink {
 public:
  virtual ~LogSink() = default;
  // `line` is prefix + message + "\n" (standard output); `debugger_text` is
  // what the debugger receives.
  virtual void Write(LogLevel level, std::string_view line, std::string_view debugger_text) = 0;
  // Called after an assert-level message has been written.
  virtual void AssertFailed() = 0;
};

// Test seam: routes messages to `sink` instead of standard output and the
// debugger (and replaces ending the process on assert). nullptr restores the
// default. Returns the sink in place before.
LogSink* SetLogSinkForTesting(LogSink* sink);

}  // namespace firebase
