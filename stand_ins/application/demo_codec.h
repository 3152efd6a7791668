// The application's side of the Firebase core codec: records 128 and 129
// travel as a type byte followed by a plain list, which is all the demo needs.
#pragma once

#include "client/standard_codec_serializer.h"
#include "client/standard_message_codec.h"

namespace quillet_app {

// A record as the application sees it: its type byte and its fields.
struct TaggedRecord {
  uint8_t type;
  flutter::EncodableList fields;
};

class DemoCodecSerializer : public flutter::StandardCodecSerializer {
 public:
  static const DemoCodecSerializer& GetInstance();
  void WriteValue(const flutter::EncodableValue& value,
                  flutter::ByteStreamWriter* stream) const override;
  flutter::EncodableValue ReadValueOfType(uint8_t type,
                                          flutter::ByteStreamReader* stream) const override;
};

const flutter::StandardMessageCodec& DemoCodec();

}  // namespace quillet_app
