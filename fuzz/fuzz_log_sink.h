// Takes the Firebase App component's log output away from standard output
// while a fuzz target runs: counts the messages per level, keeps the last
// few lines for failure reports, and treats an assert-level message (which
// only an internal fault may produce) as a broken contract.
#pragma once

#include <array>
#include <deque>
#include <string>
#include <string_view>

#include "firebase_app/logger.h"
#include "fuzz/fuzz_check.h"

namespace quillet_fuzz {

class FuzzLogSink final : public firebase::LogSink {
 public:
  // A logger that writes here, for the pieces a target builds or calls.
  const firebase::Logger& logger() const { return logger_; }

  void Write(firebase::LogLevel level, std::string_view message) override {
    ++counts_[static_cast<size_t>(level)];
    recent_.push_back(firebase::LogLevelPrefix(level) + std::string(message) + "\n");
    if (recent_.size() > 8) recent_.pop_front();
  }
  void AssertFailed() override {
    Fail(__FILE__, __LINE__, "no assert-level message", "last lines:\n" + Recent());
  }

  void Clear() {
    counts_.fill(0);
    recent_.clear();
  }
  int count(firebase::LogLevel level) const { return counts_[static_cast<size_t>(level)]; }
  std::string Recent() const {
    std::string text;
    for (const std::string& line : recent_) text += "    " + line;
    return text;
  }

 private:
  const firebase::Logger logger_{*this};
  std::array<int, static_cast<size_t>(firebase::kLogLevelAssert) + 1> counts_{};
  std::deque<std::string> recent_;
};

}  // namespace quillet_fuzz
