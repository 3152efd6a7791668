#include "firebase_core/host_api.h"

#include <any>
#include <exception>
#include <memory>
#include <utility>

#include "client/basic_message_channel.h"
#include "firebase_core/firebase_core_codec.h"

namespace firebase_core {
namespace {

using flutter::CustomEncodableValue;
using flutter::EncodableList;
using flutter::EncodableValue;

// Error texts of the request checks, as the application expects them.
constexpr char kBadVariantAccess[] = "bad variant access";
constexpr char kInvalidVectorSubscript[] = "invalid vector subscript";
constexpr char kBadAnyCast[] = "Bad any_cast";
constexpr char kAppNameNull[] = "app_name_arg unexpectedly null.";
constexpr char kInitializeAppRequestNull[] = "initialize_app_request_arg unexpectedly null.";
constexpr char kEnabledNull[] = "enabled_arg unexpectedly null.";

// The channel's reply, sent at most once: the guard replies only for an
// operation that failed before it replied itself.
class OnceReply {
 public:
  explicit OnceReply(flutter::MessageReply reply)
      : state_(std::make_shared<State>(State{std::move(reply), false})) {}

  void operator()(const EncodableValue& value) const {
    if (state_->sent) return;
    state_->sent = true;
    state_->reply(value);
  }
  bool sent() const { return state_->sent; }

 private:
  struct State {
    flutter::MessageReply reply;
    bool sent;
  };
  std::shared_ptr<State> state_;
};

using Handler = std::function<void(const EncodableValue& message, const OnceReply& reply)>;

// The request checks, in the order the caller sees them: the first check
// that fails keeps its error text and every later check does nothing.
class RequestChecks {
 public:
  explicit RequestChecks(const EncodableValue& message)
      : args_(std::get_if<EncodableList>(&message)) {
    if (args_ == nullptr) error_ = kBadVariantAccess;
  }

  // Element `index`; a missing element or a null one fails the request.
  const EncodableValue* Element(size_t index, const char* null_error) {
    if (error_ != nullptr) return nullptr;
    if (index >= args_->size()) {
      error_ = kInvalidVectorSubscript;
      return nullptr;
    }
    const EncodableValue& element = (*args_)[index];
    if (element.IsNull()) {
      error_ = null_error;
      return nullptr;
    }
    return &element;
  }

  // The element's alternative T; any other fails the request.
  template <typename T>
  const T* Get(const EncodableValue* element) {
    if (element == nullptr) return nullptr;
    const T* value = std::get_if<T>(element);
    if (value == nullptr) error_ = kBadVariantAccess;
    return value;
  }

  // The record a custom value holds; any other object fails the request.
  template <typename Record>
  const Record* Holding(const CustomEncodableValue* custom) {
    if (custom == nullptr) return nullptr;
    const Record* record = std::any_cast<Record>(&custom->value());
    if (record == nullptr) error_ = kBadAnyCast;
    return record;
  }

  const char* error() const { return error_; }

