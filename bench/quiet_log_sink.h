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

  void Write(firebase::LogLevel, std::string_view) override {}
  void AssertFailed() override {}

  // A logger that writes here, for the pieces a benchmark builds itself.
  const firebase::Logger& logger() const { return logger_; }

 private:
  const firebase::Logger logger_{*this};
};

// A quiet logger for the whole run, for benchmarks that share one registry.
inline const firebase::Logger& QuietLogger() {
  static QuietLogSink& sink = *new QuietLogSink();
  return sink.logger();
}

}  // namespace quillet_bench
