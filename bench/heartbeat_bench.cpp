// What app creation and heartbeat recording cost the caller's thread, against
// the same calls doing nothing and against one heartbeat write. The store's
// folder is a fresh directory under the build tree, on a real disk.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "bench/quiet_log_sink.h"
#include "firebase_app/app_registry.h"
#include "firebase_app/date_provider.h"
#include "firebase_app/heartbeat_controller.h"
#include "firebase_app/heartbeat_store.h"
#include "firebase_app/logger.h"
#include "firebase_app/scheduler.h"

namespace quillet_bench {
namespace {

firebase::AppOptions CompleteOptions() {
  firebase::AppOptions options;
  options.api_key = "AIzaSyD3x9Q-quillet-bench-key-0123456789";
  options.app_id = "1:742094861301:android:3f1c5e7a9b2d4f60a8c1e3";
  options.project_id = "quillet-demo-7c1f2";
  return options;
}

// A new app each time: registry entry, heartbeat folder and file, worker
// start. Its recording runs on the worker and is not timed; removing the app
// (untimed) waits for it.
void CreateNewApp(benchmark::State& state) {
  QuietLogSink quiet;
  firebase::AppRegistry registry(quiet.logger(), firebase::AppRegistry::Heartbeats::kRecorded);
  const firebase::AppOptions options = CompleteOptions();
  static int next_app = 0;
  for (auto _ : state) {
    const std::string name = "new-app-" + std::to_string(next_app++);
    const auto start = std::chrono::steady_clock::now();
    auto app = registry.CreateApp(options, name.c_str());
    const auto stop = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(app.get());
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    app.reset();
    registry.DeleteApp(name.c_str());
  }
}

// The same call through the same layers for a name that exists: it finds
// the app and returns it.
void CreateExistingApp(benchmark::State& state) {
  QuietLogSink quiet;
  firebase::AppRegistry registry(quiet.logger(), firebase::AppRegistry::Heartbeats::kRecorded);
  const firebase::AppOptions options = CompleteOptions();
  const auto kept = registry.CreateApp(options, "existing-app");
  for (auto _ : state) {
    auto app = registry.CreateApp(options, "existing-app");
    benchmark::DoNotOptimize(app.get());
  }
}

// RecordHeartbeat once today's heartbeat is stored: what every later call
// costs its caller.
void RecordHeartbeat(benchmark::State& state) {
  QuietLogSink quiet;
  firebase::heartbeat::DateProviderImpl date_provider;
  firebase::heartbeat::HeartbeatController controller("zz.quillet.record-heartbeat", quiet.logger(),
                                                      date_provider, firebase::GetUserAgent);
  controller.RecordHeartbeat();
  controller.WaitForRecordings();
  for (auto _ : state) controller.RecordHeartbeat();
  controller.WaitForRecordings();
}

// An empty function through the same scheduling layers.
void ScheduleEmptyTask(benchmark::State& state) {
  firebase::Scheduler scheduler;
  for (auto _ : state) scheduler.Schedule([] {});
}

// One heartbeat write: a year-old store with a month of dates replaced.
void WriteHeartbeatStore(benchmark::State& state) {
  QuietLogSink quiet;
  const firebase::heartbeat::HeartbeatStore store("zz.quillet.write-store", quiet.logger());
  firebase::heartbeat::HeartbeatRecord record;
  for (int day = 1; day <= 30; ++day) {
    const std::string date = "2024-06-" + std::string(day < 10 ? "0" : "") + std::to_string(day);
    firebase::heartbeat::AddHeartbeat("fire-cpp/12.0.0 flutter-fire-core/3.14.0", date, &record);
  }
  for (auto _ : state) {
    if (!store.WriteStore(record)) state.SkipWithError("write failed");
  }
}

// A fixed count: left to itself, the library runs as many iterations as make
// half a second of the timed call (thousands), and each also waits for its
// untimed recording, a written and flushed file, which made this one figure
// take many minutes. The count changes how many samples there are, not what
// each one measures.
constexpr benchmark::IterationCount kNewAppIterations = 300;

BENCHMARK(CreateNewApp)
    ->Name("heartbeat/CreateApp_new/ours")
    ->UseManualTime()
    ->Iterations(kNewAppIterations)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(CreateExistingApp)->Name("heartbeat/CreateApp_new/baseline");
BENCHMARK(RecordHeartbeat)->Name("heartbeat/RecordHeartbeat/ours");
BENCHMARK(ScheduleEmptyTask)->Name("heartbeat/RecordHeartbeat/baseline");
BENCHMARK(WriteHeartbeatStore)->Name("heartbeat/WriteStore")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillet_bench

// The store's folder: a fresh one under the working directory, removed after.
int main(int argc, char** argv) {
  const std::filesystem::path data_home =
      std::filesystem::absolute("heartbeat-bench-data-" + std::to_string(::getpid()));
  std::filesystem::create_directories(data_home);
  ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(data_home, ignored);
  return 0;
}
