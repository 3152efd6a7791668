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

// The positions of the options record's list form, named by the field each
// holds. The protocol fixes them.
namespace option_position {
inline constexpr size_t kApiKey = 0;
inline constexpr size_t kAppId = 1;
inline constexpr size_t kMessagingSenderId = 2;
inline constexpr size_t kProjectId = 3;
inline constexpr size_t kReservedOption4 = 4;
inline constexpr size_t kDatabaseUrl = 5;
inline constexpr size_t kStorageBucket = 6;
inline constexpr size_t kReservedOption7 = 7;
inline constexpr size_t kTrackingId = 8;
inline constexpr size_t kReservedOption9 = 9;
inline constexpr size_t kReservedOption10 = 10;
inline constexpr size_t kReservedOption11 = 11;
inline constexpr size_t kReservedOption12 = 12;
inline constexpr size_t kReservedOption13 = 13;
// Positions before this one are required texts, the rest optional.
inline constexpr size_t kFirstOptional = 4;
}  // namespace option_position

// The options of one Firebase app. Positions 0 to 3 are required texts;
// positions 4 to 13 are optional, and an empty text is present, distinct from
// absent. The reserved positions are kept as they came, never used.
class PigeonFirebaseOptions {
 public:
  // Positions in the list form.
  static constexpr size_t kFieldCount = 14;

  // The four required fields empty, every optional field absent.
  PigeonFirebaseOptions() = default;

  // Each field by the position it holds (option_position).
  const std::string& api_key() const { return Required(option_position::kApiKey); }
  void set_api_key(std::string value) { SetRequired(option_position::kApiKey, std::move(value)); }
  const std::string& app_id() const { return Required(option_position::kAppId); }
  void set_app_id(std::string value) { SetRequired(option_position::kAppId, std::move(value)); }
  const std::string& messaging_sender_id() const {
    return Required(option_position::kMessagingSenderId);
  }
  void set_messaging_sender_id(std::string value) {
    SetRequired(option_position::kMessagingSenderId, std::move(value));
  }
  const std::string& project_id() const { return Required(option_position::kProjectId); }
  void set_project_id(std::string value) {
    SetRequired(option_position::kProjectId, std::move(value));
  }

  // Optional fields: nothing clears them.
  const std::optional<std::string>& reserved_option_4() const {
    return Optional(option_position::kReservedOption4);
  }
  void set_reserved_option_4(std::optional<std::string> value) {
    SetOptional(option_position::kReservedOption4, std::move(value));
  }
  const std::optional<std::string>& database_url() const {
    return Optional(option_position::kDatabaseUrl);
  }
  void set_database_url(std::optional<std::string> value) {
    SetOptional(option_position::kDatabaseUrl, std::move(value));
  }
  const std::optional<std::string>& storage_bucket() const {
    return Optional(option_position::kStorageBucket);
  }
  void set_storage_bucket(std::optional<std::string> value) {
    SetOptional(option_position::kStorageBucket, std::move(value));
  }
  const std::optional<std::string>& reserved_option_7() const {
    return Optional(option_position::kReservedOption7);
  }
  void set_reserved_option_7(std::optional<std::string> value) {
    SetOptional(option_position::kReservedOption7, std::move(value));
  }
  const std::optional<std::string>& tracking_id() const {
    return Optional(option_position::kTrackingId);
  }
  void set_tracking_id(std::optional<std::string> value) {
    SetOptional(option_position::kTrackingId, std::move(value));
  }
  const std::optional<std::string>& reserved_option_9() const {
    return Optional(option_position::kReservedOption9);
  }
  void set_reserved_option_9(std::optional<std::string> value) {
    SetOptional(option_position::kReservedOption9, std::move(value));
  }
  const std::optional<std::string>& reserved_option_10() const {
    return Optional(option_position::kReservedOption10);
  }
  void set_reserved_option_10(std::optional<std::string> value) {
    SetOptional(option_position::kReservedOption10, std::move(value));
  }
  const std::optional<std::string>& reserved_option_11() const {
    return Optional(option_position::kReservedOption11);
  }
  void set_reserved_option_11(std::optional<std::string> value) {
    SetOptional(option_position::kReservedOption11, std::move(value));
  }
  const std::optional<std::string>& reserved_option_12() const {
    return Optional(option_position::kReservedOption12);
  }
  void set_reserved_option_12(std::optional<std::string> value) {
    SetOptional(option_position::kReservedOption12, std::move(value));
  }
  const std::optional<std::string>& reserved_option_13() const {
    return Optional(option_position::kReservedOption13);
  }
  void set_reserved_option_13(std::optional<std::string> value) {
    SetOptional(option_position::kReservedOption13, std::move(value));
  }

  // Any position's text, for code that goes over the options by position:
  // null for an absent optional field.
  const std::string* TextAt(size_t position) const {
    if (position < option_position::kFirstOptional) return &Required(position);
    const std::optional<std::string>& text = Optional(position);
    return text ? &*text : nullptr;
  }
  // Makes the position hold `text` (present, for an optional field).
  void SetTextAt(size_t position, std::string text) {
    if (position < option_position::kFirstOptional) {
      SetRequired(position, std::move(text));
    } else {
      SetOptional(position, std::move(text));
    }
  }

  // Exactly 14 elements in position order; an absent field is null.
  flutter::EncodableList ToEncodableList() const;
  // Takes each position by its type and rejects none: a required field that
  // is not a text is empty, an optional one absent. Positions after 13 are
  // ignored, missing ones count as null. The texts are moved out of `list`.
  static PigeonFirebaseOptions FromEncodableList(flutter::EncodableList list);

 private:
  const std::string& Required(size_t position) const { return required_[position]; }
  void SetRequired(size_t position, std::string value) { required_[position] = std::move(value); }
  const std::optional<std::string>& Optional(size_t position) const {
    return optional_[position - option_position::kFirstOptional];
  }
  void SetOptional(size_t position, std::optional<std::string> value) {
    optional_[position - option_position::kFirstOptional] = std::move(value);
  }

  std::string required_[option_position::kFirstOptional];
  std::optional<std::string> optional_[kFieldCount - option_position::kFirstOptional];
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
