// The channel handlers of the core plugin fed raw request bytes through a
// messenger of the test's own. An input is a run of requests: a selector byte
// (the channel at byte % their number, in the order of the product's channel
// tables), a two-byte little-endian length, then that many message bytes (cut
// at the end of the input). The apps of one input are
// removed before the next, so each input starts from an empty registry.
// Contracts, per request:
//  - decoding it with the channel's codec asks for no more memory than the
//    bound allows;
//  - a request that the channel's codec cannot decode is answered with zero
//    bytes; every other request is answered once, before the handler returns;
//  - a reply decodes with the channel's codec to a one-element list or to the
//    error form [text, "Error", null];
//  - a malformed request gets the error text of the first check it fails, in
//    the order the channels check their arguments, and a well-formed one
//    succeeds with a result of the channel's kind;
//  - initializeApp returns the existing app of the name (cut at a NUL), or
//    creates it from the request completed by the working folder's
//    configuration file, or refuses when the API key stays empty; the
//    description never carries position 8 or the reserved positions, and
//    initializeCore lists the apps in ascending byte order of name with the
//    default app last.
#include <algorithm>
#include <any>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "client/binary_messenger.h"
#include "client/standard_message_codec.h"
#include "firebase_app/app.h"
#include "firebase_app/app_registry.h"
#include "fuzz/decode_within_bound.h"
#include "fuzz/encodable_compare.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_log_sink.h"
#include "plugins/firebase_core/firebase_core_plugin.h"
#include "plugins/firebase_core/host_api.h"
#include "plugins/firebase_core/messages.h"
#include "tests/support/core_channel_names.h"

namespace {

using firebase_core::PigeonFirebaseOptions;
using firebase_core::PigeonInitializeResponse;
using flutter::CustomEncodableValue;
using flutter::EncodableList;
using flutter::EncodableValue;
using quillet_fuzz::Describe;
using quillet_fuzz::Hex;

constexpr size_t kMaxRequests = 16;
constexpr char kError[] = "Error";
constexpr char kBadVariantAccess[] = "bad variant access";
constexpr char kInvalidVectorSubscript[] = "invalid vector subscript";
constexpr char kBadAnyCast[] = "Bad any_cast";
constexpr char kAppNameNull[] = "app_name_arg unexpectedly null.";
constexpr char kRequestNull[] = "initialize_app_request_arg unexpectedly null.";
constexpr char kEnabledNull[] = "enabled_arg unexpectedly null.";

enum class Kind { kInitializeApp, kInitializeCore, kOptionsFromResource, kFlag, kDelete };

// A channel of the product's tables and what the fuzzer expects of it.
struct Channel {
  const char* name;
  Kind kind;
  bool extended_codec;
};

// What each channel is, by its name spelled independently of the product: a
// channel the fuzzer does not know, or a name the product misspells, stops
// the run.
Kind KindOf(const char* name) {
  static const std::map<std::string, Kind> kinds = {
      {core_messages::kInitializeApp, Kind::kInitializeApp},
      {core_messages::kInitializeCore, Kind::kInitializeCore},
      {core_messages::kOptionsFromResource, Kind::kOptionsFromResource},
      {core_messages::kSetDataCollection, Kind::kFlag},
      {core_messages::kSetResourceManagement, Kind::kFlag},
      {core_messages::kDelete, Kind::kDelete},
  };
  const auto found = kinds.find(name);
  FUZZ_CHECK(found != kinds.end(), std::string("unknown channel ") + name);
  return found->second;
}

// The product's channels, in the order of its tables.
const std::vector<Channel>& Channels() {
  static const std::vector<Channel> channels = [] {
    std::vector<Channel> all;
    for (const auto& row : firebase_core::FirebaseCoreHostApi::Channels()) {
      all.push_back({row.name, KindOf(row.name), true});
    }
    for (const auto& row : firebase_core::FirebaseAppHostApi::Channels()) {
      all.push_back({row.name, KindOf(row.name), false});
    }
    return all;
  }();
  return channels;
}

const flutter::StandardMessageCodec& CodecOf(const Channel& channel) {
  return channel.extended_codec ? firebase_core::FirebaseCoreHostApi::GetCodec()
                                : firebase_core::FirebaseAppHostApi::GetCodec();
}

class FakeMessenger final : public flutter::BinaryMessenger {
 public:
  void Send(const std::string&, const uint8_t*, size_t, flutter::BinaryReply) const override {}
  void SetMessageHandler(const std::string& channel,
                         flutter::BinaryMessageHandler handler) override {
    if (handler) {
      handlers_[channel] = std::move(handler);
    } else {
      handlers_.erase(channel);
    }
  }
  const flutter::BinaryMessageHandler* Handler(const std::string& channel) const {
    auto it = handlers_.find(channel);
    return it == handlers_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, flutter::BinaryMessageHandler> handlers_;
};

class FakeRegistrar {
 public:
  flutter::BinaryMessenger* messenger() { return &messenger_; }
  void AddPlugin(std::unique_ptr<flutter::Plugin> plugin) { plugins_.push_back(std::move(plugin)); }
  const FakeMessenger& fake_messenger() const { return messenger_; }

