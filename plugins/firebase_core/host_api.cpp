#include "plugins/firebase_core/host_api.h"

#include <any>
#include <exception>
#include <iterator>
#include <memory>
#include <tuple>
#include <utility>

#include "plugins/firebase_core/firebase_core_codec.h"

namespace firebase_core {

namespace {

using flutter::CustomEncodableValue;
using flutter::EncodableList;
using flutter::EncodableValue;
using quillet::Channel;
using quillet::OnceReply;

// Error texts of the request checks, as the application expects them.
constexpr char kBadVariantAccess[] = "bad variant access";
constexpr char kInvalidVectorSubscript[] = "invalid vector subscript";
constexpr char kBadAnyCast[] = "Bad any_cast";
constexpr char kAppNameNull[] = "app_name_arg unexpectedly null.";
constexpr char kInitializeAppRequestNull[] = "initialize_app_request_arg unexpectedly null.";
constexpr char kEnabledNull[] = "enabled_arg unexpectedly null.";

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

// The arguments a request may carry, each read from its position in the
// request's list: its type and the error text of a null one.
struct AppName {
  static const std::string* Take(RequestChecks& checks, size_t index) {
    return checks.Get<std::string>(checks.Element(index, kAppNameNull));
  }
};
struct Enabled {
  static const bool* Take(RequestChecks& checks, size_t index) {
    return checks.Get<bool>(checks.Element(index, kEnabledNull));
  }
};
struct InitializeAppRequest {
  static const PigeonFirebaseOptions* Take(RequestChecks& checks, size_t index) {
    const auto* custom =
        checks.Get<CustomEncodableValue>(checks.Element(index, kInitializeAppRequestNull));
    return checks.Holding<PigeonFirebaseOptions>(custom);
  }
};

// How an operation's result becomes the reply, by the callback it takes.
template <class Callback>
struct Framing;

template <class Record>
struct Framing<ResultCallback<Record>> {
  static ResultCallback<Record> For(const OnceReply& reply) {
    return ReplyWithRecord<Record>(reply);
  }
};

template <>
struct Framing<ResultCallback<EncodableList>> {
  static ResultCallback<EncodableList> For(const OnceReply& reply) {
    return [reply](ErrorOr<EncodableList>&& output) {
      if (output.has_error()) {
        reply(WrapError(output.error()));
        return;
      }
      reply(WrapResult(EncodableValue(std::move(output).TakeValue())));
    };
  }
};

template <>
struct Framing<VoidResultCallback> {
  static VoidResultCallback For(const OnceReply& reply) { return ReplyWithNothing(reply); }
};

// The interface an operation belongs to, and the callback it reports through
// (its last parameter).
template <typename Method>
struct OperationOf;

template <typename Api, typename... Params>
struct OperationOf<void (Api::*)(Params...)> {
  using Interface = Api;
  using Callback = std::tuple_element_t<sizeof...(Params) - 1, std::tuple<Params...>>;
};

template <auto operation, typename... Args, size_t... index>
void ServeWith(typename OperationOf<decltype(operation)>::Interface* api,
               const EncodableValue& message, const OnceReply& reply,
               std::index_sequence<index...>) {
  using Callback = typename OperationOf<decltype(operation)>::Callback;
  if constexpr (sizeof...(Args) == 0) {
    // No arguments: any request is accepted, null included.
    (api->*operation)(Framing<Callback>::For(reply));
  } else {
    RequestChecks checks(message);
    // Braces: the arguments are checked in their order.
    const std::tuple<decltype(Args::Take(checks, index))...> values{Args::Take(checks, index)...};
    if (checks.error() != nullptr) {
      reply(WrapError(checks.error()));
      return;
    }
    (api->*operation)(*std::get<index>(values)..., Framing<Callback>::For(reply));
  }
}

// A channel's handler: checks the request's `Args` in order, calls
// `operation` with them and frames its result as the reply.
template <auto operation, typename... Args>
void Serve(typename OperationOf<decltype(operation)>::Interface* api, const EncodableValue& message,
           const OnceReply& reply) {
  ServeWith<operation, Args...>(api, message, reply, std::index_sequence_for<Args...>());
}

// The channels, one row each: name, request form and operation.
constexpr Channel<FirebaseCoreHostApi> kCoreChannels[] = {
    {"dev.flutter.pigeon.FirebaseCoreHostApi.initializeApp",
     Serve<&FirebaseCoreHostApi::initializeApp, AppName, InitializeAppRequest>},
    {"dev.flutter.pigeon.FirebaseCoreHostApi.initializeCore",
     Serve<&FirebaseCoreHostApi::initializeCore>},
    {"dev.flutter.pigeon.FirebaseCoreHostApi.optionsFromResource",
     Serve<&FirebaseCoreHostApi::optionsFromResource>},
};

constexpr Channel<FirebaseAppHostApi> kAppChannels[] = {
    {"dev.flutter.pigeon.FirebaseAppHostApi.setAutomaticDataCollectionEnabled",
     Serve<&FirebaseAppHostApi::setAutomaticDataCollectionEnabled, AppName, Enabled>},
    {"dev.flutter.pigeon.FirebaseAppHostApi.setAutomaticResourceManagementEnabled",
     Serve<&FirebaseAppHostApi::setAutomaticResourceManagementEnabled, AppName, Enabled>},
    {"dev.flutter.pigeon.FirebaseAppHostApi.delete", Serve<&FirebaseAppHostApi::Delete, AppName>},
};

// The generated interface's form of SetUp: a null implementation removes
// the table's channels.
template <typename Api>
void SetUpTable(flutter::BinaryMessenger* messenger, const quillet::ValueCodec* codec, Api* api,
                const quillet::ChannelTable<Api>& table) {
  if (api == nullptr) {
    quillet::RemoveChannels(messenger, table);
  } else {
    quillet::InstallChannels(messenger, codec, *api, table, WrapError);
  }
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

ChannelTable<FirebaseCoreHostApi> FirebaseCoreHostApi::Channels() { return kCoreChannels; }

void FirebaseCoreHostApi::SetUp(flutter::BinaryMessenger* binary_messenger,
                                FirebaseCoreHostApi* api) {
  SetUpTable(binary_messenger, &GetCodec(), api, Channels());
}

const flutter::StandardMessageCodec& FirebaseAppHostApi::GetCodec() {
  return flutter::StandardMessageCodec::GetInstance();
}

ChannelTable<FirebaseAppHostApi> FirebaseAppHostApi::Channels() { return kAppChannels; }

void FirebaseAppHostApi::SetUp(flutter::BinaryMessenger* binary_messenger,
                               FirebaseAppHostApi* api) {
  SetUpTable(binary_messenger, &GetCodec(), api, Channels());
}

}  // namespace firebase_core
