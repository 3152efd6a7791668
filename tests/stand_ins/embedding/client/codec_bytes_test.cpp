// The standard codec against exact bytes: every type, the three size forms,
// alignment counted from the message start, nesting and codec extensions.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "client/standard_message_codec.h"
#include "tests/stand_ins/embedding/client/codec_test_support.h"

namespace {

using codec_test::Bytes;
using codec_test::Concat;
using codec_test::FromHex;
using codec_test::Repeat;
using codec_test::ToHex;
using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using flutter::StandardMessageCodec;

// One table of named values and bytes drives the codec both ways: a row's value is encoded and
// compared byte for byte, and its bytes are decoded and compared as a value. The row's name also
// becomes the name of its test. Separate tests cover bytes that are only decoded, custom values
// written by an extension, and which calls share a codec instance. In the hex text, bars merely
// set the fields apart.
struct Case {
  std::string name;
  EncodableValue value;
  Bytes bytes;
};

// Failing cases name themselves rather than dump their bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The letter takes one byte in UTF-8, so the character count is also the size the codec writes.
std::string Text(size_t size) { return std::string(size, 'x'); }

// Padding goes after the type byte and any size, up to the next multiple of the element width. A
// float64 whose type byte sits at offset 2 would start at 3, so 5 zero bytes bring it to 8; with
// the type byte at 7 it starts at 8 and needs none. An empty int32 list ends its size at offset 2
// and is still padded to 4.
std::vector<Case> Cases() {
  // Sizes up to 253 take one byte. From 254 on, fe introduces a 16-bit little-endian size, so 300
  // (0x012c) is fe 2c 01; from 65536 on, ff introduces a 32-bit one. The size form shifts the
  // alignment too: an int32 list of 254 has a 4-byte header and no padding, one of 65536 has a
  // 6-byte header and 2 bytes of padding.
  return {
      {"null at top level is no bytes", EncodableValue(), {}},
      {"true", EncodableValue(true), FromHex("01")},
      {"false", EncodableValue(false), FromHex("02")},
      {"int32", EncodableValue(int32_t{-2}), FromHex("03 fe ff ff ff")},
      {"int64 alternative stays int64", EncodableValue(int64_t{7}),
       FromHex("04 07 00 00 00 00 00 00 00")},
      {"integers by alternative",
       EncodableList{EncodableValue(int32_t{7}), EncodableValue(int32_t{-2}),
                     EncodableValue(int64_t{4294967296})},
       FromHex("0c 03 | 03 07 00 00 00 | 03 fe ff ff ff | 04 00 00 00 00 01 00 00 00")},
      {"float64 at top level pads 7", EncodableValue(1.5),
       FromHex("06 | 00 00 00 00 00 00 00 | 00 00 00 00 00 00 f8 3f")},
      {"float64 at offset 2 pads 5", EncodableList{EncodableValue(1.5)},
       FromHex("0c 01 | 06 | 00 00 00 00 00 | 00 00 00 00 00 00 f8 3f")},
      {"float64 at offset 5 pads 2", EncodableList{EncodableValue("a"), EncodableValue(1.5)},
       FromHex("0c 02 | 07 01 61 | 06 | 00 00 | 00 00 00 00 00 00 f8 3f")},
      {"float64 at offset 7 needs no padding",
       EncodableList{EncodableValue("abc"), EncodableValue(1.5)},
       FromHex("0c 02 | 07 03 61 62 63 | 06 | 00 00 00 00 00 00 f8 3f")},
      {"alignment counts from the message, not the inner list",
       EncodableList{EncodableValue(EncodableList{EncodableValue(1.5)})},
       FromHex("0c 01 | 0c 01 | 06 | 00 00 00 | 00 00 00 00 00 00 f8 3f")},
      {"string counts UTF-8 bytes", EncodableValue("h\xc3\xa9"), FromHex("07 03 | 68 c3 a9")},
      {"empty string", EncodableValue(""), FromHex("07 00")},
      {"NUL inside a string is data", EncodableValue(std::string("a\0b", 3)),
       FromHex("07 03 61 00 62")},
      {"uint8 list", EncodableValue(std::vector<uint8_t>{1, 2, 255}), FromHex("08 03 01 02 ff")},
      {"int32 list after odd offset",
       EncodableList{EncodableValue(true), EncodableValue(std::vector<int32_t>{1, -1})},
       FromHex("0c 02 | 01 | 09 02 | 00 00 00 | 01 00 00 00 ff ff ff ff")},
      {"int32 list already aligned", EncodableList{EncodableValue(std::vector<int32_t>{5})},
       FromHex("0c 01 | 09 01 | 05 00 00 00")},
      {"empty int32 list is padded too", EncodableValue(std::vector<int32_t>{}),
       FromHex("09 00 | 00 00")},
      {"empty int64 list is padded too", EncodableValue(std::vector<int64_t>{}),
       FromHex("0a 00 | 00 00 00 00 00 00")},
      {"int64 list", EncodableValue(std::vector<int64_t>{1, -1}),
       FromHex("0a 02 | 00 00 00 00 00 00 | 01 00 00 00 00 00 00 00 | ff ff ff ff ff ff ff ff")},
      {"float64 list in a map",
       EncodableMap{{EncodableValue("k"), EncodableValue(std::vector<double>{1.0})}},
       FromHex("0d 01 | 07 01 6b | 0b 01 | 00 | 00 00 00 00 00 00 f0 3f")},
      {"float32 list after odd offset",
       EncodableList{EncodableValue(), EncodableValue(std::vector<float>{1.0f, -2.0f})},
       FromHex("0c 02 | 00 | 0e 02 | 00 00 00 | 00 00 80 3f 00 00 00 c0")},
      {"list of null, true, false",
       EncodableList{EncodableValue(), EncodableValue(true), EncodableValue(false)},
       FromHex("0c 03 | 00 | 01 | 02")},
      {"nested lists", EncodableList{EncodableList{}, EncodableList{EncodableValue(int32_t{1})}},
       FromHex("0c 02 | 0c 00 | 0c 01 03 01 00 00 00")},
      {"map with keys of several types in key order",
       EncodableMap{{EncodableValue("a"), EncodableList{EncodableValue(true)}},
                    {EncodableValue(int32_t{1}), EncodableValue()}},
       FromHex("0d 02 | 03 01 00 00 00 | 00 | 07 01 61 | 0c 01 01")},
      {"empty map", EncodableMap{}, FromHex("0d 00")},
      {"size 253 is one byte", EncodableValue(Text(253)),
       Concat(FromHex("07 fd"), Repeat('x', 253))},
      {"size 254 takes the 16-bit form", EncodableValue(Text(254)),
       Concat(FromHex("07 fe fe 00"), Repeat('x', 254))},
      {"size 300", EncodableValue(Text(300)), Concat(FromHex("07 fe 2c 01"), Repeat('x', 300))},
      {"size 65535 is the last 16-bit size", EncodableValue(Text(65535)),
       Concat(FromHex("07 fe ff ff"), Repeat('x', 65535))},
      {"size 65536 takes the 32-bit form", EncodableValue(Text(65536)),
       Concat(FromHex("07 ff 00 00 01 00"), Repeat('x', 65536))},
      {"list count 254", EncodableList(254), Concat(FromHex("0c fe fe 00"), Repeat(0, 254))},
      {"uint8 list of 65536", EncodableValue(std::vector<uint8_t>(65536, 7)),
       Concat(FromHex("08 ff 00 00 01 00"), Repeat(7, 65536))},
      {"int32 list count 254 then aligned", EncodableValue(std::vector<int32_t>(254, -1)),
       Concat(FromHex("09 fe fe 00"), Repeat(0xff, 254 * 4))},
      {"int32 list count 65536 pads 2 after the size",
       EncodableValue(std::vector<int32_t>(65536, 0)),
       Concat(FromHex("09 ff 00 00 01 00 | 00 00"), Repeat(0, 65536 * 4))},
  };
}

class CodecBytesTest : public ::testing::TestWithParam<Case> {};

TEST_P(CodecBytesTest, EncodesToExactBytes) {
  const Case& c = GetParam();
  const auto bytes = StandardMessageCodec::GetInstance().EncodeMessage(c.value);
  // The null value encodes to no bytes, but that must still be an empty vector and not a null
  // pointer.
  ASSERT_NE(bytes, nullptr);
  // Compared as hex text, so that a failure prints the bytes in the notation of the table.
  EXPECT_EQ(ToHex(*bytes), ToHex(c.bytes));
}

TEST_P(CodecBytesTest, DecodesBackToTheValue) {
  const Case& c = GetParam();
  const auto value = StandardMessageCodec::GetInstance().DecodeMessage(c.bytes);
  ASSERT_NE(value, nullptr) << ToHex(c.bytes);
  // Equality needs the same alternative as well as the same content: an int32 7 does not equal an
  // int64 7. The indices in the message show such a mismatch.
  EXPECT_TRUE(*value == c.value) << "alternative " << value->index() << ", expected "
                                 << c.value.index();
}

INSTANTIATE_TEST_SUITE_P(Table, CodecBytesTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, so
                           // "size 300" becomes size_300. Two rows whose names become equal this
                           // way would clash, so new names must differ in more than punctuation.
                           std::string name;
                           for (char c : info.param.name) {
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char can hold.
                             name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
                           }
                           return name;
                         });

