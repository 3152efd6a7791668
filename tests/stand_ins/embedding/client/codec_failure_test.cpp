// The codec's failure cases: the lines it writes to standard error, and
// messages that are undecodable as a whole (truncated, claiming more than
// they hold, nested too deeply), which must end quickly and cheaply.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "client/byte_streams.h"
#include "client/standard_message_codec.h"
#include "tests/stand_ins/embedding/client/codec_test_support.h"
#include "tests/support/allocation_probe.h"

namespace {

using codec_test::Bytes;
using codec_test::CerrCapture;
using codec_test::FromHex;
using codec_test::ToHex;
using flutter::ByteBufferStreamReader;
using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using flutter::StandardMessageCodec;

constexpr char kInvalidRead[] = "Invalid read in StandardCodecByteStreamReader\n";

const StandardMessageCodec& PointCodec() {
  return StandardMessageCodec::GetInstance(&codec_test::PointSerializer::GetInstance());
}

// Nothing after an unknown type byte can be read as values, so the message
// is undecodable as a whole, with one line however many such bytes follow.
TEST(CodecFailureTest, UnknownTypeMakesTheMessageUndecodableWithOneLine) {
  const struct {
    std::string name;
    Bytes message;
    int type;
  } cases[] = {
      {"alone", FromHex("0f"), 15},
      {"in a list", FromHex("0c 02 0f 01"), 15},
      {"as a map key", FromHex("0d 01 7f 01"), 127},
      {"after a value", FromHex("0c 02 01 82"), 130},
      {"a run of them",
       codec_test::Concat(FromHex("0c ff a0 86 01 00"), codec_test::Repeat(0x0f, 100000)), 15},
      {"a map of them",
       codec_test::Concat(FromHex("0d ff 50 c3 00 00"), codec_test::Repeat(0xff, 100000)), 255},
  };
  for (const auto& c : cases) {
    CerrCapture cerr;
    EXPECT_EQ(StandardMessageCodec::GetInstance().DecodeMessage(c.message), nullptr) << c.name;
    EXPECT_EQ(cerr.text(), "Unknown type in StandardCodecSerializer::ReadValueOfType: " +
                               std::to_string(c.type) + "\n")
        << c.name;
  }
}

TEST(CodecFailureTest, ExtensionTypeIsUnknownToThePlainCodec) {
  CerrCapture cerr;
  EXPECT_EQ(StandardMessageCodec::GetInstance().DecodeMessage(FromHex("80")), nullptr);
  EXPECT_EQ(cerr.text(), "Unknown type in StandardCodecSerializer::ReadValueOfType: 128\n");
  // The same byte is a value to the extension that knows it.
  EXPECT_NE(PointCodec().DecodeMessage(FromHex("80 01 00 00 00 02 00 00 00")), nullptr);
}

TEST(CodecFailureTest, CustomValueWithoutExtensionIsWrittenAsNull) {
  const EncodableValue point(flutter::CustomEncodableValue(codec_test::Point{1, 2}));
  const struct {
    EncodableValue value;
    const char* hex;
  } cases[] = {
      {point, "00"},
      {EncodableList{point, EncodableValue(true)}, "0c 02 00 01"},
  };
  for (const auto& c : cases) {
    CerrCapture cerr;
    const auto bytes = StandardMessageCodec::GetInstance().EncodeMessage(c.value);
    EXPECT_EQ(ToHex(*bytes), ToHex(FromHex(c.hex)));
    EXPECT_EQ(cerr.text(),
              "Unhandled custom type in StandardCodecSerializer::WriteValue. Custom types require "
              "codec extensions.\n");
  }
}

TEST(ByteStreamReaderTest, ReadingPastTheEndYieldsZeroAndLeavesTheDestination) {
  const uint8_t bytes[] = {7, 8};
  ByteBufferStreamReader reader(bytes, sizeof(bytes));
  CerrCapture cerr;

  uint8_t destination[3] = {9, 9, 9};
  reader.ReadBytes(destination, 3);
  EXPECT_EQ(ToHex(destination, 3), "09 09 09");
  EXPECT_TRUE(reader.failed());
  EXPECT_EQ(cerr.text(), kInvalidRead);

  EXPECT_EQ(reader.ReadByte(), 7);
  EXPECT_EQ(reader.ReadByte(), 8);
  EXPECT_EQ(reader.ReadByte(), 0);
  EXPECT_EQ(cerr.text(), std::string(kInvalidRead) + kInvalidRead);
}

// Padding counts from the message start, for readers and writers alike;
// alignment 0 or 1 asks for none. A reader whose padding would run past the
// end fails and stands at the end.
TEST(ByteStreamTest, AlignmentPadsToTheNextMultipleFromTheMessageStart) {
  const struct {
    size_t position;
    uint8_t alignment;
    size_t read_to;  // the reader's position afterwards
    bool read_fails;
    size_t written;  // the writer's size afterwards
  } cases[] = {
      {0, 8, 0, false, 0}, {3, 0, 3, false, 3}, {3, 1, 3, false, 3},  {3, 4, 4, false, 4},
      {5, 8, 8, false, 8}, {8, 8, 8, false, 8}, {9, 8, 10, true, 16}, {10, 4, 10, true, 12},
  };
  const uint8_t message[10] = {};
  for (const auto& c : cases) {
    const std::string name =
        "alignment " + std::to_string(c.alignment) + " at " + std::to_string(c.position);
    ByteBufferStreamReader reader(message, sizeof(message));
    uint8_t skipped[sizeof(message)];
    reader.ReadBytes(skipped, c.position);
    CerrCapture cerr;
    reader.ReadAlignment(c.alignment);
    EXPECT_EQ(sizeof(message) - reader.Remaining(), c.read_to) << name;
    EXPECT_EQ(reader.failed(), c.read_fails) << name;
    EXPECT_EQ(cerr.text(), c.read_fails ? kInvalidRead : "") << name;

    std::vector<uint8_t> written(c.position, 0xaa);
    flutter::ByteBufferStreamWriter writer(&written);
    writer.WriteAlignment(c.alignment);
    std::vector<uint8_t> expected(c.position, 0xaa);
    expected.resize(c.written, 0);
    EXPECT_EQ(ToHex(written), ToHex(expected)) << name;
  }
}

// A rich message through the extension: every type, nested, with padding.
Bytes RichMessage() {
  const EncodableValue value = EncodableList{
      EncodableValue(),
      EncodableValue(true),
      EncodableValue(int32_t{-5}),
      EncodableValue(int64_t{1} << 40),
      EncodableValue(2.25),
      EncodableValue(std::string(300, 'q')),
      EncodableValue(std::vector<uint8_t>{1, 2, 3}),
      EncodableValue(std::vector<int32_t>{1, 2}),
      EncodableValue(std::vector<int64_t>{3}),
      EncodableValue(std::vector<double>{0.5}),
      EncodableValue(std::vector<float>{0.25f}),
      EncodableMap{{EncodableValue("k"), EncodableList{EncodableValue(false), EncodableValue()}}},
      EncodableValue(flutter::CustomEncodableValue(codec_test::Point{3, 4})),
  };
  return *PointCodec().EncodeMessage(value);
}

TEST(CodecFailureTest, MessageTruncatedAtAnyByteIsUndecodable) {
  const Bytes message = RichMessage();
  ASSERT_NE(PointCodec().DecodeMessage(message), nullptr);
  for (size_t size = 1; size < message.size(); ++size) {
    CerrCapture cerr;
    EXPECT_EQ(PointCodec().DecodeMessage(message.data(), size), nullptr)
        << "cut to " << size << " of " << message.size() << " bytes";
    EXPECT_EQ(cerr.text().find(kInvalidRead), 0u) << "cut to " << size << ": " << cerr.text();
  }
}

TEST(CodecFailureTest, DeclaredSizesBeyondTheMessageAreUndecodableWithoutReserving) {
  const char* const cases[] = {
      "0c 05 00 00 00",                       // list of 5 holding 3 bytes
      "0c ff ff ff ff ff 00 00 00",           // list of 4 Gi elements
      "0c 01 0c ff ff ff ff ff",              // the same, nested
      "0d 02 00 00 00",                       // map of 2 needs 4 bytes
      "0d ff ff ff ff ff 00 00",              // map of 4 Gi entries
      "07 ff ff ff ff ff 61",                 // string of 4 GiB
      "05 ff ff ff ff 7f 31",                 // legacy integer text of 2 GiB
      "08 fe ff ff 01",                       // uint8 list of 64 KiB
      "09 ff ff ff ff 3f 00 00 01 00 00 00",  // int32 list of 1 Gi
      "0a ff ff ff ff 1f 00 00 01 00 00 00",  // int64 list of 512 Mi
      "0b ff ff ff ff 1f 00 00 01 00 00 00",  // float64 list of 512 Mi
      "0e ff ff ff ff 3f 00 00 01 00 00 00",  // float32 list of 1 Gi
      "0a 01 00 00 00 00 00 00 01 00 00 00",  // one int64, only 4 bytes
      "07 fe 01",                             // size cut short
      "06 00 00",                             // padding runs out
  };
  // The probe sees the codec's allocations at all.
  allocation_probe::Reset();
  StandardMessageCodec::GetInstance().DecodeMessage(
      codec_test::Concat(FromHex("07 fe 00 10"), Bytes(4096, 'x')));
  ASSERT_GE(allocation_probe::Largest(), 4096u);

  for (const char* hex : cases) {
    const Bytes message = FromHex(hex);
    CerrCapture cerr;
    allocation_probe::Reset();
    const auto value = StandardMessageCodec::GetInstance().DecodeMessage(message);
    const size_t largest = allocation_probe::Largest();
    EXPECT_EQ(value, nullptr) << hex;
    EXPECT_LT(largest, 1024u) << hex;
    EXPECT_EQ(cerr.text(), kInvalidRead) << hex;
  }
}

// `depth` lists (or maps) nested one in the other around a null.
Bytes Nested(const char* level, size_t depth) {
  const Bytes one = FromHex(level);
  Bytes message;
  message.reserve(one.size() * depth + 1);
  for (size_t i = 0; i < depth; ++i) message.insert(message.end(), one.begin(), one.end());
  message.push_back(0);
  return message;
}

size_t Depth(const EncodableValue& value) {
  size_t depth = 0;
  const EncodableValue* current = &value;
  for (;;) {
    if (const auto* list = std::get_if<EncodableList>(current)) {
      current = &list->front();
    } else if (const auto* map = std::get_if<EncodableMap>(current)) {
      current = &map->begin()->second;
    } else {
      return depth;
    }
    ++depth;
  }
}

TEST(CodecFailureTest, NestingBeyondTheLimitIsUndecodable) {
  static_assert(flutter::ByteStreamReader::kMaxNesting == 64, "the limit the peers rely on");
  for (const char* level : {"0c 01", "0d 01 00"}) {
    const auto deepest = StandardMessageCodec::GetInstance().DecodeMessage(Nested(level, 64));
    ASSERT_NE(deepest, nullptr) << level;
    EXPECT_EQ(Depth(*deepest), 64u) << level;

    for (size_t depth : {65, 100000}) {
      CerrCapture cerr;
      EXPECT_EQ(StandardMessageCodec::GetInstance().DecodeMessage(Nested(level, depth)), nullptr)
          << level << " x " << depth;
    }
  }
}

}  // namespace

