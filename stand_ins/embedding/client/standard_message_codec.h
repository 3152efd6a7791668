// The standard message codec over a serializer: one codec object per
// serializer for the life of the process.
#pragma once

#include "client/encodable_value.h"
#include "client/message_codec.h"
#include "client/standard_codec_serializer.h"

namespace flutter {

class StandardMessageCodec : public MessageCodec<EncodableValue> {
 public:
  // The codec bound to `serializer` (the plain standard serializer when
  // null). The serializer must live until the process ends.
  static const StandardMessageCodec& GetInstance(
      const StandardCodecSerializer* serializer = nullptr);

  StandardMessageCodec(const StandardMessageCodec&) = delete;
  StandardMessageCodec& operator=(const StandardMessageCodec&) = delete;

 protected:
  // Zero bytes decode to null. A message that reads past its end, nests
  // deeper than the reader allows or holds a type byte the serializer does
  // not know decodes to nothing.
  std::unique_ptr<EncodableValue> DecodeMessageInternal(const uint8_t* bytes,
                                                        size_t size) const override;
  // A top-level null encodes to zero bytes.
  std::unique_ptr<std::vector<uint8_t>> EncodeMessageInternal(
      const EncodableValue& value) const override;

 private:
  explicit StandardMessageCodec(const StandardCodecSerializer* serializer)
      : serializer_(serializer) {}

  const StandardCodecSerializer* serializer_;
};

}  // namespace flutter
