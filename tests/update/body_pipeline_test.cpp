// The download's check and write on a thread of their own: every byte in
// order, a refusal or a failed write stops the transfer, and nothing of a
// refused piece is written.
#include "update/body_pipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::update {
namespace {

// The seed is fixed, so a given size yields the same bytes on every run. The product wraps at 32
// bits, and bits 16 to 23 are taken because the lowest bits of such a generator repeat quickly,
// which could hide swapped pieces.
std::vector<uint8_t> Body(size_t size) {
  std::vector<uint8_t> body(size);
  uint32_t x = 12345;
  for (uint8_t& byte : body) {
    x = x * 1103515245 + 12345;
    byte = static_cast<uint8_t>(x >> 16);
  }
  return body;
}

Sha256Digest DigestOf(const std::vector<uint8_t>& body) {
  return Sha256Of(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

TEST(BodyPipelineTest, EveryPieceIsCheckedAndWrittenInOrder) {
  // The odd 17 bytes make the last piece a short one: pieces of 1 MiB come as three full ones and
  // one of 17 bytes.
  const std::vector<uint8_t> body = Body(3 * 1024 * 1024 + 17);
  for (const size_t piece : {size_t{1} << 20, size_t{65536}, size_t{4093}}) {
    SCOPED_TRACE(piece);
    BodyCheck check(body.size(), DigestOf(body));
    std::vector<uint8_t> file;
    BodyPipeline pipeline(&check, [&file](const uint8_t* bytes, size_t size) {
      file.insert(file.end(), bytes, bytes + size);
      return true;
    });
    for (size_t at = 0; at < body.size(); at += piece) {
      ASSERT_TRUE(pipeline.Take(body.data() + at, std::min(piece, body.size() - at)));
    }
    // The sink fills the vector on the pipeline's thread, so it is compared only after this call
    // has ended the work.
    const BodyPipeline::End end = pipeline.Finish();
    EXPECT_EQ(end.refusal, Refusal::kNone);
    EXPECT_TRUE(end.written);
    EXPECT_EQ(check.Finish(), Refusal::kNone);
    EXPECT_EQ(file, body);
  }
}

TEST(BodyPipelineTest, ARefusalOrAFailedWriteStopsTheTransfer) {
  const std::vector<uint8_t> body = Body(1024 * 1024);
  const struct {
    const char* what;
    uint64_t expected_size;
    int writes_before_failing;  // -1: never fails
    Refusal refusal;
    bool written;
  } cases[] = {
      {"a body longer than the feed's size", 200 * 1024, -1, Refusal::kBodyTooLong, true},
      {"a disk that fills up", body.size(), 3, Refusal::kNone, false},
  };
  for (const auto& c : cases) {
    // For the long body, three pieces make 196608 bytes, within the 204800 expected; a fourth
    // makes 262144 and is refused. No write fails there, so `written` stays true.
    SCOPED_TRACE(c.what);
    BodyCheck check(c.expected_size, DigestOf(body));
    size_t written_bytes = 0;
    int writes = 0;
    BodyPipeline pipeline(&check, [&](const uint8_t*, size_t size) {
      // The count starts at 0, so a limit of 3 lets three writes through and fails the fourth; -1
      // never matches.
      if (writes++ == c.writes_before_failing) return false;
      written_bytes += size;
      return true;
    });
    bool stopped = false;
    // The check runs on another thread, so the loop does not assert which Take reports the stop;
    // the verdict is read from Finish.
    for (size_t at = 0; at < body.size() && !stopped; at += 65536) {
      stopped = !pipeline.Take(body.data() + at, 65536);
    }
    const BodyPipeline::End end = pipeline.Finish();
    EXPECT_EQ(end.refusal, c.refusal);
    EXPECT_EQ(end.written, c.written);
    EXPECT_LE(written_bytes, c.expected_size) << "nothing of a refused piece is written";
    // Finished twice (the destructor too): the same end.
    EXPECT_EQ(pipeline.Finish().refusal, c.refusal);
  }
}

}  // namespace
}  // namespace quillet::update
