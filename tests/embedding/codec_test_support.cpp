/*
 * Converts between bytes and readable hex for the codec tests, and extends the standard codec with
 * one custom type, Point. PointSerializer writes the type byte 128 and two four-byte coordinates,
 * reads them back in the same order, and leaves other values to the standard serializer.
 */
#include "codec_test_support.h"

#include <any>
#include <cstdio>
#include <cstring>

namespace codec_test {

Bytes FromHex(const std::string& text) {
  Bytes bytes;
  std::string digits;
  for (char c : text) {
    if (c == ' ' || c == '|' || c == '\n') continue;
    digits.push_back(c);
    // Digits pair up across separators: "0 a|ff" gives the two bytes 0a and ff.
    if (digits.size() == 2) {
      bytes.push_back(static_cast<uint8_t>(std::stoul(digits, nullptr, 16)));
      digits.clear();
    }
  }
  return bytes;
}

std::string ToHex(const uint8_t* bytes, size_t size) {
  std::string text;
  char pair[4];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
    if (i != 0) text.push_back(' ');
    text += pair;
  }
  return text;
}

std::string ToHex(const Bytes& bytes) { return ToHex(bytes.data(), bytes.size()); }

Bytes Concat(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

Bytes Repeat(uint8_t byte, size_t count) { return Bytes(count, byte); }

const PointSerializer& PointSerializer::GetInstance() {
  static const PointSerializer instance;
  return instance;
}

void PointSerializer::WriteValue(const flutter::EncodableValue& value,
                                 flutter::ByteStreamWriter* stream) const {
  if (const Point* point = AsPoint(value)) {
    stream->WriteByte(128);
    // The bytes go out as they lie in memory, in the machine's own byte order.
    stream->WriteBytes(reinterpret_cast<const uint8_t*>(&point->x), 4);
    stream->WriteBytes(reinterpret_cast<const uint8_t*>(&point->y), 4);
    return;
  }
  StandardCodecSerializer::WriteValue(value, stream);
}

flutter::EncodableValue PointSerializer::ReadValueOfType(uint8_t type,
                                                         flutter::ByteStreamReader* stream) const {
  // The type byte has already been taken from the stream, so only the eight coordinate bytes
  // remain to be read.
  if (type != 128) return StandardCodecSerializer::ReadValueOfType(type, stream);
  Point point;
  stream->ReadBytes(reinterpret_cast<uint8_t*>(&point.x), 4);
  stream->ReadBytes(reinterpret_cast<uint8_t*>(&point.y), 4);
  return flutter::EncodableValue(flutter::CustomEncodableValue(point));
}

// Null when value holds no custom value or one of another type: any_cast on a pointer does not
// throw. The result points into value and must not outlive it.
const Point* AsPoint(const flutter::EncodableValue& value) {
  const auto* custom = std::get_if<flutter::CustomEncodableValue>(&value);
  return custom ? std::any_cast<Point>(&custom->value()) : nullptr;
}

}  // namespace codec_test
