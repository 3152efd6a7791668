// The standard message codec's serializer: writes and reads EncodableValues
// in the published byte format. Codec extensions derive from it and override
// WriteValue and ReadValueOfType for their own type bytes (128 and up).
#pragma once

#include "client/byte_streams.h"
#include "client/encodable_value.h"

namespace flutter {

class StandardCodecSerializer {
 public:
  virtual ~StandardCodecSerializer() = default;

  // The process-wide serializer without extensions.
  static const StandardCodecSerializer& GetInstance();

  // Reads one complete value: its type byte, then its body. Lists and maps
  // read their elements through this (virtual) path, so extensions see
  // nested custom values too.
  EncodableValue ReadValue(ByteStreamReader* stream) const;

  // Writes one complete value with its type byte.
  virtual void WriteValue(const EncodableValue& value, ByteStreamWriter* stream) const;

  // Reads the body of a value whose type byte has been read already. A type
  // byte it does not know makes the whole message undecodable: the stream is
  // marked failed, after one line on standard error.
  virtual EncodableValue ReadValueOfType(uint8_t type, ByteStreamReader* stream) const;

  // Size helpers of the three size encodings (1, 3 or 5 bytes).
  size_t ReadSize(ByteStreamReader* stream) const;
  void WriteSize(size_t size, ByteStreamWriter* stream) const;
};

}  // namespace flutter
