// Test helper: collects the component's log output instead of writing it,
// for as long as it lives.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "logger.h"

namespace firebase::test {

class LogCapture final : public LogSink {
 public:
  LogCapture() { previous_ = SetLogSinkForTesting(this); }
  ~LogCapture() override { SetLogSinkForTesting(previous_); }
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
  LogSink* previous_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<std::string> debugger_texts_;
  int asserts_ = 0;
  bool missing_newline_ = false;
};

}  // namespace firebase::test
