#include "launch_message.h"

#include <memory>

#include "client/encodable_value.h"
#include "client/standard_message_codec.h"

namespace {

using flutter::EncodableList;
using flutter::EncodableValue;

const flutter::StandardMessageCodec& Codec() {
  return flutter::StandardMessageCodec::GetInstance();
}

}  // namespace

std::vector<uint8_t> EncodeHandOver(const std::vector<std::string>& arguments) {
  std::vector<uint8_t> bytes =
      *Codec().EncodeMessage(EncodableValue(EncodableList(arguments.begin(), arguments.end())));
  if (bytes.size() > kMaxHandOverBytes) return {};
  return bytes;
}

std::optional<std::vector<std::string>> DecodeHandOver(const uint8_t* data, size_t size,
                                                       std::string* reason) {
  if (size > kMaxHandOverBytes) {
    *reason = "more than " + std::to_string(kMaxHandOverBytes) + " bytes";
    return std::nullopt;
  }
  std::unique_ptr<EncodableValue> value;
  try {
    if (size > 0) value = Codec().DecodeMessage(data, size);
  } catch (...) {
    // Nothing may unwind into the window procedure: undecodable, like any
    // other bytes the codec cannot read.
  }
  const auto* list = value ? std::get_if<EncodableList>(value.get()) : nullptr;
  const auto refuse = [reason] {
    *reason = "not a list of strings";
    return std::nullopt;
  };
  if (list == nullptr) return refuse();
  // Read in place: a copy of the list would double what the sender's bytes
  // make the receiver hold.
  std::vector<std::string> arguments;
  arguments.reserve(list->size());
  for (const EncodableValue& item : *list) {
    const auto* text = std::get_if<std::string>(&item);
    if (text == nullptr) return refuse();
    arguments.push_back(*text);
  }
  return arguments;
}
