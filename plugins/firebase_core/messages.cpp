#include "plugins/firebase_core/messages.h"

namespace firebase_core {
namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

// Position `index`, or nullptr past the end of the list (which counts as null).
EncodableValue* At(EncodableList& list, size_t index) {
  return index < list.size() ? &list[index] : nullptr;
}

template <typename T>
T* Holding(EncodableValue* value) {
  return value ? std::get_if<T>(value) : nullptr;
}

// The texts are taken out of the list, not copied.
std::string TextOrEmpty(EncodableValue* value) {
  auto* text = Holding<std::string>(value);
  return text ? std::move(*text) : std::string();
}

std::optional<std::string> TextOrAbsent(EncodableValue* value) {
  auto* text = Holding<std::string>(value);
  return text ? std::optional<std::string>(std::move(*text)) : std::nullopt;
}

EncodableValue TextOrNull(const std::optional<std::string>& text) {
  return text ? EncodableValue(*text) : EncodableValue();
}

}  // namespace

EncodableList PigeonFirebaseOptions::ToEncodableList() const {
  EncodableList list;
  list.reserve(kFieldCount);
  for (const auto& field : required_) list.emplace_back(field);
  for (const auto& field : optional_) list.push_back(TextOrNull(field));
  return list;
}

PigeonFirebaseOptions PigeonFirebaseOptions::FromEncodableList(EncodableList list) {
  PigeonFirebaseOptions options;
  size_t position = 0;
  for (auto& field : options.required_) field = TextOrEmpty(At(list, position++));
  for (auto& field : options.optional_) field = TextOrAbsent(At(list, position++));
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

PigeonInitializeResponse PigeonInitializeResponse::FromEncodableList(EncodableList list) {
  PigeonInitializeResponse response;
  response.name_ = TextOrEmpty(At(list, 0));
  if (auto* options = Holding<EncodableList>(At(list, 1))) {
    response.options_ = PigeonFirebaseOptions::FromEncodableList(std::move(*options));
  }
  if (const auto* flag = Holding<bool>(At(list, 2))) response.app_flag_ = *flag;
  // Moved, not copied: app values may hold descriptions of their own, and
  // copying at every level would repeat the innermost ones once per level.
  if (auto* values = Holding<EncodableMap>(At(list, 3))) response.app_values_ = std::move(*values);
  return response;
}

}  // namespace firebase_core
