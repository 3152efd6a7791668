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

  void Write(LogLevel, std::string_view line, std::string_view debugger_text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Lines are kept without their newline; a missing one shows up as a mismatch.
    std::string_view text = line;
    if (!text.empty() && text.back() == '\n')
      text.remove_suffix(1);
    else
      missing_newline_ = true;
    lines_.emplace_back(text);
    debugger_texts_.emplace_back(debugger_text);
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
  bool missing_newline() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return missing_newline_;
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
  bool missing_newline_ = false;
};

}  // namespace firebase::test
