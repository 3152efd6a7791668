// ParseConfig against FlatBuffers' own JSON parser on the same schema and
// text, called directly: the difference is ParseConfig's own work (buffer
// check, option mapping, warnings).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/quiet_log_sink.h"
#include "firebase_app/config_parser.h"
#include "flatbuffers/idl.h"
#include "google_services_schema.h"

namespace quillet_bench {
namespace {

// One client entry in the console's format, with the keys the schema skips.
std::string ClientJson(int index) {
  char text[1024];
  std::snprintf(text, sizeof(text), R"({
      "client_info": {
        "mobilesdk_app_id": "1:742094861301:android:%016x",
        "android_client_info": { "package_name": "zz.quillet.flavor%d" }
      },
      "oauth_client": [
        { "client_id": "742094861301-%08x.apps.googleusercontent.com", "client_type": 3 },
        { "client_id": "742094861301-%08x.apps.googleusercontent.com", "client_type": 1,
          "android_info": { "package_name": "zz.quillet.flavor%d",
                            "certificate_hash": "3b8f21c09a7d4e6f5a1b2c3d4e5f60718293a4b5" } }
      ],
      "api_key": [ { "current_key": "AIzaSyD3x9Q-quillet-bench-key-%08x" } ],
      "services": {
        "analytics_service": { "status": 2, "analytics_property": { "tracking_id": "G-7QX2LBN4ZT" } },
        "appinvite_service": { "status": 1, "other_platform_oauth_client": [] },
        "ads_service": { "status": 2 }
      }
    })",
                index * 7919, index, index * 31, index * 37, index, index * 131);
  return text;
}

// A configuration file of at least `size` bytes (one client entry more at
// most): the project, then client entries.
std::string ConfigJson(size_t size) {
  std::string json = R"({
  "project_info": {
    "project_number": "742094861301",
    "firebase_url": "https://quillet-demo-7c1f2-default-rtdb.europe-west1.firebasedatabase.app",
    "project_id": "quillet-demo-7c1f2",
    "storage_bucket": "quillet-demo-7c1f2.appspot.com"
  },
  "client": [)";
  const std::string tail = "\n  ],\n  \"configuration_version\": \"1\"\n}\n";
  for (int i = 0; json.size() + tail.size() < size; ++i) json += (i ? "," : "") + ClientJson(i);
  return json + tail;
}

void ParseConfigOurs(benchmark::State& state, size_t size) {
  const std::string json = ConfigJson(size);
  for (auto _ : state) {
    firebase::AppOptions options;
    if (!firebase::ParseConfig(json.c_str(), &options, QuietLogger()))
      state.SkipWithError("did not parse");
    benchmark::DoNotOptimize(options.app_id.data());
  }
  state.counters["bytes"] = static_cast<double>(json.size());
}

// The parser set up as ParseConfig sets it up, with nothing after the parse.
void ParseConfigFlatBuffers(benchmark::State& state, size_t size) {
  const std::string json = ConfigJson(size);
  for (auto _ : state) {
    flatbuffers::IDLOptions options;
    options.skip_unexpected_fields_in_json = true;
    flatbuffers::Parser parser(options);
    if (!parser.Parse(firebase::kGoogleServicesSchema) || !parser.Parse(json.c_str())) {
      state.SkipWithError("did not parse");
    }
    benchmark::DoNotOptimize(parser.builder_.GetBufferPointer());
  }
  state.counters["bytes"] = static_cast<double>(json.size());
}

// A usual file with two clients, and a large one that stays under the
// reader's limit of 512,000 bytes.
constexpr size_t kSmallFile = 2000;
constexpr size_t kLargeFile = 500000;

BENCHMARK_CAPTURE(ParseConfigOurs, small, kSmallFile)->Name("config/2KB/ours");
BENCHMARK_CAPTURE(ParseConfigFlatBuffers, small, kSmallFile)->Name("config/2KB/flatbuffers");
BENCHMARK_CAPTURE(ParseConfigOurs, large, kLargeFile)
    ->Name("config/500KB/ours")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ParseConfigFlatBuffers, large, kLargeFile)
    ->Name("config/500KB/flatbuffers")
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillet_bench

BENCHMARK_MAIN();