 private:
  FakeMessenger messenger_;
  std::vector<std::unique_ptr<flutter::Plugin>> plugins_;
};

FakeRegistrar& Registrar() {
  static FakeRegistrar* const registrar = new FakeRegistrar();
  return *registrar;
}

std::filesystem::path WorkingFolder() {
  return std::filesystem::temp_directory_path() /
         ("quillet-channels-fuzz-" + std::to_string(::getpid()));
}

void RemoveWorkingFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(WorkingFolder(), ignored);
}

quillet_fuzz::FuzzLogSink& Sink() {
  static quillet_fuzz::FuzzLogSink* const sink = new quillet_fuzz::FuzzLogSink();
  return *sink;
}

// The plugin's apps, logging to Sink() and recording no heartbeat; like the
// plugin, it lives until the process ends.
firebase::AppRegistry& Registry() {
  static firebase::AppRegistry* const registry =
      new firebase::AppRegistry(Sink().logger(), firebase::AppRegistry::Heartbeats::kNotRecorded);
  return *registry;
}

template <typename T>
const T* Holding(const EncodableValue& value) {
  const auto* custom = std::get_if<CustomEncodableValue>(&value);
  return custom ? std::any_cast<T>(&custom->value()) : nullptr;
}

std::string DescribeRecord(const CustomEncodableValue& custom) {
  if (const auto* options = std::any_cast<PigeonFirebaseOptions>(&custom.value())) {
    return "options" + Describe(EncodableValue(options->ToEncodableList()));
  }
  if (const auto* response = std::any_cast<PigeonInitializeResponse>(&custom.value())) {
    return "response" + Describe(EncodableValue(response->ToEncodableList()));
  }
  return "custom?";
}

// The error text of the first argument check that `request` fails, or
// nothing when it passes them all.
std::optional<std::string> ExpectedCheckError(Kind kind, const EncodableValue& request) {
  if (kind == Kind::kInitializeCore || kind == Kind::kOptionsFromResource) return std::nullopt;
  const auto* args = std::get_if<EncodableList>(&request);
  if (args == nullptr) return kBadVariantAccess;
  if (args->empty()) return kInvalidVectorSubscript;
  if ((*args)[0].IsNull()) return kAppNameNull;
  if (!std::holds_alternative<std::string>((*args)[0])) return kBadVariantAccess;
  if (kind == Kind::kDelete) return std::nullopt;
  if (args->size() < 2) return kInvalidVectorSubscript;
  const EncodableValue& second = (*args)[1];
  if (kind == Kind::kFlag) {
    if (second.IsNull()) return kEnabledNull;
    if (!std::holds_alternative<bool>(second)) return kBadVariantAccess;
    return std::nullopt;
  }
  if (second.IsNull()) return kRequestNull;
  if (!std::holds_alternative<CustomEncodableValue>(second)) return kBadVariantAccess;
  if (Holding<PigeonFirebaseOptions>(second) == nullptr) return kBadAnyCast;
  return std::nullopt;
}

// A description as the plugin makes it: the optional positions other than
// 5 and 6 absent, no flag, no values, and 5 and 6 never present but empty.
void CheckDescription(const PigeonInitializeResponse& response, const std::string& context) {
  const PigeonFirebaseOptions& o = response.options();
  const bool only_5_and_6 = !o.reserved_option_4() && !o.reserved_option_7() && !o.tracking_id() &&
                            !o.reserved_option_9() && !o.reserved_option_10() &&
                            !o.reserved_option_11() && !o.reserved_option_12() &&
                            !o.reserved_option_13();
  FUZZ_CHECK(only_5_and_6 && (!o.database_url() || !o.database_url()->empty()) &&
                 (!o.storage_bucket() || !o.storage_bucket()->empty()) && !response.app_flag() &&
                 response.app_values().empty(),
             context + ": description " +
                 Describe(EncodableValue(response.ToEncodableList()), DescribeRecord));
}

// initializeCore's order: ascending bytes of the name, the default app last.
bool ListedInOrder(const std::string& a, const std::string& b) {
  const bool a_default = a == firebase::kDefaultAppName;
  const bool b_default = b == firebase::kDefaultAppName;
  if (a_default || b_default) return !a_default && b_default;
  return a < b;
}

// The configuration file of the working folder: complete but for its empty
// API key, so an app without an API key is refused and the others complete.
constexpr char kConfigAppId[] = "1:1234:android:fuzz";
constexpr char kConfigProjectId[] = "fuzz-project";
constexpr char kConfigText[] = R"json({
  "project_info": {"project_number": "1234", "project_id": "fuzz-project",
                   "firebase_url": "https://fuzz.example", "storage_bucket": "fuzz.bucket"},
  "client": [{"client_info": {"mobilesdk_app_id": "1:1234:android:fuzz",
                              "android_client_info": {"package_name": "zz.fuzz"}},
              "api_key": [{"current_key": ""}]}]
})json";

