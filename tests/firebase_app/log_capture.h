// Test helper: collects the log output of the pieces given its logger()
// instead of writing it.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "firebase_app/logger.h"

namespace firebase::test {

class LogCapture final : public LogSink {
 public:
  LogCapture() = default;
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Each message as standard output shows it, without its newline, and as
  // the debugger gets it.
  void Write(LogLevel level, std::string_view message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(LogLevelPrefix(level) + std::string(message));
    debugger_texts_.push_back(DebuggerText(level, message));
  }
  // A logger that writes here, for the pieces under test.
  const Logger& logger() const { return logger_; }

  void AssertFailed() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++asserts_;
  }

  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  std::vector<std::string> debugger_texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return debugger_texts_;
  }
  int asserts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return asserts_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
    debugger_texts_.clear();
    asserts_ = 0;
  }

 private:
  const Logger logger_{*this};
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<std::string> debugger_texts_;
  int asserts_ = 0;
};

}  // namespace firebase::test
