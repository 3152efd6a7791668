// The Firebase App component's logger: leveled, printf-style messages written
// as whole lines to standard output and to the debugger.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

#include "system/log_file.h"

#define FIREBASE_LOG_FORMAT QUILLET_LOG_FORMAT

namespace firebase {

// The component's six levels are the log's own: one type from here to the
// file, where assert is FATAL.
using LogLevel = quillet::LogLevel;
inline constexpr LogLevel kLogLevelVerbose = LogLevel::kVerbose;
inline constexpr LogLevel kLogLevelDebug = LogLevel::kDebug;
inline constexpr LogLevel kLogLevelInfo = LogLevel::kInfo;
inline constexpr LogLevel kLogLevelWarning = LogLevel::kWarning;
inline constexpr LogLevel kLogLevelError = LogLevel::kError;
inline constexpr LogLevel kLogLevelAssert = LogLevel::kFatal;

// Messages below this level are dropped; nothing changes it.
inline constexpr LogLevel kLogThreshold = kLogLevelInfo;
// Longest formatted message, in characters, before the level prefix.
inline constexpr std::size_t kMaxLogMessageLength = 510;
// Longest text, prefix included, handed to the debugger.
inline constexpr std::size_t kMaxDebuggerTextLength = 1022;
// The process ends after an assert-level message under the default sink
// with quillet::kAbnormalExitCode (system/crash_handler.h).

const char* LogLevelPrefix(LogLevel level);

// The text handed to the debugger: prefix and message, cut to
// kMaxDebuggerTextLength characters together.
std::string DebuggerText(LogLevel level, std::string_view message);

// Where finished messages go; each sink puts them in its own form. Write and
// AssertFailed are called under the logger's lock, one message at a time.
class LogSink {
 public:
  virtual ~LogSink() = default;
  // `message` is formatted and cut to kMaxLogMessageLength characters; no
  // prefix, no newline.
  virtual void Write(LogLevel level, std::string_view message) = 0;
  // Called after an assert-level message has been written.
  virtual void AssertFailed() = 0;
};

// Formats messages and hands them to its sink, one at a time for the whole
// process; formats are always constants, outside text goes in as an argument.
// A piece of the component logs through the Logger it was given, so a test
// hands it one over a sink of its own.
class Logger {
 public:
  // Writes to StandardLogSink().
  Logger();
  // Writes to `sink`, which outlives the logger.
  explicit Logger(LogSink& sink);

  void LogDebug(const char* format, ...) const FIREBASE_LOG_FORMAT(2, 3);
  void LogInfo(const char* format, ...) const FIREBASE_LOG_FORMAT(2, 3);
  void LogWarning(const char* format, ...) const FIREBASE_LOG_FORMAT(2, 3);
  void LogError(const char* format, ...) const FIREBASE_LOG_FORMAT(2, 3);
  void LogAssert(const char* format, ...) const FIREBASE_LOG_FORMAT(2, 3);
  void Log(LogLevel level, const char* format, ...) const FIREBASE_LOG_FORMAT(3, 4);

  void LogV(LogLevel level, const char* format, va_list args) const FIREBASE_LOG_FORMAT(3, 0);

 private:
  LogSink* sink_;
};

// The product's output: standard output and the debugger, each given the
// level's prefix, the message and (standard output) a newline, and the
// host's log file; an assert-level message ends the process.
LogSink& StandardLogSink();

// The component's process-wide logger, for what is reached through its free
// functions (the process-wide registry, and the configuration file's forms
// without a logger): it writes to StandardLogSink().
const Logger& GlobalLogger();

}  // namespace firebase