namespace {

// A list of one element, `depth` levels deep around null.
EncodableValue NestedList(int depth) {
  EncodableValue value;
  for (int i = 0; i < depth; ++i) value = EncodableList{value};
  return value;
}

}  // namespace

// Two equal keys of lists nested 60 deep: compared both ways round at every
// level, as the variant itself does, this would take 2^60 steps and never
// end. Each level is compared once, so it decodes like any other message.
TEST(CodecFailureTest, DeeplyNestedMapKeysAreComparedOncePerLevel) {
  std::string key;
  for (int i = 0; i < 60; ++i) key += "0c01";
  key += "00";
  const auto value =
      StandardMessageCodec::GetInstance().DecodeMessage(FromHex("0d02" + key + "01" + key + "02"));
  ASSERT_NE(value, nullptr);
  EXPECT_TRUE(*value == EncodableValue(EncodableMap{{NestedList(60), EncodableValue(false)}}));
}

// Keys keep the order they always had: the variant's own.
TEST(EncodableValueTest, OrderIsTheVariantsOwn) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<EncodableValue> values = {
      EncodableValue(),
      EncodableValue(false),
      EncodableValue(true),
      EncodableValue(int32_t{-1}),
      EncodableValue(int64_t{-1}),
      EncodableValue(1.5),
      EncodableValue(nan),
      EncodableValue("a"),
      EncodableValue("ab"),
      EncodableValue(std::vector<uint8_t>{1, 2}),
      EncodableValue(std::vector<double>{nan}),
      EncodableList{},
      EncodableList{EncodableValue(1)},
      EncodableList{EncodableValue(1), EncodableValue()},
      EncodableList{EncodableValue(nan), EncodableValue(2)},
      EncodableList{EncodableValue(nan), EncodableValue(1)},
      EncodableList{EncodableValue("b")},
      NestedList(3),
      NestedList(4),
      EncodableMap{},
      EncodableMap{{EncodableValue(1), EncodableValue(2)}},
      EncodableMap{{EncodableValue(1), EncodableValue(3)}},
      EncodableMap{{EncodableValue(1), EncodableValue(2)}, {EncodableValue(2), EncodableValue()}},
      EncodableMap{{EncodableValue(0), EncodableValue(9)}},
      EncodableMap{{NestedList(2), EncodableList{EncodableValue(nan)}}},
      EncodableValue(std::vector<float>{1.0f}),
  };
  for (const EncodableValue& a : values) {
    for (const EncodableValue& b : values) {
      EXPECT_EQ(a < b, a.variant() < b.variant())
          << "alternatives " << a.index() << " and " << b.index();
    }
  }
}