// Forms that no writer produces but every reader accepts.
TEST(CodecDecodeTest, AcceptsWhatOnlyReadersSee) {
  const struct {
    // Type 05 carries its digits as text and comes back as the string "-1f", not as a number. The
    // fe and ff rows spell a size of 1 in the longer forms, which a reader must take although one
    // byte would do.
    const char* hex;
    EncodableValue value;
  } cases[] = {
      {"", EncodableValue()},
      {"00", EncodableValue()},
      {"05 03 2d 31 66", EncodableValue("-1f")},
      {"07 fe 01 00 61", EncodableValue("a")},
      {"0c ff 01 00 00 00 01", EncodableList{EncodableValue(true)}},
      {"04 ff ff ff ff ff ff ff ff", EncodableValue(int64_t{-1})},
  };
  for (const auto& c : cases) {
    const auto value = StandardMessageCodec::GetInstance().DecodeMessage(FromHex(c.hex));
    // Empty input is valid too: it must give a null value, not a null pointer.
    ASSERT_NE(value, nullptr) << c.hex;
    EXPECT_TRUE(*value == c.value) << c.hex << ": alternative " << value->index();
  }
}

TEST(CodecExtensionTest, CustomValuesNestedInListsAndMapsUseTheExtension) {
  // The extension is chosen by the serializer passed here; the codec returned without an argument
  // is a different instance.
  const auto& codec =
      StandardMessageCodec::GetInstance(&codec_test::PointSerializer::GetInstance());
  const EncodableValue value = EncodableList{
      EncodableValue(flutter::CustomEncodableValue(codec_test::Point{1, 2})),
      EncodableMap{{EncodableValue("p"),
                    EncodableValue(flutter::CustomEncodableValue(codec_test::Point{-1, 0}))}}};
  // A point is the type byte 80 and two little-endian int32 values. They are not aligned: the
  // first point's type byte is at offset 2 and its x follows at once at offset 3.
  const Bytes expected =
      FromHex("0c 02 | 80 01 00 00 00 02 00 00 00 | 0d 01 07 01 70 | 80 ff ff ff ff 00 00 00 00");

  const auto bytes = codec.EncodeMessage(value);
  EXPECT_EQ(ToHex(*bytes), ToHex(expected));

  // Decodes the expected bytes rather than the encoder's output, so an error made alike in both
  // directions cannot hide.
  const auto decoded = codec.DecodeMessage(expected);
  ASSERT_NE(decoded, nullptr);
  // std::get throws on a wrong alternative, which GoogleTest reports as a failure of this test.
  const auto& list = std::get<EncodableList>(*decoded);
  ASSERT_EQ(list.size(), 2u);
  const codec_test::Point* first = codec_test::AsPoint(list[0]);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->x, 1);
  EXPECT_EQ(first->y, 2);
  const auto& map = std::get<EncodableMap>(list[1]);
  // Must hold before begin() is dereferenced below.
  ASSERT_EQ(map.size(), 1u);
  const codec_test::Point* second = codec_test::AsPoint(map.begin()->second);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->x, -1);
  EXPECT_EQ(second->y, 0);
}

TEST(CodecExtensionTest, OneCodecPerSerializer) {
  const auto& plain = StandardMessageCodec::GetInstance();
  const auto& points =
      StandardMessageCodec::GetInstance(&codec_test::PointSerializer::GetInstance());
  // Naming the standard serializer explicitly must give the same object as passing none. Addresses
  // are compared, since the point is identity and not equal behaviour.
  EXPECT_EQ(&plain,
            &StandardMessageCodec::GetInstance(&flutter::StandardCodecSerializer::GetInstance()));
  EXPECT_EQ(&points,
            &StandardMessageCodec::GetInstance(&codec_test::PointSerializer::GetInstance()));
  EXPECT_NE(&plain, &points);
}

}  // namespace
