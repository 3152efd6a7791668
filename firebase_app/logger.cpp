#include "firebase_app/logger.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "system/crash_handler.h"
#include "system/debugger_output.h"
#include "system/log_file.h"

namespace firebase {
namespace {

class DefaultLogSink final : public LogSink {
 public:
  void Write(LogLevel level, std::string_view message) override {
    // One write, so that nothing else written to standard output lands
    // inside the line.
    std::string line = LogLevelPrefix(level);
    line.append(message).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    quillet::WriteToDebugger(DebuggerText(level, message).c_str());
    quillet::HostLog(level, "firebase_app", message);
  }
  // Only internal faults reach assert level; nothing can go on safely after
  // one. _Exit rather than abort: abort may open a message box in a GUI
  // process and so never end it.
  void AssertFailed() override {
    quillet::StopHostLog();
    std::_Exit(quillet::kAbnormalExitCode);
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
    case LogLevel::kVerbose:
      return "VERBOSE: ";
    case LogLevel::kDebug:
      return "DEBUG: ";
    case LogLevel::kInfo:
      return "INFO: ";
    case LogLevel::kWarning:
      return "WARNING: ";
    case LogLevel::kError:
      return "ERROR: ";
    case LogLevel::kFatal:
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
  const size_t length = quillet::FormatLogMessage(message, sizeof(message), format, args);
  sink_->Write(level, std::string_view(message, length));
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
