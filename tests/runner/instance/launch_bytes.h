// Test helper: the standard-codec bytes that launches travel as, built from
// values and lists of texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/encodable_value.h"
#include "client/standard_message_codec.h"

namespace quillet::launch_test {

using Bytes = std::vector<uint8_t>;
using Arguments = std::vector<std::string>;

inline Bytes Encode(const flutter::EncodableValue& value) {
  return *flutter::StandardMessageCodec::GetInstance().EncodeMessage(value);
}

inline flutter::EncodableValue TextList(const Arguments& texts) {
  return flutter::EncodableValue(flutter::EncodableList(texts.begin(), texts.end()));
}

}  // namespace quillet::launch_test