std::string CText(const std::string& text) { return std::string(text.c_str()); }
std::string CText(const std::optional<std::string>& text) {
  return text ? CText(*text) : std::string();
}

// The options an app created from `request` holds.
firebase::AppOptions CreatedOptions(const PigeonFirebaseOptions& request) {
  firebase::AppOptions options;
  options.api_key = CText(request.api_key());
  options.app_id = CText(request.app_id());
  options.messaging_sender_id = CText(request.messaging_sender_id());
  options.project_id = CText(request.project_id());
  options.database_url = CText(request.database_url());
  options.storage_bucket = CText(request.storage_bucket());
  options.tracking_id = CText(request.tracking_id());
  if (options.app_id.empty()) options.app_id = kConfigAppId;
  if (options.project_id.empty()) options.project_id = kConfigProjectId;
  return options;
}

bool SameOptions(const firebase::AppOptions& a, const firebase::AppOptions& b) {
  return a.package_name == b.package_name && a.api_key == b.api_key && a.app_id == b.app_id &&
         a.database_url == b.database_url && a.tracking_id == b.tracking_id &&
         a.messaging_sender_id == b.messaging_sender_id && a.storage_bucket == b.storage_bucket &&
         a.project_id == b.project_id;
}

// The description of an app with `options`: positions 0 to 3, and 5 and 6
// only when not empty.
bool Describes(const PigeonInitializeResponse& response, const firebase::AppOptions& options) {
  const PigeonFirebaseOptions& o = response.options();
  auto unless_empty = [](const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
  };
  return o.api_key() == options.api_key && o.app_id() == options.app_id &&
         o.messaging_sender_id() == options.messaging_sender_id &&
         o.project_id() == options.project_id &&
         o.database_url() == unless_empty(options.database_url) &&
         o.storage_bucket() == unless_empty(options.storage_bucket);
}