 private:
  const EncodableList* args_;
  const char* error_ = nullptr;
};

// A success reply: a one-element list holding the result.
EncodableValue WrapResult(EncodableValue result) {
  EncodableList reply;
  reply.push_back(std::move(result));
  return EncodableValue(std::move(reply));
}

// The result is taken by reference, not by value: a record moved once more
// costs a move of every one of its texts.
template <class T>
ResultCallback<T> ReplyWithRecord(const OnceReply& reply) {
  return [reply](ErrorOr<T>&& output) {
    if (output.has_error()) {
      reply(WrapError(output.error()));
      return;
    }
    reply(WrapResult(EncodableValue(CustomEncodableValue(std::move(output).TakeValue()))));
  };
}

VoidResultCallback ReplyWithNothing(const OnceReply& reply) {
  return [reply](std::optional<FlutterError> error) {
    reply(error ? WrapError(*error) : WrapResult(EncodableValue()));
  };
}

// Binds `handler` to the channel. Each request runs inside the guard that
// turns any error of the standard family into the error reply.
void Install(flutter::BinaryMessenger* messenger, const char* channel_name,
             const flutter::StandardMessageCodec& codec, Handler handler) {
  flutter::BasicMessageChannel channel(messenger, channel_name, &codec);
  channel.SetMessageHandler([handler = std::move(handler)](const EncodableValue& message,
                                                           const flutter::MessageReply& reply) {
    OnceReply once(reply);
    try {
      handler(message, once);
    } catch (const std::exception& error) {
      if (!once.sent()) once(WrapError(error.what()));
    }
  });
}

void Remove(flutter::BinaryMessenger* messenger, const char* channel_name,
            const flutter::StandardMessageCodec& codec) {
  flutter::BasicMessageChannel(messenger, channel_name, &codec).SetMessageHandler(nullptr);
}

// A channel's handler: checks the request, calls the operation on `api` and
// frames its result as the reply.
template <typename Api>
using Operation = void (*)(Api* api, const EncodableValue& message, const OnceReply& reply);

// One interface's channels, in the order their handlers are installed.
template <typename Api>
struct ChannelBinding {
  const char* channel;
  Operation<Api> operation;
};

// Installs each channel's handler bound to `api`, or removes them all when
// `api` is null: one table per interface, so that every channel installed is
// also removed.
template <typename Api, size_t count>
void SetUpChannels(flutter::BinaryMessenger* messenger, const flutter::StandardMessageCodec& codec,
                   Api* api, const ChannelBinding<Api> (&bindings)[count]) {
  for (const auto& [channel, operation] : bindings) {
    if (api == nullptr) {
      Remove(messenger, channel, codec);
      continue;
    }
    Install(messenger, channel, codec,
            [api, operation = operation](const EncodableValue& message, const OnceReply& reply) {
              operation(api, message, reply);
            });
  }
}

void InitializeApp(FirebaseCoreHostApi* api, const EncodableValue& message,
                   const OnceReply& reply) {
  RequestChecks checks(message);
  const auto* app_name = checks.Get<std::string>(checks.Element(0, kAppNameNull));
  const auto* request =
      checks.Get<CustomEncodableValue>(checks.Element(1, kInitializeAppRequestNull));
  const auto* options = checks.Holding<PigeonFirebaseOptions>(request);
  if (checks.error() != nullptr) {
    reply(WrapError(checks.error()));
    return;
  }
  api->initializeApp(*app_name, *options, ReplyWithRecord<PigeonInitializeResponse>(reply));
}

// initializeCore and optionsFromResource take no arguments and accept any
// request, null included.
void InitializeCore(FirebaseCoreHostApi* api, const EncodableValue&, const OnceReply& reply) {
  api->initializeCore([reply](ErrorOr<EncodableList>&& output) {
    if (output.has_error()) {
      reply(WrapError(output.error()));
      return;
    }
    reply(WrapResult(EncodableValue(std::move(output).TakeValue())));
  });
}

void OptionsFromResource(FirebaseCoreHostApi* api, const EncodableValue&, const OnceReply& reply) {
  api->optionsFromResource(ReplyWithRecord<PigeonFirebaseOptions>(reply));
}

// The two flag channels share their request form: [app_name, enabled].
using FlagSetter = void (FirebaseAppHostApi::*)(const std::string& app_name, bool enabled,
                                                VoidResultCallback result);

template <FlagSetter setter>
void SetFlag(FirebaseAppHostApi* api, const EncodableValue& message, const OnceReply& reply) {
  RequestChecks checks(message);
  const auto* app_name = checks.Get<std::string>(checks.Element(0, kAppNameNull));
  const auto* enabled = checks.Get<bool>(checks.Element(1, kEnabledNull));
  if (checks.error() != nullptr) {
    reply(WrapError(checks.error()));
    return;
  }
  (api->*setter)(*app_name, *enabled, ReplyWithNothing(reply));
}

void DeleteApp(FirebaseAppHostApi* api, const EncodableValue& message, const OnceReply& reply) {
  RequestChecks checks(message);
  const auto* app_name = checks.Get<std::string>(checks.Element(0, kAppNameNull));
  if (checks.error() != nullptr) {
    reply(WrapError(checks.error()));
    return;
  }
  api->Delete(*app_name, ReplyWithNothing(reply));
}

}  // namespace

EncodableValue WrapError(std::string_view error_text) {
  return EncodableValue(EncodableList{EncodableValue(std::string(error_text)),
                                      EncodableValue("Error"), EncodableValue()});
}

EncodableValue WrapError(const FlutterError& error) {
  return EncodableValue(EncodableList{EncodableValue(error.code()), EncodableValue(error.message()),
                                      error.details()});
}

const flutter::StandardMessageCodec& FirebaseCoreHostApi::GetCodec() {
  return flutter::StandardMessageCodec::GetInstance(
      &FirebaseCoreHostApiCodecSerializer::GetInstance());
}

void FirebaseCoreHostApi::SetUp(flutter::BinaryMessenger* binary_messenger,
                                FirebaseCoreHostApi* api) {
  static constexpr ChannelBinding<FirebaseCoreHostApi> kChannels[] = {
      {kInitializeAppChannel, InitializeApp},
      {kInitializeCoreChannel, InitializeCore},
      {kOptionsFromResourceChannel, OptionsFromResource},
  };
  SetUpChannels(binary_messenger, GetCodec(), api, kChannels);
}

const flutter::StandardMessageCodec& FirebaseAppHostApi::GetCodec() {
  return flutter::StandardMessageCodec::GetInstance();
}

void FirebaseAppHostApi::SetUp(flutter::BinaryMessenger* binary_messenger,
                               FirebaseAppHostApi* api) {
  static constexpr ChannelBinding<FirebaseAppHostApi> kChannels[] = {
      {kSetAutomaticDataCollectionEnabledChannel,
       SetFlag<&FirebaseAppHostApi::setAutomaticDataCollectionEnabled>},
      {kSetAutomaticResourceManagementEnabledChannel,
       SetFlag<&FirebaseAppHostApi::setAutomaticResourceManagementEnabled>},
      {kDeleteChannel, DeleteApp},
  };
  SetUpChannels(binary_messenger, GetCodec(), api, kChannels);
}

}  // namespace firebase_core
