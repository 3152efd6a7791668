// The memory the standard codec asks for while decoding one message, in all
// and across every nesting level, against the bytes that message holds.
// Hostile shapes claim at every level as many items as the bytes left could
// hold; the densest valid values show that the bound leaves room for them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/byte_streams.h"
#include "client/standard_message_codec.h"
#include "tests/stand_ins/embedding/client/codec_test_support.h"
#include "tests/support/allocation_probe.h"
#include "tests/support/decode_memory_bound.h"

namespace {

using codec_test::Bytes;
using codec_test::CerrCapture;
using codec_test::ClaimingMessage;
using codec_test::FromHex;
using codec_test::ListOf;
using flutter::StandardMessageCodec;

constexpr int kLevels = flutter::ByteStreamReader::kMaxNesting;

// `levels` containers from `level`, one in the other, each claiming the rest.
ClaimingMessage Nest(size_t size, int levels, ClaimingMessage& (ClaimingMessage::*level)()) {
  ClaimingMessage message(size);
  for (int i = 0; i < levels; ++i) (message.*level)();
  return message;
}

ClaimingMessage Alternating(size_t size, int levels) {
  ClaimingMessage message(size);
  for (int i = 0; i < levels; ++i) i % 2 == 0 ? message.List() : message.Map();
  return message;
}

struct Shape {
  const char* name;
  Bytes message;
  bool decodes;
};

std::vector<Shape> Shapes(size_t size) {
  using M = ClaimingMessage;
  return {
      {"nested lists around nulls", Nest(size, kLevels, &M::List).Nulls(), false},
      {"nested maps around nulls", Nest(size, kLevels, &M::Map).Nulls(), false},
      {"lists and maps around nulls", Alternating(size, kLevels).Nulls(), false},
      {"nested lists around a string", Nest(size, kLevels - 1, &M::List).Text(), false},
      {"nested maps around a string", Nest(size, kLevels - 1, &M::Map).Text(), false},
      {"nested lists around a float64 list", Nest(size, kLevels - 1, &M::List).TypedList(11, 8),
       false},
      {"nested lists around an int32 list", Nest(size, kLevels - 1, &M::List).TypedList(9, 4),
       false},
      {"lists and maps around a float32 list", Alternating(size, kLevels - 1).TypedList(14, 4),
       false},
      {"list of nulls", ClaimingMessage(size).List().Nulls(), true},
      {"list of one-entry maps", ListOf(size / 4, FromHex("0d 01 00 00")), true},
      {"list of empty lists", ListOf(size / 2, FromHex("0c 00")), true},
      {"list of three-element lists", ListOf(size / 4, FromHex("0c 03 00 01 02")), true},
  };
}

TEST(CodecMemoryTest, DecodingAsksForAtMostTheBoundInAll) {
  for (size_t size : {1024u, 64u * 1024u, 1024u * 1024u}) {
    for (const Shape& shape : Shapes(size)) {
      CerrCapture cerr;
      allocation_probe::Reset();
      const bool decoded =
          StandardMessageCodec::GetInstance().DecodeMessage(shape.message) != nullptr;
      const size_t requested = allocation_probe::Total();
      const size_t bytes = shape.message.size();
      EXPECT_EQ(decoded, shape.decodes) << shape.name << ", " << bytes << " bytes";
      // The probe sees the decoder's allocations at all.
      if (shape.decodes) {
        EXPECT_GE(requested, bytes) << shape.name;
      }
      EXPECT_LE(requested, decode_memory_bound::Limit(
                               bytes, decode_memory_bound::kStandardBytesPerMessageByte))
          << shape.name << ": " << requested << " bytes requested for a message of " << bytes
          << " (" << requested / bytes << " per byte; the bound is "
          << decode_memory_bound::kStandardBytesPerMessageByte << " per byte and "
          << decode_memory_bound::kFixedBytes << ")";
    }
  }
}

}  // namespace
