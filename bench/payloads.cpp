/*
 * Builds the messages and names the benchmarks work on, from fixed text and arithmetic alone, so
 * that every run and every library gets the same input. The request and reply builders share
 * RealisticOptions, and replies pass through Describe, which cuts the options down to what the
 * plugin reports. InitializeCoreReply must stay in step with the apps the core benchmark
 * registers, because that benchmark compares the plugin's reply with it byte for byte.
 */
#include "bench/payloads.h"

#include <cstdio>
#include <utility>

namespace quillet_bench {
namespace {

using firebase_core::PigeonFirebaseOptions;
using firebase_core::PigeonInitializeResponse;
using flutter::CustomEncodableValue;
using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

constexpr size_t kByteListSize = 1 << 20;

// What initializeApp and initializeCore say about an app: required fields
// and the two URLs, as the plugin describes apps.
PigeonInitializeResponse Describe(const std::string& app) {
  PigeonFirebaseOptions options = RealisticOptions("quillet-" + app);
  // RealisticOptions fills in every field it knows, so the one that descriptions leave out is
  // cleared again.
  options.set_tracking_id(std::nullopt);
  PigeonInitializeResponse response;
  response.set_name(app);
  response.set_options(std::move(options));
  return response;
}

}  // namespace

EncodableValue ByteListMessage() {
  std::vector<uint8_t> bytes(kByteListSize);
  // The bytes run 7, 138, 13 and so on, modulo 256. As 131 is odd, every block of 256 bytes holds
  // each value once.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
  return EncodableValue(std::move(bytes));
}

// The project name also goes into the database URL and the storage bucket, so a longer name
// lengthens three fields. The core benchmark dereferences the optional fields unchecked, so they
// must stay set.
PigeonFirebaseOptions RealisticOptions(const std::string& project) {
  PigeonFirebaseOptions options;
  options.set_api_key("AIzaSyD3x9Q-quillet-bench-key-0123456789");
  options.set_app_id("1:742094861301:android:3f1c5e7a9b2d4f60a8c1e3");
  options.set_messaging_sender_id("742094861301");
  options.set_project_id(project);
  options.set_database_url("https://" + project +
                           "-default-rtdb.europe-west1.firebasedatabase.app");
  options.set_storage_bucket(project + ".appspot.com");
  options.set_tracking_id("G-7QX2LBN4ZT");
  return options;
}

EncodableValue InitializeAppRequest() {
  return EncodableValue(
      EncodableList{EncodableValue("quillet-secondary"),
                    EncodableValue(CustomEncodableValue(RealisticOptions("quillet-demo-7c1f2")))});
}

EncodableValue InitializeAppReply(const std::string& app) {
  return EncodableValue(EncodableList{EncodableValue(CustomEncodableValue(Describe(app)))});
}

// The reply is a list with one element, which is itself the list of apps; for no apps that inner
// list is empty.
EncodableValue InitializeCoreReply(size_t app_count) {
  EncodableList apps;
  apps.reserve(app_count);
  for (size_t i = 0; i < app_count; ++i) {
    apps.emplace_back(CustomEncodableValue(Describe(BenchAppName(i))));
  }
  return EncodableValue(EncodableList{EncodableValue(std::move(apps))});
}

EncodableValue MixedMap(size_t entry_count) {
  EncodableMap map;
  for (size_t i = 0; i < entry_count; ++i) {
    char key[32];
    // Zero padding makes the keys' text order match their numeric order up to 999999.
    std::snprintf(key, sizeof(key), "entry-%06zu", i);
    const auto n = static_cast<int32_t>(i);
    EncodableValue value;
    // The last digit of the index picks the kind of value, so 10,000 entries hold 1,000 of each.
    switch (i % 10) {
      case 0:
        value = EncodableValue();
        break;
      case 1:
        // Alternates: true for 1, false for 11, true for 21.
        value = EncodableValue(i % 20 == 1);
        break;
      case 2:
        value = EncodableValue(n);
        break;
      case 3:
        // Shifted beyond the range of 32 bits: already the first, 3 << 33, is 25,769,803,776.
        value = EncodableValue(int64_t{n} << 33);
        break;
      case 4:
        value = EncodableValue(n * 0.25);
        break;
      case 5:
        value = EncodableValue(std::string("text value ") + key);
        break;
      case 6:
        // Sixteen copies of the index's low byte, so entry 266 holds tens.
        value = EncodableValue(std::vector<uint8_t>(16, static_cast<uint8_t>(n)));
        break;
      case 7:
        value = EncodableValue(std::vector<int32_t>{n, n + 1, n + 2, n + 3});
        break;
      case 8:
        value = EncodableValue(std::vector<double>{n * 0.5, n * 1.5});
        break;
      case 9:
        value = EncodableValue(EncodableList{
            EncodableValue(n), EncodableValue("nested"),
            EncodableValue(EncodableMap{{EncodableValue("k"), EncodableValue(true)}})});
        break;
    }
    map.emplace(EncodableValue(key), std::move(value));
  }
  return EncodableValue(std::move(map));
}

// Used both to fill the registry and to build the expected reply, so the two agree on names. The
// longest possible index has 20 digits, which still fits the buffer.
std::string BenchAppName(size_t index) {
  char name[32];
  std::snprintf(name, sizeof(name), "bench-app-%06zu", index);
  return name;
}

}  // namespace quillet_bench
