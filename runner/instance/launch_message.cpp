#include "runner/instance/launch_message.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "client/encodable_value.h"
#include "client/standard_message_codec.h"

namespace quillet {

namespace {

using flutter::EncodableList;
using flutter::EncodableValue;

const flutter::StandardMessageCodec& Codec() {
  return flutter::StandardMessageCodec::GetInstance();
}

std::vector<uint8_t> EncodeWithinLimit(const EncodableList& texts) {
  std::vector<uint8_t> bytes = *Codec().EncodeMessage(EncodableValue(texts));
  if (bytes.size() > kMaxHandOverBytes) return {};
  return bytes;
}

}  // namespace

std::vector<uint8_t> EncodeHandOver(const HandedLaunch& launch) {
  EncodableList texts{EncodableValue(launch.working_directory)};
  texts.insert(texts.end(), launch.arguments.begin(), launch.arguments.end());
  return EncodeWithinLimit(texts);
}

std::vector<uint8_t> EncodeHandOverWithoutFolder(const std::vector<std::string>& arguments) {
  return EncodeWithinLimit(EncodableList(arguments.begin(), arguments.end()));
}

DecodedHandOver DecodeHandOver(const uint8_t* data, size_t size) {
  if (size > kMaxHandOverBytes) {
    return {std::nullopt, "more than " + std::to_string(kMaxHandOverBytes) + " bytes"};
  }
  std::unique_ptr<EncodableValue> value;
  try {
    if (size > 0) value = Codec().DecodeMessage(data, size);
  } catch (...) {
    // Nothing may unwind into the window procedure: undecodable, like any
    // other bytes the codec cannot read.
  }
  // Checked in place before anything is copied: a copy of the list, or room
  // for arguments that are then refused, would add to what the sender's bytes
  // make the receiver hold.
  const auto* list = value ? std::get_if<EncodableList>(value.get()) : nullptr;
  const auto is_text = [](const EncodableValue& item) {
    return std::holds_alternative<std::string>(item);
  };
  if (list == nullptr || !std::all_of(list->begin(), list->end(), is_text)) {
    return {std::nullopt, "not a list of strings"};
  }
  if (list->empty()) {
    return {std::nullopt, "no working directory"};
  }
  HandedLaunch launch;
  launch.working_directory = std::get<std::string>(list->front());
  launch.arguments.reserve(list->size() - 1);
  for (auto item = list->begin() + 1; item != list->end(); ++item) {
    launch.arguments.push_back(std::get<std::string>(*item));
  }
  return {std::move(launch), ""};
}

}  // namespace quillet
