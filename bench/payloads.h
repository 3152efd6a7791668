// The messages the codec benchmarks encode and decode: the same logical
// values for every codec under comparison.
#pragma once

#include <cstddef>
#include <string>

#include "client/encodable_value.h"
#include "plugins/firebase_core/messages.h"

namespace quillet_bench {

// 1 MiB of bytes as one uint8 list.
flutter::EncodableValue ByteListMessage();

// The options a real application sends: every required field and the URLs
// set, the other optional positions absent.
firebase_core::PigeonFirebaseOptions RealisticOptions(const std::string& project);

// An initializeApp request: [app name, options record].
flutter::EncodableValue InitializeAppRequest();

// The reply that describes `app`, as initializeApp sends it.
flutter::EncodableValue InitializeAppReply(const std::string& app);

// An initializeCore reply: [[response record x app_count]].
flutter::EncodableValue InitializeCoreReply(size_t app_count);

// A map of `entry_count` text keys to values of every standard type in turn.
flutter::EncodableValue MixedMap(size_t entry_count);

// The name of app `index` of a registry filled for a benchmark.
std::string BenchAppName(size_t index);

}  // namespace quillet_bench
