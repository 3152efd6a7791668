// The core plugin's channels in process: request bytes in, handler,
// component, reply bytes out; against the codec work of the same messages.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench/in_process_messenger.h"
#include "bench/payloads.h"
#include "bench/quiet_log_sink.h"
#include "client/standard_message_codec.h"
#include "firebase_app/app_registry.h"
#include "plugins/firebase_core/firebase_core_plugin.h"
#include "plugins/firebase_core/host_api.h"

namespace quillet_bench {
namespace {

using firebase_core::FirebaseCoreHostApi;
using firebase_core::PigeonInitializeResponse;
using flutter::CustomEncodableValue;
using flutter::EncodableList;
using flutter::EncodableValue;

const flutter::StandardMessageCodec& CoreCodec() { return FirebaseCoreHostApi::GetCodec(); }

// The name of the core interface's channel that ends in "." + `operation`.
const char* CoreChannel(std::string_view operation) {
  for (const auto& channel : FirebaseCoreHostApi::Channels()) {
    const std::string_view name = channel.name;
    if (name.size() > operation.size() &&
        name.substr(name.size() - operation.size()) == operation &&
        name[name.size() - operation.size() - 1] == '.') {
      return channel.name;
    }
  }
  std::abort();
}

// The registry the plugin works on, quiet and with no heartbeat: only the
// channel and registry work is measured. Never destroyed, like the process's.
firebase::AppRegistry& Registry() {
  static firebase::AppRegistry& registry =
      *new firebase::AppRegistry(QuietLogger(), firebase::AppRegistry::Heartbeats::kNotRecorded);
  return registry;
}

// The plugin registered on an in-process messenger, once per process.
InProcessRegistrar& Plugin() {
  static InProcessRegistrar registrar;
  static const bool registered = [] {
    firebase_core::FirebaseCorePlugin::RegisterWithRegistrar(&registrar, Registry());
    return true;
  }();
  static_cast<void>(registered);
  return registrar;
}

// Keeps exactly `count` bench apps in the registry.
void FillRegistry(size_t count) {
  static size_t filled = 0;
  for (; filled < count; ++filled) {
    const std::string name = BenchAppName(filled);
    firebase::AppOptions options;
    const firebase_core::PigeonFirebaseOptions source = RealisticOptions("quillet-" + name);
    options.api_key = source.api_key();
    options.app_id = source.app_id();
    options.messaging_sender_id = source.messaging_sender_id();
    options.project_id = source.project_id();
    options.database_url = *source.database_url();
    options.storage_bucket = *source.storage_bucket();
    options.tracking_id = *source.tracking_id();
    Registry().CreateApp(options, name.c_str());
  }
  for (; filled > count; --filled) Registry().DeleteApp(BenchAppName(filled - 1).c_str());
}

// initializeApp for an app that exists already: the usual request after a
// restart of the application's Dart side. The registry holds that app
// alone: the initializeCore runs, interleaved at random with this one, would
// otherwise leave up to 100,000 apps behind, and the figure would depend on
// the order of the runs.
void InitializeAppRoundTrip(benchmark::State& state) {
  Plugin();
  FillRegistry(0);
  const std::vector<uint8_t> request = *CoreCodec().EncodeMessage(InitializeAppRequest());
  // Named once, so that the messenger's own lookup text is not built per request.
  const std::string channel = CoreChannel("initializeApp");
  std::vector<uint8_t> reply;
  Plugin().channels().Deliver(channel, request, &reply);
  for (auto _ : state) {
    Plugin().channels().Deliver(channel, request, &reply);
    benchmark::DoNotOptimize(reply.data());
  }
  Registry().DeleteApp("quillet-secondary");
}

// The codec work of the round trip alone: the request decoded, the same
// reply encoded.
void InitializeAppCodecOnly(benchmark::State& state) {
  const std::vector<uint8_t> request = *CoreCodec().EncodeMessage(InitializeAppRequest());
  const EncodableValue reply = InitializeAppReply("quillet-secondary");
  for (auto _ : state) {
    auto decoded = CoreCodec().DecodeMessage(request);
    benchmark::DoNotOptimize(decoded.get());
    auto bytes = CoreCodec().EncodeMessage(reply);
    benchmark::DoNotOptimize(bytes->data());
  }
}

void InitializeCoreRoundTrip(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  Plugin();
  FillRegistry(count);
  const std::vector<uint8_t> request;  // no arguments: a null message
  const char* const channel = CoreChannel("initializeCore");
  std::vector<uint8_t> reply;
  for (auto _ : state) {
    Plugin().channels().Deliver(channel, request, &reply);
    benchmark::DoNotOptimize(reply.data());
  }
  if (reply != *CoreCodec().EncodeMessage(InitializeCoreReply(count))) {
    state.SkipWithError("the reply differs from the baseline's bytes");
  }
  state.counters["apps"] = static_cast<double>(count);
}

// The same descriptions built from plain records and encoded, with no
// registry, lock or channel in between.
void InitializeCoreWithoutComponent(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  const EncodableValue prototype = InitializeCoreReply(count);
  std::vector<PigeonInitializeResponse> records;
  for (const EncodableValue& app : std::get<EncodableList>(std::get<EncodableList>(prototype)[0])) {
    records.push_back(
        std::any_cast<PigeonInitializeResponse>(std::get<CustomEncodableValue>(app).value()));
  }
  for (auto _ : state) {
    EncodableList descriptions;
    descriptions.reserve(records.size());
    for (const PigeonInitializeResponse& record : records) {
      descriptions.emplace_back(CustomEncodableValue(record));
    }
    EncodableList reply;
    reply.emplace_back(std::move(descriptions));
    auto bytes = CoreCodec().EncodeMessage(EncodableValue(std::move(reply)));
    benchmark::DoNotOptimize(bytes->data());
  }
  state.counters["apps"] = static_cast<double>(count);
}

BENCHMARK(InitializeAppRoundTrip)->Name("roundtrip/initializeApp/ours");
BENCHMARK(InitializeAppCodecOnly)->Name("roundtrip/initializeApp/codec");
BENCHMARK(InitializeCoreRoundTrip)
    ->Name("initializeCore/ours")
    ->Arg(10)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(InitializeCoreWithoutComponent)
    ->Name("initializeCore/baseline")
    ->Arg(10)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillet_bench

BENCHMARK_MAIN();