std::string DescribeOptions(const firebase::AppOptions& o) {
  return "api_key=" + Hex(o.api_key, 32) + " app_id=" + Hex(o.app_id, 32) +
         " sender=" + Hex(o.messaging_sender_id, 32) + " project=" + Hex(o.project_id, 32) +
         " db=" + Hex(o.database_url, 32) + " bucket=" + Hex(o.storage_bucket, 32) +
         " tracking=" + Hex(o.tracking_id, 32);
}

// What a well-formed initializeApp must do: the existing app of that name
// unchanged; else a refusal when no API key was sent (the file has none);
// else a new app with the request's options completed from the file.
void CheckInitializeApp(const EncodableList& args, const EncodableList& reply,
                        const std::shared_ptr<firebase::App>& existing,
                        const std::string& context) {
  const std::string name = CText(std::get<std::string>(args[0]));
  const PigeonFirebaseOptions& request = *Holding<PigeonFirebaseOptions>(args[1]);
  const std::shared_ptr<firebase::App> app = Registry().FindApp(name.c_str());
  if (!existing && CText(request.api_key()).empty()) {
    FUZZ_CHECK(reply.size() == 3 && !app, context + ": an app without an API key, reply " +
                                              Describe(EncodableValue(reply), DescribeRecord));
    return;
  }
  FUZZ_CHECK(reply.size() == 1 && app && (!existing || app == existing),
             context + ": reply " + Describe(EncodableValue(reply), DescribeRecord));
  const auto* response = Holding<PigeonInitializeResponse>(reply[0]);
  FUZZ_CHECK(
      response != nullptr && response->name() == name,
      context + ": result " + Describe(reply[0], DescribeRecord) + ", name sent " + Hex(name));
  CheckDescription(*response, context);
  if (!existing) {
    const firebase::AppOptions expected = CreatedOptions(request);
    FUZZ_CHECK(SameOptions(app->options(), expected),
               context + ": app holds " + DescribeOptions(app->options()) + "\n  expected " +
                   DescribeOptions(expected));
  }
  FUZZ_CHECK(Describes(*response, app->options()),
             context + ": " + Describe(reply[0], DescribeRecord) + " for an app with " +
                 DescribeOptions(app->options()));
}

void CheckSuccess(Kind kind, const EncodableValue& result, const std::string& context) {
  switch (kind) {
    case Kind::kInitializeApp:
      break;  // CheckInitializeApp
    case Kind::kInitializeCore: {
      const auto* list = std::get_if<EncodableList>(&result);
      FUZZ_CHECK(list != nullptr, context + ": result " + Describe(result, DescribeRecord));
      const std::string* previous = nullptr;
      for (const EncodableValue& element : *list) {
        const auto* response = Holding<PigeonInitializeResponse>(element);
        FUZZ_CHECK(response != nullptr, context + ": element " + Describe(element, DescribeRecord));
        CheckDescription(*response, context);
        FUZZ_CHECK(previous == nullptr || ListedInOrder(*previous, response->name()),
                   context + ": " + Hex(*previous) + " listed before " + Hex(response->name()));
        previous = &response->name();
      }
      break;
    }
    case Kind::kOptionsFromResource: {
      const auto* options = Holding<PigeonFirebaseOptions>(result);
      FUZZ_CHECK(options != nullptr && options->app_id() == kConfigAppId &&
                     options->project_id() == kConfigProjectId && options->api_key().empty(),
                 context + ": result " + Describe(result, DescribeRecord));
      break;
    }
    case Kind::kFlag:
    case Kind::kDelete:
      FUZZ_CHECK(result.IsNull(), context + ": result " + Describe(result, DescribeRecord));
      break;
  }
}

