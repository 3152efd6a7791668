// Helpers shared by the codec and channel tests: hex bytes, a capture of
// standard error, and a small codec extension with one custom type.
#pragma once

#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "client/standard_codec_serializer.h"
#include "tests/support/cerr_capture.h"

namespace codec_test {

using Bytes = std::vector<uint8_t>;

// Parses "0c 01 | 00": pairs of hex digits; blanks and bars are for reading.
Bytes FromHex(const std::string& text);
// Lower-case hex with one blank between bytes, so a failing check shows both.
std::string ToHex(const Bytes& bytes);
std::string ToHex(const uint8_t* bytes, size_t size);

Bytes Concat(Bytes head, const Bytes& tail);
Bytes Repeat(uint8_t byte, size_t count);
// A list of `count` copies of the encoded `element`, its size in the five-byte form.
Bytes ListOf(size_t count, const Bytes& element);

// Builds a message of exactly `size` bytes whose containers each claim as
// many items as the bytes after their header could hold, the way a hostile
// sender makes every nesting level reserve against the same bytes. Counts use
// the five-byte size form.
class ClaimingMessage {
 public:
  explicit ClaimingMessage(size_t size) : size_(size) {}

  // A list claiming one element per byte left.
  ClaimingMessage& List();
  // A map claiming one entry per two bytes left, then its first key (null).
  ClaimingMessage& Map();
  // Bytes as they are, such as a record's type byte.
  ClaimingMessage& Raw(const std::string& hex);

  // The last value, filling the message to its size:
  Bytes Nulls();                 // nulls
  Bytes Text();                  // one string of every byte left
  Bytes TypedList(uint8_t type,  // one typed list, each element present
                  size_t width);

 private:
  size_t Left() const { return size_ > bytes_.size() ? size_ - bytes_.size() : 0; }
  void Size32(size_t count);
  Bytes Filled(uint8_t filler);

  size_t size_;
  Bytes bytes_;
};

using quillet_test::CerrCapture;

// A custom type of the test extension: type byte 128, then x and y as int32.
struct Point {
  int32_t x = 0;
  int32_t y = 0;
};

class PointSerializer : public flutter::StandardCodecSerializer {
 public:
  static const PointSerializer& GetInstance();

  void WriteValue(const flutter::EncodableValue& value,
                  flutter::ByteStreamWriter* stream) const override;
  flutter::EncodableValue ReadValueOfType(uint8_t type,
                                          flutter::ByteStreamReader* stream) const override;
};

// The Point held by `value`, or nullptr when it holds none.
const Point* AsPoint(const flutter::EncodableValue& value);

}  // namespace codec_test
