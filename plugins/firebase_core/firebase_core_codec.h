// The standard codec's serializer extended with the core plugin's two
// records: options as type 128, the description of an app as type 129.
#pragma once

#include <cstdint>

#include "client/standard_codec_serializer.h"

namespace firebase_core {

class FirebaseCoreHostApiCodecSerializer : public flutter::StandardCodecSerializer {
 public:
  // Type bytes of the records.
  static constexpr uint8_t kOptionsType = 128;
  static constexpr uint8_t kInitializeResponseType = 129;

  // The one instance of the process, created on first use and never destroyed.
  static const FirebaseCoreHostApiCodecSerializer& GetInstance();

  // A record: its type byte, then its list form as one standard list.
  void WriteValue(const flutter::EncodableValue& value,
                  flutter::ByteStreamWriter* stream) const override;

  // A record's body is one complete value read through this serializer; it
  // must be a list of at least the record's field count, otherwise the
  // stream is marked failed and the message is undecodable.
  flutter::EncodableValue ReadValueOfType(uint8_t type,
                                          flutter::ByteStreamReader* stream) const override;

 private:
  FirebaseCoreHostApiCodecSerializer() = default;
};

}  // namespace firebase_core
