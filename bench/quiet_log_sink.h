// A log sink that drops every message, so that benchmarks time the
// component's work rather than the console.
#pragma once

#include <string_view>

#include "firebase_app/logger.h"

namespace quillet_bench {

class QuietLogSink final : public firebase::LogSink {
 public:
  QuietLogSink() = default;
  QuietLogSink(const QuietLogSink&) = delete;
  QuietLogSink& operator=(const QuietLogSink&) = delete;

  void Write(firebase::LogLevel, std::string_view, std::string_view) override {}
  void AssertFailed() override {}

  // A logger that writes here, for the pieces a benchmark builds itself.
  const firebase::Logger& logger() const { return logger_; }

 private:
  const firebase::Logger logger_{*this};
};

// Quiets the component's process-wide logger for the rest of the run, for
// what a benchmark reaches through its free functions.
inline void QuietGlobalLog() {
  static QuietLogSink& sink = *new QuietLogSink();
  firebase::ConfigureGlobalLogger(sink);
}

}  // namespace quillet_bench
