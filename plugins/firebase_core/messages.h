// The records the Firebase core plugin exchanges with the application (an
// app's options, the description of a created app), with their list forms,
// and the result types of the plugin's host operations.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "client/encodable_value.h"

namespace firebase_core {

// An error result: code, message and details, as the channel's error triple.
class FlutterError {
 public:
  explicit FlutterError(std::string code) : code_(std::move(code)) {}
  FlutterError(std::string code, std::string message)
      : code_(std::move(code)), message_(std::move(message)) {}
  FlutterError(std::string code, std::string message, flutter::EncodableValue details)
      : code_(std::move(code)), message_(std::move(message)), details_(std::move(details)) {}

  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }
  const flutter::EncodableValue& details() const { return details_; }

 private:
  std::string code_;
  std::string message_;
  flutter::EncodableValue details_;
};

// The result of a host operation that yields a value: the value or an error.
template <class T>
class ErrorOr {
 public:
  ErrorOr(const T& value) : result_(value) {}
  ErrorOr(T&& value) : result_(std::move(value)) {}
  ErrorOr(const FlutterError& error) : result_(error) {}
  ErrorOr(FlutterError&& error) : result_(std::move(error)) {}

  bool has_error() const { return std::holds_alternative<FlutterError>(result_); }
  const T& value() const { return std::get<T>(result_); }
  const FlutterError& error() const { return std::get<FlutterError>(result_); }
  // The value itself, to be moved from once, straight to where it goes.
  T&& TakeValue() && { return std::get<T>(std::move(result_)); }

 private:
  std::variant<T, FlutterError> result_;
};

// The options of one Firebase app. A field's position in the list form is
// fixed by the protocol; positions 4 to 13 are optional, and an empty text is
// present, distinct from absent.
class PigeonFirebaseOptions {
 public:
  // Positions in the list form.
  static constexpr size_t kFieldCount = 14;

  // The four required fields empty, every optional field absent.
  PigeonFirebaseOptions() = default;

  const std::string& api_key() const { return api_key_; }
  void set_api_key(std::string value) { api_key_ = std::move(value); }
  const std::string& app_id() const { return app_id_; }
  void set_app_id(std::string value) { app_id_ = std::move(value); }
  const std::string& messaging_sender_id() const { return messaging_sender_id_; }
  void set_messaging_sender_id(std::string value) { messaging_sender_id_ = std::move(value); }
  const std::string& project_id() const { return project_id_; }
  void set_project_id(std::string value) { project_id_ = std::move(value); }

  // Optional fields: nothing clears them.
  const std::optional<std::string>& reserved_option_4() const { return optional_[0]; }
  void set_reserved_option_4(std::optional<std::string> value) { optional_[0] = std::move(value); }
  const std::optional<std::string>& database_url() const { return optional_[1]; }
  void set_database_url(std::optional<std::string> value) { optional_[1] = std::move(value); }
  const std::optional<std::string>& storage_bucket() const { return optional_[2]; }
  void set_storage_bucket(std::optional<std::string> value) { optional_[2] = std::move(value); }
  const std::optional<std::string>& reserved_option_7() const { return optional_[3]; }
  void set_reserved_option_7(std::optional<std::string> value) { optional_[3] = std::move(value); }
  const std::optional<std::string>& tracking_id() const { return optional_[4]; }
  void set_tracking_id(std::optional<std::string> value) { optional_[4] = std::move(value); }
  const std::optional<std::string>& reserved_option_9() const { return optional_[5]; }
  void set_reserved_option_9(std::optional<std::string> value) { optional_[5] = std::move(value); }
  const std::optional<std::string>& reserved_option_10() const { return optional_[6]; }
  void set_reserved_option_10(std::optional<std::string> value) { optional_[6] = std::move(value); }
  const std::optional<std::string>& reserved_option_11() const { return optional_[7]; }
  void set_reserved_option_11(std::optional<std::string> value) { optional_[7] = std::move(value); }
  const std::optional<std::string>& reserved_option_12() const { return optional_[8]; }
  void set_reserved_option_12(std::optional<std::string> value) { optional_[8] = std::move(value); }
  const std::optional<std::string>& reserved_option_13() const { return optional_[9]; }
  void set_reserved_option_13(std::optional<std::string> value) { optional_[9] = std::move(value); }

  // Exactly 14 elements in position order; an absent field is null.
  flutter::EncodableList ToEncodableList() const;
  // Takes each position by its type and rejects none: a required field that
  // is not a text is empty, an optional one absent. Positions after 13 are
  // ignored, missing ones count as null. The texts are moved out of `list`.
  static PigeonFirebaseOptions FromEncodableList(flutter::EncodableList list);

 private:
  std::string api_key_;
  std::string app_id_;
  std::string messaging_sender_id_;
  std::string project_id_;
  // Positions 4 to 13, in order.
  std::optional<std::string> optional_[kFieldCount - 4];
};

// The description of one created app.
class PigeonInitializeResponse {
 public:
  static constexpr size_t kFieldCount = 4;

  // Empty name, new options, app_flag absent, app_values empty.
  PigeonInitializeResponse() = default;

  const std::string& name() const { return name_; }
  void set_name(std::string value) { name_ = std::move(value); }
  const PigeonFirebaseOptions& options() const { return options_; }
  // Two forms rather than one by value: the options are 14 texts, and a
  // parameter of their own would move each of them once more.
  void set_options(const PigeonFirebaseOptions& value) { options_ = value; }
  void set_options(PigeonFirebaseOptions&& value) { options_ = std::move(value); }
  const std::optional<bool>& app_flag() const { return app_flag_; }
  void set_app_flag(std::optional<bool> value) { app_flag_ = value; }
  const flutter::EncodableMap& app_values() const { return app_values_; }
  void set_app_values(flutter::EncodableMap value) { app_values_ = std::move(value); }

  // Exactly 4 elements: name, the options' plain 14-element list (never a
  // custom value), app_flag or null, and app_values as a map.
  flutter::EncodableList ToEncodableList() const;
  // Each position by its type, as for the options; position 1 converts only
  // when it is a plain list, otherwise the options are new. Texts and app
  // values are moved out of `list`.
  static PigeonInitializeResponse FromEncodableList(flutter::EncodableList list);

 private:
  std::string name_;
  PigeonFirebaseOptions options_;
  std::optional<bool> app_flag_;
  flutter::EncodableMap app_values_;
};

}  // namespace firebase_core
