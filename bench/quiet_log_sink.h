// A log sink that drops every message, so that benchmarks time the
// component's work rather than the console.
#pragma once

#include <string_view>

#include "logger.h"

namespace quillet_bench {

class QuietLogSink final : public firebase::LogSink {
 public:
  QuietLogSink() { firebase::SetLogSinkForTesting(this); }
  ~QuietLogSink() override { firebase::SetLogSinkForTesting(nullptr); }
  QuietLogSink(const QuietLogSink&) = delete;
  QuietLogSink& operator=(const QuietLogSink&) = delete;

  void Write(firebase::LogLevel, std::string_view, std::string_view) override {}
  void AssertFailed() override {}
};

}  // namespace quillet_bench
