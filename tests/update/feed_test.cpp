// The feed's reader: its envelope (size, first line, key, signature), then
// its body, each refusal from a table of small feeds.
#include <gtest/gtest.h>

#include <string>

#include "tests/update/test_feed_key.h"
#include "update/feed.h"

namespace quillet::update {
namespace {

using quillet_test::SignedFeed;
using quillet_test::TestFeedKey;

// The order of these lines matters, because one test writes the parsed feed out again and compares
// it with this text byte for byte. Others replace single lines, so each has to end in a line feed,
// and no field name followed by a blank may turn up earlier inside another line.
const char kBody[] =
    "product Quillet\n"
    "channel stable\n"
    "version 1.7.1.390\n"
    "sequence 12\n"
    "expires 2027-01-31T00:00:00Z\n"
    "installer-url https://updates.example/Quillet-1.7.1.390-x64.msi?token=t\n"
    "installer-size 123456\n"
    "installer-sha256 00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\n"
    "rollout-percent 25\n"
    "rollout-salt 1.7.1-a\n"
    "notes-url https://quillet.example/notes/1.7.1\n";

// GoogleTest builds a new fixture for each TEST_F. stranger_ signs like the other two but is left
// out of keys_, so a feed it signs is refused for its unknown key and not for a bad signature.
class FeedTest : public ::testing::Test {
 protected:
  TestFeedKey current_, backup_, stranger_;
  // Members are initialised in the order they are declared, so this one has to stay below the keys
  // whose public halves it reads.
  TrustedKeys keys_{current_.PublicKey(), backup_.PublicKey()};
};

// Both trusted keys have to work alike, so the whole reading is repeated for each. installer_url
// has no check of its own here; the comparison of the rewritten body at the end covers it.
TEST_F(FeedTest, AFeedSignedWithEitherFixedKeyReadsWhole) {
  for (const TestFeedKey* key : {&current_, &backup_}) {
    // A new Feed for each key, or values left by the first pass could hide a field that the second
    // failed to fill.
    Feed feed;
    // ASSERT leaves the test on a refusal, since the checks below mean nothing without a feed that
    // was read.
    ASSERT_EQ(ReadFeed(SignedFeed(*key, kBody), keys_, &feed), Refusal::kNone);
    EXPECT_EQ(feed.product, "Quillet");
    EXPECT_EQ(feed.channel, "stable");
    EXPECT_EQ(VersionText(feed.version), "1.7.1.390");
    EXPECT_EQ(feed.sequence, 12);
    EXPECT_EQ(UtcTimeText(feed.expires), "2027-01-31T00:00:00Z");
    EXPECT_EQ(feed.installer_size, 123456u);
    EXPECT_EQ(HexText(feed.installer_sha256.data(), 32),
              "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    EXPECT_EQ(feed.rollout_percent, 25);
    EXPECT_EQ(feed.rollout_salt, "1.7.1-a");
    EXPECT_EQ(feed.notes_url, "https://quillet.example/notes/1.7.1");
    EXPECT_EQ(feed.signed_by, KeyIdOf(key->PublicKey()));
    // The body's text gives the same body back.
    EXPECT_EQ(FeedBodyText(feed), kBody);
  }
}

// The offsets follow from the first line: magic at 0 to 14, a blank at 15, key id at 16 to 31, a
// blank at 32, then the signature's hex digits up to the line feed at kFeedFirstLineSize - 1.
// Damage to that form is expected to read as kNoSignature; a well-formed signature that does not
// match reads as kBadSignature.
TEST_F(FeedTest, EnvelopeRefusals) {
  const std::string good = SignedFeed(current_, kBody);
  std::string flipped_body = good;
  // Offset 3 of the body is the d of product, and flipping its lowest bit (0x64 to 0x65) makes it
  // proeuct. The expected kBadSignature means the signature is judged before the missing product
  // line is.
  flipped_body[kFeedFirstLineSize + 3] ^= 0x01;
  std::string flipped_signature = good;
  // The last signature digit, just before the line feed, becomes a different but valid digit, so
  // the line keeps its form and only the verification can fail.
  flipped_signature[kFeedFirstLineSize - 2] = good[kFeedFirstLineSize - 2] == '0' ? '1' : '0';
  std::string upper = good;
  const size_t letter = upper.find_first_of("abcdef", 16);
  // The search starts at 16 to pass over the letters of the magic. If key id and signature held no
  // letter from a to f, it would run on into the body, and the case would no longer be about
  // uppercase hex.
  ASSERT_LT(letter, kFeedFirstLineSize - 1);
  upper[letter] = static_cast<char>(upper[letter] - 'a' + 'A');
  std::string crlf = good;
  crlf.insert(kFeedFirstLineSize - 1, "\r");
  // The signature covers the padding too, so it cannot be the reason for the refusal. The padding
  // alone is kMaxFeedSize bytes, which puts the whole over the limit.
  const std::string padded =
      SignedFeed(current_, std::string(kBody) + std::string(kMaxFeedSize, '#'));
  const struct {
    const char* what;
    std::string bytes;
    Refusal expected;
  } cases[] = {
      {"empty", "", Refusal::kNoSignature},
      {"body alone", kBody, Refusal::kNoSignature},
      {"another magic", "quillet-feed-v2" + good.substr(15), Refusal::kNoSignature},
      {"first line cut", good.substr(0, kFeedFirstLineSize - 1), Refusal::kNoSignature},
      {"uppercase hex", upper, Refusal::kNoSignature},
      {"CR before LF", crlf, Refusal::kNoSignature},
      {"unknown key", SignedFeed(stranger_, kBody), Refusal::kUnknownKey},
      {"a body byte flipped", flipped_body, Refusal::kBadSignature},
      {"a signature digit changed", flipped_signature, Refusal::kBadSignature},
      {"signed but too large", padded, Refusal::kFeedTooLarge},
      {"no blank after the magic", "quillet-feed-v1-" + good.substr(16), Refusal::kNoSignature},
      {"no blank after the key id", good.substr(0, 32) + "-" + good.substr(33),
       Refusal::kNoSignature},
      {"a signature that is not hex", good.substr(0, 40) + "g" + good.substr(41),
       Refusal::kNoSignature},
  };
  for (const auto& c : cases) {
    Feed feed;
    EXPECT_EQ(ReadFeed(c.bytes, keys_, &feed), c.expected) << c.what;
  }
}

// A valid body with one line replaced (or, with an empty replacement,
// removed) or appended.
std::string BodyWith(const std::string& name, const std::string& line) {
  std::string body = kBody;
  const size_t start = body.find(name + " ");
  // A name that kBody lacks, such as unknown, turns the call into an append; the table adds its
  // extra lines that way.
  if (start == std::string::npos) return body + line;
  // The range takes in the line feed, so a replacement has to bring its own. For sequence, start
  // is 49 and end 61, the 12 bytes of "sequence 12" and its line end.
  const size_t end = body.find('\n', start) + 1;
  return body.replace(start, end - start, line);
}

TEST(FeedBodyTest, EachFieldKeepsItsForm) {
  // Several rows sit on either side of a limit: 9223372036854775807 is the largest int64_t and one
  // more is refused, 65536 is one past 16 bits, and February 29 exists in 2028 but not in 2027.
  // Lines with an unknown name are accepted if well formed, so later feeds can add fields.
  const struct {
    std::string body;
    bool accepted;
  } cases[] = {
      {BodyWith("product", ""), false},
      {BodyWith("channel", ""), false},
      {BodyWith("version", ""), false},
      {BodyWith("sequence", ""), false},
      {BodyWith("expires", ""), false},
      {BodyWith("installer-url", ""), false},
      {BodyWith("installer-size", ""), false},
      {BodyWith("installer-sha256", ""), false},
      {BodyWith("notes-url", ""), true},
      {BodyWith("rollout-salt", ""), false},  // a percentage needs its salt
      {BodyWith("rollout-percent", ""), false},
      {BodyWith("channel", "channel Stable\n"), false},
      {BodyWith("channel", "channel " + std::string(33, 'a') + "\n"), false},
      {BodyWith("version", "version 1.7.1\n"), false},
      {BodyWith("version", "version 1.7.1.65536\n"), false},
      {BodyWith("version", "version 1.7.1.390.1\n"), false},
      {BodyWith("version", "version 1.7.-1.390\n"), false},
      {BodyWith("sequence", "sequence 0\n"), false},
      {BodyWith("sequence", "sequence 9223372036854775807\n"), true},
      {BodyWith("sequence", "sequence 9223372036854775808\n"), false},
      {BodyWith("sequence", "sequence +1\n"), false},
      {BodyWith("expires", "expires 2027-02-29T00:00:00Z\n"), false},
      {BodyWith("expires", "expires 2028-02-29T23:59:59Z\n"), true},
      {BodyWith("expires", "expires 2027-01-31 00:00:00Z\n"), false},
      {BodyWith("installer-url", "installer-url ftp://x/y\n"), false},
      {BodyWith("installer-url", "installer-url https://user@x/y\n"), false},
      {BodyWith("installer-size", "installer-size 0\n"), false},
      {BodyWith("installer-sha256", "installer-sha256 00\n"), false},
      {BodyWith("rollout-percent", "rollout-percent 101\n"), false},
      {BodyWith("rollout-salt", "rollout-salt a b\n"), false},
      {BodyWith("unknown", "future-field anything at all\n"), true},
      {BodyWith("unknown", "product Quillet\n"), false},  // a name twice
      {BodyWith("unknown", "product-without-value\n"), false},
      {BodyWith("unknown", "note a\tb\n"), false},
      {BodyWith("unknown", "note a\rb\n"), false},
      {BodyWith("unknown", "no line end"), false},
      {std::string(kBody) + "\n", false},
      {BodyWith("unknown", "note a\x7f\n"), false},
      {BodyWith("unknown", " product Quillet\n"), false},
      {BodyWith("sequence", "sequence \n"), false},
      {BodyWith("sequence", "sequence 12345678901234567890\n"), false},
      {BodyWith("sequence", "sequence 1a\n"), false},
      {BodyWith("channel", "channel a{\n"), false},
      {BodyWith("channel", "channel a:\n"), false},
      {BodyWith("channel", "channel a_\n"), false},
      {BodyWith("rollout-salt", "rollout-salt \n"), false},
      {BodyWith("rollout-salt", "rollout-salt " + std::string(65, 's') + "\n"), false},
      {BodyWith("rollout-salt", "rollout-salt s\xc3\xa4\n"), false},
      {BodyWith("installer-size", "installer-size x\n"), false},
      {BodyWith("installer-sha256", "installer-sha256 " + std::string(63, '0') + "!\n"), false},
      {BodyWith("installer-sha256", "installer-sha256 " + std::string(63, '0') + "g\n"), false},
      {BodyWith("installer-sha256", "installer-sha256 " + std::string(63, '0') + "A\n"), false},
  };
  for (const auto& c : cases) {
    Feed feed;
    // Only accepted or refused is compared, so a row does not tell which refusal it got. The body
    // is printed on failure because rows have no label.
    EXPECT_EQ(ParseFeedBody(c.body, &feed) == Refusal::kNone, c.accepted) << c.body;
  }
}

// The round trip covers both sides of the epoch: 1969-12-31T23:59:59Z is -1, and
// 2038-01-19T03:14:08Z is 2147483648, the first second that a signed 32-bit count cannot hold.
TEST(FeedTimeTest, TimesReadAndWriteTheSameSecond) {
  for (const char* text : {"1970-01-01T00:00:00Z", "2000-02-29T12:34:56Z", "2038-01-19T03:14:08Z",
                           "9999-12-31T23:59:59Z", "1969-12-31T23:59:59Z"}) {
    int64_t seconds = 0;
    ASSERT_TRUE(ParseUtcTime(text, &seconds)) << text;
    EXPECT_EQ(UtcTimeText(seconds), text);
  }
  int64_t seconds = 0;
  ASSERT_TRUE(ParseUtcTime("2026-12-17T17:30:00Z", &seconds));
  // A fixed number is needed because a reader and a writer that shared the same wrong epoch would
  // still pass the round trip. Here 20804 days of 86400 seconds plus 63000 for 17:30 give
  // 1797528600.
  EXPECT_EQ(seconds, 1797528600);
  // Each text departs from the form in one place, so each separator, digit group and range is
  // tried alone. 1900 was no leap year, as a century has to divide by 400.
  for (const char* text : {"2026-13-01T00:00:00Z", "2026-00-01T00:00:00Z", "2026-04-31T00:00:00Z",
                           "1900-02-29T00:00:00Z", "2026-01-01T24:00:00Z", "2026-01-01T00:00:00",
                           "2026/01-01T00:00:00Z", "2026-01/01T00:00:00Z", "2026-01-01 00:00:00Z",
                           "2026-01-01T00-00:00Z", "2026-01-01T00:00-00Z", "2026-01-01T00:00:00X",
                           "20x6-01-01T00:00:00Z", "2026-0x-01T00:00:00Z", "2026-01-0xT00:00:00Z",
                           "2026-01-01T0x:00:00Z", "2026-01-01T00:0x:00Z", "2026-01-01T00:00:0xZ",
                           "2026-01-00T00:00:00Z"}) {
    EXPECT_FALSE(ParseUtcTime(text, &seconds)) << text;
  }
  // The first day of year 0, and a second before it.
  ASSERT_TRUE(ParseUtcTime("0000-01-01T00:00:00Z", &seconds));
  EXPECT_EQ(UtcTimeText(seconds), "0000-01-01T00:00:00Z");
  // The writer goes below the years tried with the reader: the sign takes one of the year's four
  // places, so year -1 comes out as -001.
  EXPECT_EQ(UtcTimeText(seconds - 1), "-001-12-31T23:59:59Z");
}

}  // namespace
}  // namespace quillet::update
