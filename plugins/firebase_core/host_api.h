// The core plugin's host interfaces and their channels: each operation has a
// channel of its own, described once as a row of its interface's channel
// table (channels/channel_table.h), and SetUp binds (or removes) the handlers
// of the table's channels.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "channels/channel_table.h"
#include "client/binary_messenger.h"
#include "client/encodable_value.h"
#include "client/standard_message_codec.h"
#include "plugins/firebase_core/messages.h"

namespace firebase_core {

using quillet::ChannelTable;

// Operations report through a result callback that they receive by value
// and call at most once.
template <class T>
using ResultCallback = std::function<void(ErrorOr<T> reply)>;
using VoidResultCallback = std::function<void(std::optional<FlutterError> reply)>;

class FirebaseCoreHostApi {
 public:
  FirebaseCoreHostApi(const FirebaseCoreHostApi&) = delete;
  FirebaseCoreHostApi& operator=(const FirebaseCoreHostApi&) = delete;
  virtual ~FirebaseCoreHostApi() = default;

  virtual void initializeApp(const std::string& app_name,
                             const PigeonFirebaseOptions& initialize_app_request,
                             ResultCallback<PigeonInitializeResponse> result) = 0;
  virtual void initializeCore(ResultCallback<flutter::EncodableList> result) = 0;
  virtual void optionsFromResource(ResultCallback<PigeonFirebaseOptions> result) = 0;

  // The standard codec bound to FirebaseCoreHostApiCodecSerializer.
  static const flutter::StandardMessageCodec& GetCodec();

  // initializeApp, initializeCore and optionsFromResource.
  static ChannelTable<FirebaseCoreHostApi> Channels();

  // Installs the handler of each of Channels(), in order, bound to `api`;
  // removes them all when `api` is null. `api` must outlive its handlers.
  static void SetUp(flutter::BinaryMessenger* binary_messenger, FirebaseCoreHostApi* api);

 protected:
  FirebaseCoreHostApi() = default;
};

class FirebaseAppHostApi {
 public:
  FirebaseAppHostApi(const FirebaseAppHostApi&) = delete;
  FirebaseAppHostApi& operator=(const FirebaseAppHostApi&) = delete;
  virtual ~FirebaseAppHostApi() = default;

  virtual void setAutomaticDataCollectionEnabled(const std::string& app_name, bool enabled,
                                                 VoidResultCallback result) = 0;
  virtual void setAutomaticResourceManagementEnabled(const std::string& app_name, bool enabled,
                                                     VoidResultCallback result) = 0;
  // The channel's `delete`; the name is a reserved word in C++.
  virtual void Delete(const std::string& app_name, VoidResultCallback result) = 0;

  // The plain standard codec: these channels carry no records.
  static const flutter::StandardMessageCodec& GetCodec();

  // setAutomaticDataCollectionEnabled, setAutomaticResourceManagementEnabled
  // and delete.
  static ChannelTable<FirebaseAppHostApi> Channels();

  // As FirebaseCoreHostApi::SetUp, over this interface's Channels().
  static void SetUp(flutter::BinaryMessenger* binary_messenger, FirebaseAppHostApi* api);

 protected:
  FirebaseAppHostApi() = default;
};

// The error reply of every channel: [error text, "Error", null].
flutter::EncodableValue WrapError(std::string_view error_text);
// An operation's error as the channel's triple [code, message, details].
flutter::EncodableValue WrapError(const FlutterError& error);

}  // namespace firebase_core
