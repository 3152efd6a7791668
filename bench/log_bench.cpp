// What one log line costs the thread that writes it, against a plain
// fprintf of the same text to a file, flushed per line or buffered. The log's writer thread does
// the disk work; it is given time to catch up outside the measured part, so the queue never fills
// and no line is dropped.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "system/log_file.h"

namespace quillet_bench {
namespace {

// A typical line of the component.
constexpr char kMessage[] =
    "Unable to load Firebase app options ([google-services-desktop.json, google-services.json] "
    "are missing or malformed)";
constexpr int kCatchUpEvery = 1000;

std::filesystem::path Folder(const char* name) {
  return std::filesystem::absolute(std::string(name) + "-" + std::to_string(::getpid()));
}

void LogLine(benchmark::State& state) {
  const std::filesystem::path folder = Folder("log-bench");
  quillet::LogFileOptions options;
  options.folder = quillet::Utf8ToNative(folder.u8string());
  options.queue_lines = 2 * kCatchUpEvery;
  options.rotate_bytes = 64 << 20;
  auto log = quillet::LogFile::Open(options);
  int count = 0;
  for (auto _ : state) {
    log->Write(quillet::LogLevel::kError, "firebase_app", kMessage);
    if (++count % kCatchUpEvery == 0) {
      state.PauseTiming();
      log->Flush(60000);
      state.ResumeTiming();
    }
  }
  log->Flush(60000);
  if (log->dropped_lines() != 0) state.SkipWithError("lines were dropped");
  log.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// Flushed after each line, as the component's standard output is, or left
// to the stream's buffer.
void PlainFprintf(benchmark::State& state, bool flush) {
  const std::filesystem::path folder = Folder("fprintf-bench");
  std::filesystem::create_directories(folder);
  FILE* file = std::fopen((folder / "plain.log").c_str(), "ab");
  for (auto _ : state) {
    std::fprintf(file, "%s\n", kMessage);
    if (flush) std::fflush(file);
  }
  std::fclose(file);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

BENCHMARK(LogLine)->Name("log/line/ours");
BENCHMARK_CAPTURE(PlainFprintf, flushed, true)->Name("log/line/fprintf");
BENCHMARK_CAPTURE(PlainFprintf, buffered, false)->Name("log/line/fprintf_buffered");

}  // namespace
}  // namespace quillet_bench

BENCHMARK_MAIN();
