/*
 * Adds two record types to the standard codec by overriding its write and read hooks. Other values
 * pass to the standard serializer, which calls back into these overrides for nested elements, so
 * records work at any depth.
 */
#include "stand_ins/application/demo_codec.h"

namespace quillet_app {

const DemoCodecSerializer& DemoCodecSerializer::GetInstance() {
  static const DemoCodecSerializer instance;
  return instance;
}

void DemoCodecSerializer::WriteValue(const flutter::EncodableValue& value,
                                     flutter::ByteStreamWriter* stream) const {
  if (const auto* custom = std::get_if<flutter::CustomEncodableValue>(&value)) {
    // The pointer form of any_cast gives null on another type instead of throwing, and such a
    // value falls through to the standard serializer.
    if (const auto* record = std::any_cast<TaggedRecord>(&custom->value())) {
      stream->WriteByte(record->type);
      WriteValue(flutter::EncodableValue(record->fields), stream);
      return;
    }
  }
  flutter::StandardCodecSerializer::WriteValue(value, stream);
}

flutter::EncodableValue DemoCodecSerializer::ReadValueOfType(
    uint8_t type, flutter::ByteStreamReader* stream) const {
  if (type == 128 || type == 129) {
    flutter::EncodableValue body = ReadValue(stream);
    // A body that is not a list keeps its type byte but yields no fields.
    auto* fields = std::get_if<flutter::EncodableList>(&body);
    return flutter::CustomEncodableValue(
        TaggedRecord{type, fields ? std::move(*fields) : flutter::EncodableList{}});
  }
  return flutter::StandardCodecSerializer::ReadValueOfType(type, stream);
}

const flutter::StandardMessageCodec& DemoCodec() {
  return flutter::StandardMessageCodec::GetInstance(&DemoCodecSerializer::GetInstance());
}

}  // namespace quillet_app