void Exchange(const Channel& channel, const uint8_t* message, size_t size) {
  const std::string context = std::string(channel.name) + " request " + Hex(message, size);
  const flutter::BinaryMessageHandler* handler = Registrar().fake_messenger().Handler(channel.name);
  FUZZ_CHECK(handler != nullptr, context + ": no handler installed");

  const auto& codec = CodecOf(channel);
  const auto request = quillet_fuzz::DecodeWithinBound(
      codec, message, size,
      channel.extended_codec ? decode_memory_bound::kCoreBytesPerMessageByte
                             : decode_memory_bound::kStandardBytesPerMessageByte);
  const std::optional<std::string> check_error =
      request ? ExpectedCheckError(channel.kind, *request) : std::nullopt;
  // The app a well-formed initializeApp names, as it was before the request.
  std::shared_ptr<firebase::App> existing;
  if (request && !check_error && channel.kind == Kind::kInitializeApp) {
    existing =
        Registry().FindApp(std::get<std::string>(std::get<EncodableList>(*request)[0]).c_str());
  }

  int replies = 0;
  std::vector<uint8_t> reply;
  (*handler)(message, size, [&replies, &reply](const uint8_t* bytes, size_t length) {
    ++replies;
    reply.assign(bytes, bytes + length);
  });

  if (!request) {
    FUZZ_CHECK(replies == 1 && reply.empty(), context + ": undecodable, answered " +
                                                  std::to_string(replies) + " times, last with " +
                                                  Hex(reply.data(), reply.size()));
    return;
  }
  FUZZ_CHECK(replies == 1, context + ": answered " + std::to_string(replies) + " times");
  const auto decoded = codec.DecodeMessage(reply);
  FUZZ_CHECK(decoded != nullptr,
             context + ": reply " + Hex(reply.data(), reply.size()) + " does not decode");
  const auto* list = std::get_if<EncodableList>(decoded.get());
  FUZZ_CHECK(list != nullptr && (list->size() == 1 || list->size() == 3),
             context + ": reply " + Describe(*decoded, DescribeRecord));
  if (list->size() == 3) {
    const auto* text = std::get_if<std::string>(&(*list)[0]);
    const auto* message_text = std::get_if<std::string>(&(*list)[1]);
    FUZZ_CHECK(text != nullptr && !text->empty() && message_text != nullptr &&
                   *message_text == kError && (*list)[2].IsNull(),
               context + ": error reply " + Describe(*decoded, DescribeRecord));
    if (check_error) {
      FUZZ_CHECK(*text == *check_error,
                 context + ": error " + Hex(*text) + ", expected " + Hex(*check_error));
      return;
    }
  } else {
    FUZZ_CHECK(!check_error,
               context + ": succeeded, expected the error " + check_error.value_or(""));
  }
  if (channel.kind == Kind::kInitializeApp) {
    CheckInitializeApp(std::get<EncodableList>(*request), *list, existing, context);
    return;
  }
  FUZZ_CHECK(list->size() == 1, context + ": error " + Describe(*decoded, DescribeRecord));
  CheckSuccess(channel.kind, (*list)[0], context);
}

void RemoveAllApps() {
  for (const auto& app : Registry().ListApps()) Registry().DeleteApp(app->name().c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quillet_fuzz::SilenceStandardErrorStream();
  const auto folder = WorkingFolder();
  std::filesystem::create_directories(folder);
  std::atexit(RemoveWorkingFolder);
  std::ofstream(folder / "google-services.json") << kConfigText;
  std::filesystem::current_path(folder);
  firebase_core::FirebaseCorePlugin::RegisterWithRegistrar(&Registrar(), Registry());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  for (size_t n = 0; n < kMaxRequests && at < size; ++n) {
    const Channel& channel = Channels()[data[at++] % Channels().size()];
    size_t length = 0;
    if (at < size) length = data[at++];
    if (at < size) length |= static_cast<size_t>(data[at++]) << 8;
    length = std::min(length, size - at);
    Exchange(channel, data + at, length);
    at += length;
  }
  RemoveAllApps();
  return 0;
}
