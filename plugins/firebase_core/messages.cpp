#include "firebase_core/messages.h"

namespace firebase_core {
namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

// Position `index`, or null past the end of the list.
const EncodableValue& At(const EncodableList& list, size_t index) {
  static const EncodableValue kNull;
  return index < list.size() ? list[index] : kNull;
}

std::string TextOrEmpty(const EncodableValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  return text ? *text : std::string();
}

std::optional<std::string> TextOrAbsent(const EncodableValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

EncodableValue TextOrNull(const std::optional<std::string>& text) {
  return text ? EncodableValue(*text) : EncodableValue();
}

}  // namespace

EncodableList PigeonFirebaseOptions::ToEncodableList() const {
  EncodableList list;
  list.reserve(kFieldCount);
  list.emplace_back(api_key_);
  list.emplace_back(app_id_);
  list.emplace_back(messaging_sender_id_);
  list.emplace_back(project_id_);
  for (const auto& field : optional_) list.push_back(TextOrNull(field));
  return list;
}

PigeonFirebaseOptions PigeonFirebaseOptions::FromEncodableList(const EncodableList& list) {
  PigeonFirebaseOptions options;
  options.api_key_ = TextOrEmpty(At(list, 0));
  options.app_id_ = TextOrEmpty(At(list, 1));
  options.messaging_sender_id_ = TextOrEmpty(At(list, 2));
  options.project_id_ = TextOrEmpty(At(list, 3));
  for (size_t i = 0; i < kFieldCount - 4; ++i) options.optional_[i] = TextOrAbsent(At(list, 4 + i));
  return options;
}

EncodableList PigeonInitializeResponse::ToEncodableList() const {
  EncodableList list;
  list.reserve(kFieldCount);
  list.emplace_back(name_);
  list.emplace_back(options_.ToEncodableList());
  list.push_back(app_flag_ ? EncodableValue(*app_flag_) : EncodableValue());
  list.emplace_back(app_values_);
  return list;
}

PigeonInitializeResponse PigeonInitializeResponse::FromEncodableList(const EncodableList& list) {
  PigeonInitializeResponse response;
  response.name_ = TextOrEmpty(At(list, 0));
  if (const auto* options = std::get_if<EncodableList>(&At(list, 1))) {
    response.options_ = PigeonFirebaseOptions::FromEncodableList(*options);
  }
  if (const auto* flag = std::get_if<bool>(&At(list, 2))) response.app_flag_ = *flag;
  if (const auto* values = std::get_if<EncodableMap>(&At(list, 3))) response.app_values_ = *values;
  return response;
}

}  // namespace firebase_core
