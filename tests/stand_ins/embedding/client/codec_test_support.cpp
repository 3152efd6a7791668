/*
 * Builds encoded messages byte by byte and converts between bytes and hex, so tests can spell out
 * what the codec reads and writes. ClaimingMessage appends headers to bytes_, each taking its
 * count from the room left at that moment, so the order of calls sets the nesting; Nulls, Text or
 * TypedList ends the chain with a copy filled up to size_. PointSerializer handles one extra type
 * byte and leaves the rest to the standard serializer.
 */
#include "tests/stand_ins/embedding/client/codec_test_support.h"

#include <algorithm>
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

Bytes ListOf(size_t count, const Bytes& element) {
  Bytes message = {12, 0xff};
  for (int shift = 0; shift < 32; shift += 8)
    message.push_back(static_cast<uint8_t>(count >> shift));
  message.reserve(message.size() + count * element.size());
  for (size_t i = 0; i < count; ++i) message.insert(message.end(), element.begin(), element.end());
  return message;
}

// Writes the marker 0xff, then the low 32 bits of the count, low byte first: 1018 becomes ff fa 03
// 00 00.
void ClaimingMessage::Size32(size_t count) {
  bytes_.push_back(0xff);
  for (int shift = 0; shift < 32; shift += 8)
    bytes_.push_back(static_cast<uint8_t>(count >> shift));
}

ClaimingMessage& ClaimingMessage::List() {
  bytes_.push_back(12);
  Size32(Left() > 5 ? Left() - 5 : 0);
  return *this;
}

ClaimingMessage& ClaimingMessage::Map() {
  bytes_.push_back(13);
  // On a fresh 1024-byte message 1023 bytes are left here, so the claim is (1023 - 5) / 2 = 509
  // entries. The null key makes whatever is appended next its value.
  Size32(Left() > 5 ? (Left() - 5) / 2 : 0);
  bytes_.push_back(0);
  return *this;
}

ClaimingMessage& ClaimingMessage::Raw(const std::string& hex) {
  const Bytes raw = FromHex(hex);
  bytes_.insert(bytes_.end(), raw.begin(), raw.end());
  return *this;
}

Bytes ClaimingMessage::Filled(uint8_t filler) {
  // Taking the larger size keeps headers that already run past size_ from being cut off.
  Bytes message = bytes_;
  message.resize(std::max(size_, message.size()), filler);
  return message;
}

Bytes ClaimingMessage::Nulls() { return Filled(0); }

Bytes ClaimingMessage::Text() {
  bytes_.push_back(7);
  Size32(Left() > 5 ? Left() - 5 : 0);
  return Filled('x');
}

Bytes ClaimingMessage::TypedList(uint8_t type, size_t width) {
  bytes_.push_back(type);
  // Elements start at a multiple of their width from the message start. In a fresh 1024-byte
  // message with width 8 the header ends at 6, so 2 bytes of padding leave 1016, or 127 elements.
  const size_t header_end = bytes_.size() + 5;
  const size_t padding = (width - header_end % width) % width;
  const size_t data = size_ > header_end + padding ? size_ - header_end - padding : 0;
  Size32(data / width);
  // Less than one element's width may be left over: zeros after the list.
  return Filled(0);
}

const PointSerializer& PointSerializer::GetInstance() {
  static const PointSerializer instance;
  return instance;
}

void PointSerializer::WriteValue(const flutter::EncodableValue& value,
                                 flutter::ByteStreamWriter* stream) const {
  if (const Point* point = AsPoint(value)) {
    stream->WriteByte(128);
    stream->WriteBytes(reinterpret_cast<const uint8_t*>(&point->x), 4);
    stream->WriteBytes(reinterpret_cast<const uint8_t*>(&point->y), 4);
    return;
  }
  StandardCodecSerializer::WriteValue(value, stream);
}

flutter::EncodableValue PointSerializer::ReadValueOfType(uint8_t type,
                                                         flutter::ByteStreamReader* stream) const {
  if (type != 128) return StandardCodecSerializer::ReadValueOfType(type, stream);
  Point point;
  // A failed read leaves its destination untouched, so a truncated Point keeps its zeros and the
  // stream carries the failure.
  stream->ReadBytes(reinterpret_cast<uint8_t*>(&point.x), 4);
  stream->ReadBytes(reinterpret_cast<uint8_t*>(&point.y), 4);
  return flutter::EncodableValue(flutter::CustomEncodableValue(point));
}

const Point* AsPoint(const flutter::EncodableValue& value) {
  // The result points into `value`, so it is good only while that lives unchanged.
  const auto* custom = std::get_if<flutter::CustomEncodableValue>(&value);
  return custom ? std::any_cast<Point>(&custom->value()) : nullptr;
}

}  // namespace codec_test
