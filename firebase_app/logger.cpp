#include "firebase_app/logger.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "system/debugger_output.h"
#include "system/log_file.h"

namespace firebase {
namespace {

quillet::LogLevel HostLogLevel(LogLevel level) {
  switch (level) {
    case kLogLevelVerbose:
    case kLogLevelDebug:
      return quillet::LogLevel::kDebug;
    case kLogLevelInfo:
      return quillet::LogLevel::kInfo;
    case kLogLevelWarning:
      return quillet::LogLevel::kWarning;
    case kLogLevelError:
      return quillet::LogLevel::kError;
    case kLogLevelAssert:
      return quillet::LogLevel::kFatal;
  }
  return quillet::LogLevel::kInfo;
}

class DefaultLogSink final : public LogSink {
 public:
  // Standard output and the debugger get exactly what they always did; the
  // host's log file gets the message with a level of its own.
  void Write(LogLevel level, std::string_view line, std::string_view debugger_text) override {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    quillet::WriteToDebugger(std::string(debugger_text).c_str());
    std::string_view message = line;
    message.remove_prefix(std::string_view(LogLevelPrefix(level)).size());
    if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
    quillet::HostLog(HostLogLevel(level), "firebase_app", message);
  }
  // Only internal faults reach assert level; nothing can go on safely after
  // one. _Exit rather than abort: abort may open a message box in a GUI
  // process and so never end it.
  void AssertFailed() override {
    quillet::StopHostLog();
    std::_Exit(kAssertExitCode);
  }
};

// Formatting and writing share one lock for every logger of the process, so
// that lines from different threads never interleave.
std::mutex& OutputMutex() {
  // Deliberately never destroyed: heartbeat workers may still log while the
  // process runs its exit handlers.
  static std::mutex& mutex = *new std::mutex();
  return mutex;
}

}  // namespace

const char* LogLevelPrefix(LogLevel level) {
  switch (level) {
    case kLogLevelVerbose:
      return "VERBOSE: ";
    case kLogLevelDebug:
      return "DEBUG: ";
    case kLogLevelInfo:
      return "INFO: ";
    case kLogLevelWarning:
      return "WARNING: ";
    case kLogLevelError:
      return "ERROR: ";
    case kLogLevelAssert:
      return "ASSERT: ";
  }
  return "";
}

std::string DebuggerText(LogLevel level, std::string_view message) {
  std::string text = LogLevelPrefix(level);
  text.append(message);
  if (text.size() > kMaxDebuggerTextLength) text.resize(kMaxDebuggerTextLength);
  return text;
}

Logger::Logger() : Logger(StandardLogSink()) {}

Logger::Logger(LogSink& sink) : sink_(&sink) {}

void Logger::LogV(LogLevel level, const char* format, va_list args) const {
  if (level < kLogThreshold) return;
  std::lock_guard<std::mutex> lock(OutputMutex());
  char message[kMaxLogMessageLength + 1];
  if (std::vsnprintf(message, sizeof(message), format, args) < 0) message[0] = '\0';
  std::string line = LogLevelPrefix(level);
  line.append(message).push_back('\n');
  sink_->Write(level, line, DebuggerText(level, message));
  if (level == kLogLevelAssert) sink_->AssertFailed();
}

void Logger::Log(LogLevel level, const char* format, ...) const {
  va_list args;
  va_start(args, format);
  LogV(level, format, args);
  va_end(args);
}

#define FIREBASE_LOGGER_LEVEL_FUNCTION(name, level)  \
  void Logger::name(const char* format, ...) const { \
    va_list args;                                    \
    va_start(args, format);                          \
    LogV(level, format, args);                       \
    va_end(args);                                    \
  }

FIREBASE_LOGGER_LEVEL_FUNCTION(LogDebug, kLogLevelDebug)
FIREBASE_LOGGER_LEVEL_FUNCTION(LogInfo, kLogLevelInfo)
FIREBASE_LOGGER_LEVEL_FUNCTION(LogWarning, kLogLevelWarning)
FIREBASE_LOGGER_LEVEL_FUNCTION(LogError, kLogLevelError)
FIREBASE_LOGGER_LEVEL_FUNCTION(LogAssert, kLogLevelAssert)

#undef FIREBASE_LOGGER_LEVEL_FUNCTION

LogSink& StandardLogSink() {
  // Never destroyed, like the lock: loggers may outlive static destruction.
  static DefaultLogSink& sink = *new DefaultLogSink();
  return sink;
}

const Logger& GlobalLogger() {
  static const Logger& logger = *new Logger(StandardLogSink());
  return logger;
}

}  // namespace firebase
