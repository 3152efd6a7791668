// The updater's decisions past the feed's envelope: whether a release
// applies, the addresses it may fetch, rollout, the schedule and its
// back-off, the download's check, and what is kept between runs.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "system/http_client.h"
#include "update/address.h"
#include "update/body_check.h"
#include "update/feed_checks.h"
#include "update/schedule.h"
#include "update/update_record.h"
#include "update/update_status.h"

namespace quillet::update {
namespace {

Feed OfferedFeed() {
  Feed feed;
  feed.product = "Quillet";
  feed.channel = "stable";
  feed.version = {1, 7, 1, 390};
  feed.sequence = 12;
  feed.expires = 2000;
  feed.installer_url = "https://updates.example/q.msi";
  feed.installer_size = 10;
  return feed;
}

FeedExpectations Expected() {
  FeedExpectations expected;
  expected.product = "Quillet";
  expected.channel = "stable";
  // The expired case sets the feed's expiry to this same 1000, which fixes the boundary: a feed
  // has already expired in the second it names.
  expected.now = 1000;
  // Only a lower sequence is a replay. 11 is accepted again, because a server goes on serving the
  // same feed between releases, while 10 is refused.
  expected.highest_sequence = 11;
  expected.running = {1, 7, 0, 381};
  // A fixed lot keeps the rollout cases from depending on the machine that runs the tests.
  expected.machine_lot = 42;
  return expected;
}

TEST(FeedChecksTest, EachReasonRefusesAndTheFirstOneIsNamed) {
  const struct {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing. They get the
    // expectations too, since one case has to change what the client permits and not what the feed
    // says.
    void (*change)(Feed*, FeedExpectations*);
    Refusal expected;
  } cases[] = {
      {"the offered update", [](Feed*, FeedExpectations*) {}, Refusal::kNone},
      {"another product", [](Feed* f, FeedExpectations*) { f->product = "Quill"; },
       Refusal::kOtherProduct},
      {"another channel", [](Feed* f, FeedExpectations*) { f->channel = "beta"; },
       Refusal::kOtherChannel},
      {"expired", [](Feed* f, FeedExpectations*) { f->expires = 1000; }, Refusal::kExpired},
      {"an older sequence", [](Feed* f, FeedExpectations*) { f->sequence = 10; },
       Refusal::kReplayed},
      {"the same sequence again", [](Feed* f, FeedExpectations*) { f->sequence = 11; },
       Refusal::kNone},
      {"the running version",
       [](Feed* f, FeedExpectations*) {
         f->version = {1, 7, 0, 381};
       },
       Refusal::kNotNewer},
      {"an older version",
       [](Feed* f, FeedExpectations*) {
         // The fields compare from the left: minor 6 is below 7, so the larger 9 and 999 after it
         // count for nothing.
         f->version = {1, 6, 9, 999};
       },
       Refusal::kNotNewer},
      {"a newer build only",
       [](Feed* f, FeedExpectations*) {
         // Only the last of the four numbers rises, 381 to 382, and that alone makes a release
         // newer.
         f->version = {1, 7, 0, 382};
       },
       Refusal::kNone},
      {"rollout 0",
       [](Feed* f, FeedExpectations*) {
         // At 0 percent no lot is reached. The refusal is about this machine's turn and not about
         // the feed being wrong, which matters for RaisesSequence below.
         f->rollout_percent = 0;
         f->rollout_salt = "s";
       },
       Refusal::kRolloutNotReached},
      {"rollout 100",
       [](Feed* f, FeedExpectations*) {
         f->rollout_percent = 100;
         f->rollout_salt = "s";
       },
       Refusal::kNone},
      {"plain http elsewhere",
       [](Feed* f, FeedExpectations*) { f->installer_url = "http://updates.example/q.msi"; },
       Refusal::kInsecureAddress},
      {"plain http to loopback in the product",
       [](Feed* f, FeedExpectations*) { f->installer_url = "http://127.0.0.1:8080/q.msi"; },
       Refusal::kInsecureAddress},
      {"plain http to loopback in the tests' link",
       [](Feed* f, FeedExpectations* e) {
         f->installer_url = "http://127.0.0.1:8080/q.msi";
         // The default in Expected() refuses plain HTTP, as the case before this one shows with
         // the same address; loopback has to be permitted explicitly.
         e->plain_http = PlainHttp::kLoopbackAllowed;
       },
       Refusal::kNone},
      {"product and expiry both wrong",
       [](Feed* f, FeedExpectations*) {
         // Both faults are present, and the product must be the one named. Moving the expiry check
         // ahead of the product check would change the reported reason and fail here.
         f->product = "X";
         f->expires = 0;
       },
       Refusal::kOtherProduct},
  };
  for (const auto& c : cases) {
    // Both values are built anew for each case, so one case's change cannot leak into the next.
    Feed feed = OfferedFeed();
    FeedExpectations expected = Expected();
    c.change(&feed, &expected);
    EXPECT_EQ(CheckFeed(feed, expected), c.expected) << c.what;
  }
}

// A feed that is not newer, or whose rollout has not reached this machine, is still genuine and
// current, so its sequence is remembered. If a refused feed such as one with a bad signature could
// raise the number, a huge sequence in it would make later genuine feeds look replayed.
TEST(FeedChecksTest, OnlyAnAuthenticCurrentFeedRaisesTheSequence) {
  EXPECT_TRUE(RaisesSequence(Refusal::kNone));
  EXPECT_TRUE(RaisesSequence(Refusal::kNotNewer));
  EXPECT_TRUE(RaisesSequence(Refusal::kRolloutNotReached));
  for (Refusal r : {Refusal::kOtherProduct, Refusal::kOtherChannel, Refusal::kExpired,
                    Refusal::kReplayed, Refusal::kBadSignature, Refusal::kUnknownKey}) {
    EXPECT_FALSE(RaisesSequence(r)) << RefusalText(r);
  }
}

TEST(RolloutTest, APercentageReachesAboutThatShareOfMachinesAndEachStaysOnItsSide) {
  int reached = 0;
  for (uint64_t lot = 0; lot < 10000; ++lot) {
    // The multiplication wraps at 64 bits and spreads the small counter over the whole range. The
    // factor is odd, so different counters still give different lots.
    const bool in = RolloutReached(30, "1.7.1-a", lot * 0x9e3779b97f4a7c15ull);
    // The same arguments asked again must give the same answer; otherwise a machine could drift in
    // and out of a rollout between checks.
    EXPECT_EQ(in, RolloutReached(30, "1.7.1-a", lot * 0x9e3779b97f4a7c15ull));
    // A larger percentage keeps every machine a smaller one reached.
    if (in) EXPECT_TRUE(RolloutReached(31, "1.7.1-a", lot * 0x9e3779b97f4a7c15ull));
    reached += in;
  }
  // 30 percent of 10000 is 3000, and the bounds leave 300 either way. The lots are fixed, so the
  // count is the same on every run and the test cannot fail by chance.
  EXPECT_GT(reached, 2700);
  EXPECT_LT(reached, 3300);
  // Another salt draws afresh: not the same machines.
  int same = 0;
  for (uint64_t lot = 0; lot < 1000; ++lot) {
    // The comparison yields 0 or 1, so this counts lots on which both salts agree. Independent
    // draws at 50 percent agree about 500 times in 1000; a salt that was ignored would agree 1000
    // times.
    same += RolloutReached(50, "a", lot) == RolloutReached(50, "b", lot);
  }
  EXPECT_LT(same, 600);
}

// `allowed`: in the product's link; `loopback`: in the tests' link, which
// alone takes plain HTTP to 127.0.0.1.
TEST(AddressTest, OnlyHttpsOrLoopbackHttpIsFetchedAndLogsShowNoPathOrQuery) {
  const struct {
    const char* text;
    bool parsed;
    bool allowed;
    bool loopback;
    const char* host;
    int port;
    const char* path;
  } cases[] = {
      {"https://Updates.Example/stable/feed?t=secret", true, true, true, "updates.example", 443,
       "/stable/feed?t=secret"},
      {"https://updates.example:8443", true, true, true, "updates.example", 8443, "/"},
      {"https://updates.example?x", true, true, true, "updates.example", 443, "/?x"},
      {"HTTP://127.0.0.1:5000/feed", true, false, true, "127.0.0.1", 5000, "/feed"},
      {"http://localhost/feed", true, false, false, "localhost", 80, "/feed"},
      {"http://127.0.0.2/feed", true, false, false, "127.0.0.2", 80, "/feed"},
      {"http://updates.example/feed", true, false, false, "updates.example", 80, "/feed"},
      {"https://127.0.0.1:8443/feed", true, true, true, "127.0.0.1", 8443, "/feed"},
      {"http://127.0.0.1.example/feed", true, false, false, "127.0.0.1.example", 80, "/feed"},
      {"https://user:pw@updates.example/", false, false, false, "", 0, ""},
      {"https://updates.example:0/", false, false, false, "", 0, ""},
      {"https://updates.example:65536/", false, false, false, "", 0, ""},
      {"https://updates.example/a b", false, false, false, "", 0, ""},
      {"https://updates.example/#frag", false, false, false, "", 0, ""},
      {"https:///feed", false, false, false, "", 0, ""},
      {"file:///c:/feed", false, false, false, "", 0, ""},
      {"https://upd\xc3\xa4tes.example/", false, false, false, "", 0, ""},
      {"", false, false, false, "", 0, ""},
      {"https://a:/", false, false, false, "", 0, ""},
      {"https://a:123456/", false, false, false, "", 0, ""},
      {"https://a:8!/", false, false, false, "", 0, ""},
      {"https://a:8x/", false, false, false, "", 0, ""},
      {"https://a_b/", false, false, false, "", 0, ""},
      {"https://a;b/", false, false, false, "", 0, ""},
      {"https://a~b/", false, false, false, "", 0, ""},
      {"https://a/\x01", false, false, false, "", 0, ""},
      {"https://a/\x7f", false, false, false, "", 0, ""},
      {"https://a\\b/", false, false, false, "", 0, ""},
  };
  for (const auto& c : cases) {
    Address address;
    ASSERT_EQ(ParseAddress(c.text, &address), c.parsed) << c.text;
    // A refused text has no fields worth comparing; the zeros and empty strings in those rows only
    // fill the columns.
    if (!c.parsed) continue;
    EXPECT_EQ(AddressAllowed(address, PlainHttp::kRefused), c.allowed) << c.text;
    EXPECT_EQ(AddressAllowed(address, PlainHttp::kLoopbackAllowed), c.loopback) << c.text;
    Address allowed;
    // The combined call must agree with parsing and then asking AddressAllowed, so a caller may
    // use either route.
    EXPECT_EQ(ParseAllowedAddress(c.text, PlainHttp::kRefused, &allowed), c.allowed) << c.text;
    EXPECT_EQ(ParseAllowedAddress(c.text, PlainHttp::kLoopbackAllowed, &allowed), c.loopback)
        << c.text;
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
    EXPECT_EQ(address.path_and_query, c.path);
    // A query can carry a token, like "t=secret" in the first row, so the text for the log must
    // not contain one.
    EXPECT_EQ(AddressForLog(address).find('?'), std::string::npos);
  }
}

TEST(AddressTest, ARedirectResolvesAbsoluteOrOnTheSameServer) {
  Address from;
  ASSERT_TRUE(ParseAddress("https://updates.example/stable/feed", &from));
  Address to;
  // A target that starts with a single slash replaces the path and query and keeps the scheme and
  // host of the address it came from.
  ASSERT_TRUE(ResolveRedirect(from, "/mirror/feed", &to));
  EXPECT_TRUE(to.https);
  EXPECT_EQ(to.host, "updates.example");
  EXPECT_EQ(to.path_and_query, "/mirror/feed");
  ASSERT_TRUE(ResolveRedirect(from, "http://cdn.example/feed", &to));
  // Leaves HTTPS: the caller refuses it.
  EXPECT_FALSE(AddressAllowed(to, PlainHttp::kRefused));
  EXPECT_FALSE(AddressAllowed(to, PlainHttp::kLoopbackAllowed));
  // Two slashes name another server under the same scheme. Read as a path it would be sent to the
  // wrong host, so it is refused, as are the relative "feed2" and an empty target.
  EXPECT_FALSE(ResolveRedirect(from, "//cdn.example/feed", &to));
  EXPECT_FALSE(ResolveRedirect(from, "feed2", &to));
  EXPECT_FALSE(ResolveRedirect(from, "", &to));
  ASSERT_TRUE(ResolveRedirect(from, "/", &to));
  EXPECT_EQ(to.path_and_query, "/");
  Address plain;
  // Plain HTTP on port 8080 shows that the scheme and an unusual port are carried over, and not
  // reset to HTTPS or a default.
  ASSERT_TRUE(ParseAddress("http://127.0.0.1:8080/feed", &plain));
  ASSERT_TRUE(ResolveRedirect(plain, "/moved", &to));
  EXPECT_FALSE(to.https);
  EXPECT_EQ(to.port, 8080);
  // This makes 2110 characters in total, past the length the parser takes. The next text is short
  // enough overall but has a host of 254 characters, one more than a DNS name may have.
  const std::string too_long = "https://a/" + std::string(2100, 'x');
  EXPECT_FALSE(ParseAddress(too_long, &to));
  EXPECT_FALSE(ParseAddress("https://" + std::string(254, 'a') + "/", &to));
  // Permitting loopback HTTP opens no other scheme.
  EXPECT_FALSE(ParseAllowedAddress("ftp://a/", PlainHttp::kLoopbackAllowed, &to));
}

// The automatic proxy script comes from the network: it learns the server,
// never the path or query, which may carry a token.
TEST(AddressTest, TheProxyScriptSeesSchemeHostAndPortOnly) {
  const struct {
    const char* text;
    const char* script_sees;
  } cases[] = {
      {"https://updates.example/stable/feed?token=secret", "https://updates.example:443/"},
      {"https://Updates.Example:8443/r/Quillet.msi?t=1", "https://updates.example:8443/"},
      {"http://127.0.0.1:5000/feed?x", "http://127.0.0.1:5000/"},
      {"https://updates.example?t=secret", "https://updates.example:443/"},
  };
  for (const auto& c : cases) {
    Address address;
    ASSERT_TRUE(ParseAddress(c.text, &address)) << c.text;
    // The full path and query are passed in on purpose: removing them is the job of ProxyScriptUrl
    // and not of its callers. The port is written even when it is the default, as in ":443/".
    EXPECT_EQ(ProxyScriptUrl({address.https, address.host, address.port, address.path_and_query}),
              c.script_sees)
        << c.text;
  }
}

TEST(AddressTest, AMirrorServesTheInstallerOfTheSameNameBesideItsFeed) {
  // The result joins the feed's directory, "/quillet/stable/", to the last part of the installer's
  // path. Both queries are dropped, and the mirror's port is written out.
  EXPECT_EQ(MirroredInstallerUrl("https://mirror.corp/quillet/stable/feed?x=1",
                                 "https://updates.example/r/Quillet-1.7.1.390-x64.msi?t=2"),
            "https://mirror.corp:443/quillet/stable/Quillet-1.7.1.390-x64.msi");
  EXPECT_EQ(MirroredInstallerUrl("http://127.0.0.1:8080/feed", "https://u.example/q.msi"),
            "http://127.0.0.1:8080/q.msi");
  // An installer path that ends in a slash has no file name to look for, so the answer is an empty
  // string. An address on either side that cannot be used gives the same.
  EXPECT_EQ(MirroredInstallerUrl("https://mirror.corp/feed", "https://u.example/"), "");
  EXPECT_EQ(MirroredInstallerUrl("ftp://mirror.corp/feed", "https://u.example/q.msi"), "");
  EXPECT_EQ(MirroredInstallerUrl("https://mirror.corp/feed", "ftp://u.example/q.msi"), "");
}

TEST(ScheduleTest, RetryAfterTakesSecondsOrAnHttpDate) {
  int64_t now = 0;
  // The clock stands at 08:49:00, so the date 08:49:37 means 37 seconds. A date already past,
  // 08:48:37, gives 0 and not -23.
  ASSERT_TRUE(ParseUtcTime("1994-11-06T08:49:00Z", &now));
  // A value of 0 and no value are different answers: "0" is a valid wait, while text that cannot
  // be read yields nullopt. Of the date forms only the one with a four-digit year and GMT is read,
  // with its separators exactly in place, and 31 February is refused although its shape is right.
  const struct {
    const char* value;
    std::optional<int64_t> expected;
  } cases[] = {
      {"120", 120},
      {" 5 ", 5},
      {"0", 0},
      {"Sun, 06 Nov 1994 08:49:37 GMT", 37},
      {"Sun, 06 Nov 1994 08:48:37 GMT", 0},
      {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
      {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"", std::nullopt},
      {"9999999999999", std::nullopt},
      {"12a", std::nullopt},
      {"Sun; 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun,-06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06-Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov-1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994-08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseRetryAfter(c.value, now), c.expected) << c.value;
}

TEST(ScheduleTest, FailuresBackOffDoublingUpToADayAndHonourRetryAfter) {
  // The three numbers are the wait before the first check, the period between checks and the first
  // retry delay, in seconds.
  const UpdateTiming timing{600, 86400, 300};
  EXPECT_EQ(DelayOf(timing, WaitFor::kRetry, 1, std::nullopt, 30),
            300);  // jitter 30 of 61: no shift
  // The delay doubles with each failure: 300, 600, 1200. The jitter passed is a tenth of the
  // delay, the middle of its range, so the results come out exact.
  EXPECT_EQ(DelayOf(timing, WaitFor::kRetry, 2, std::nullopt, 60), 600);
  EXPECT_EQ(DelayOf(timing, WaitFor::kRetry, 3, std::nullopt, 120), 1200);
  // Forty failures would double far past the limit, so the wait stays at kLongestWait and the
  // doubling must not overflow on the way.
  EXPECT_EQ(DelayOf(timing, WaitFor::kRetry, 40, std::nullopt, 8640), kLongestWait);
  // A server may ask for a longer wait, 3600 over 300, but its 10 does not shorten the back-off,
  // and ten times the longest wait is cut to the limit.
  EXPECT_EQ(DelayOf(timing, WaitFor::kRetry, 1, 3600, 30), 3600);
  EXPECT_EQ(DelayOf(timing, WaitFor::kRetry, 1, 10, 30), 300);
  EXPECT_EQ(DelayOf(timing, WaitFor::kRetry, 1, 10 * kLongestWait, 30), kLongestWait);
  // A delay too short to move keeps its length.
  EXPECT_EQ(DelayOf({5, 86400, 300}, WaitFor::kFirstCheck, 0, std::nullopt, 12345), 5);
  for (uint64_t jitter = 0; jitter < 1000; jitter += 7) {
    // A tenth of 86400 is 8640, so the regular period may move between 77760 and 95040 seconds but
    // not beyond.
    const int64_t period = DelayOf(timing, WaitFor::kNextCheck, 0, std::nullopt, jitter);
    EXPECT_GE(period, 86400 - 8640);
    EXPECT_LE(period, 86400 + 8640);
  }
}

TEST(ScheduleTest, StatusesSortIntoWhatFollows) {
  EXPECT_EQ(ClassifyStatus(200), AnswerKind::kBody);
  // A partial answer is a success in HTTP but not the whole body, so it counts as failed.
  EXPECT_EQ(ClassifyStatus(206), AnswerKind::kFailed);
  for (int s : {301, 302, 303, 307, 308}) EXPECT_EQ(ClassifyStatus(s), AnswerKind::kRedirect);
  // 304 lies among the redirects by number but gives nowhere to go, so a range test on 3xx would
  // be wrong here.
  EXPECT_EQ(ClassifyStatus(304), AnswerKind::kFailed);
  EXPECT_EQ(ClassifyStatus(407), AnswerKind::kProxyAuth);
  // These may pass with time. 599 and the 600 below mark the upper edge of the server errors.
  for (int s : {408, 429, 500, 503, 599}) EXPECT_EQ(ClassifyStatus(s), AnswerKind::kRetryLater);
  for (int s : {0, 400, 401, 403, 404, 410, 600}) EXPECT_EQ(ClassifyStatus(s), AnswerKind::kFailed);
}

TEST(BodyCheckTest, TheBodyMustHaveTheFeedsSizeAndHashWhateverItsPieces) {
  const std::string body = "0123456789";
  const Sha256Digest digest = Sha256Of(body);
  const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());

  BodyCheck exact(10, digest);
  EXPECT_EQ(exact.Take(bytes, 3), Refusal::kNone);
  EXPECT_EQ(exact.Take(bytes + 3, 7), Refusal::kNone);
  EXPECT_EQ(exact.Finish(), Refusal::kNone);

  BodyCheck long_body(9, digest);
  // The piece is refused as a whole: although nine of its ten bytes would have fitted, the
  // received count stays 0.
  EXPECT_EQ(long_body.Take(bytes, 10), Refusal::kBodyTooLong);
  EXPECT_EQ(long_body.received(), 0u);

  BodyCheck short_body(11, digest);
  // A body that is too short cannot be known while pieces still arrive, so Take accepts it and
  // only Finish refuses it.
  EXPECT_EQ(short_body.Take(bytes, 10), Refusal::kNone);
  EXPECT_EQ(short_body.Finish(), Refusal::kBodyTooShort);

  std::string flipped = body;
  // Turns the '4' into a '5'. The length stays right, so only the digest can tell the difference.
  flipped[4] ^= 1;
  BodyCheck other(10, digest);
  EXPECT_EQ(other.Take(reinterpret_cast<const uint8_t*>(flipped.data()), 10), Refusal::kNone);
  EXPECT_EQ(other.Finish(), Refusal::kHashMismatch);
}

TEST(UpdateRecordTest, TheKeptRecordReadsBackAndAnythingElseReadsAsAbsent) {
  const KeyId current{1, 2, 3, 4, 5, 6, 7, 8}, backup{8, 7, 6, 5, 4, 3, 2, 1};
  UpdateRecord record;
  // The largest signed 64-bit number has to survive the trip through text without loss.
  RaiseSequence(&record, "stable", current, true, 9223372036854775807);
  RaiseSequence(&record, "stable", backup, false, 1000);
  RaiseSequence(&record, "beta", backup, false, 5);
  RaiseSequence(&record, "stable", backup, false, 999);  // lower: kept as it was
  // The leading zero must be kept in the text, as the lot is read back from sixteen hex digits.
  record.machine_lot = 0x0123456789abcdefull;
  record.has_lot = true;
  const UpdateRecord back = ParseUpdateRecord(UpdateRecordText(record));
  EXPECT_EQ(HighestSequence(back, "stable", current, true), 9223372036854775807);
  EXPECT_EQ(HighestSequence(back, "stable", backup, false), 1000);
  EXPECT_EQ(HighestSequence(back, "beta", backup, false), 5);
  // A pair of channel and key that was never recorded reads as 0, even though the same channel is
  // known under the other key.
  EXPECT_EQ(HighestSequence(back, "beta", current, false), 0);
  EXPECT_EQ(back.machine_lot, record.machine_lot);
  EXPECT_TRUE(back.has_lot);
  // An earlier release's file: its one number is the current key's.
  const UpdateRecord earlier = ParseUpdateRecord("sequence 42\nlot 0123456789abcdef\n");
  EXPECT_EQ(HighestSequence(earlier, "stable", current, true), 42);
  EXPECT_EQ(HighestSequence(earlier, "stable", backup, false), 0);
  // Reading and writing an earlier file leaves its text unchanged; no line for a key is added
  // until a sequence is raised.
  EXPECT_EQ(UpdateRecordText(earlier), "sequence 42\nlot 0123456789abcdef\n");

  // Each text breaks the format in some way: a number one above the signed 64-bit maximum, a lot
  // with a 'g' in it, a key of fourteen digits where sixteen are needed, an empty channel between
  // two spaces. Such lines leave the defaults in place and do not make the read fail.
  for (const char* text :
       {"sequence 9223372036854775808\nlot 0123\nfuture x\nsequence\n", "sequence \n",
        "sequence 123456789012345678901\n", "sequence 1a\n", "lot 0123456789abcdeg\n",
        "key-sequence stable 0102030405060708\n", "key-sequence Stable 0102030405060708 3\n",
        "key-sequence stable 01020304050607 3\n", "key-sequence  0102030405060708 3\n",
        "key-sequence stable 0102030405060708 -3\n"}) {
    const UpdateRecord odd = ParseUpdateRecord(text);
    EXPECT_EQ(HighestSequence(odd, "stable", current, true), 0) << text;
    EXPECT_TRUE(odd.sequences.empty()) << text;
    EXPECT_FALSE(odd.has_lot) << text;
  }
}

TEST(InstallReportTest, MsiexecCodesAndTheReportTheHelperLeaves) {
  EXPECT_EQ(OutcomeOfExitCode(0), InstallOutcome::kInstalled);
  // 3010 is Windows Installer's success with a restart still needed, so it counts as installed.
  // 1618 means another installation was running, which is worth another attempt and so is kept
  // apart from failure.
  EXPECT_EQ(OutcomeOfExitCode(3010), InstallOutcome::kInstalled);
  EXPECT_EQ(OutcomeOfExitCode(1618), InstallOutcome::kBusy);
  for (uint32_t code : {1603u, 1602u, 1638u, 1u}) {
    EXPECT_EQ(OutcomeOfExitCode(code), InstallOutcome::kFailed) << code;
  }
  InstallReport report{InstallOutcome::kFailed, "1.7.1.390", 1603};
  InstallReport back;
  ASSERT_TRUE(ParseInstallReport(InstallReportText(report), &back));
  EXPECT_EQ(back.outcome, InstallOutcome::kFailed);
  EXPECT_EQ(back.version, "1.7.1.390");
  EXPECT_EQ(back.exit_code, 1603u);
  EXPECT_EQ(InstallReportLine(back),
            "The update to 1.7.1.390 failed (msiexec 1603); the installed version is kept.");
  EXPECT_EQ(InstallReportLine({InstallOutcome::kInstalled, "1.7.1.390", 3010}),
            "The update to 1.7.1.390 was installed (msiexec 3010).");
  EXPECT_EQ(InstallReportLine({InstallOutcome::kBusy, "1.7.1.390", 1618}),
            "The update to 1.7.1.390 waits: another installation was running (msiexec 1618); it "
            "installs at a later end.");
  // A refusal comes before msiexec has anything to report, so this line names no exit code; the
  // same holds for the untrusted installer below.
  EXPECT_EQ(InstallReportLine({InstallOutcome::kRefused, "1.7.1.390", 0}),
            "The update to 1.7.1.390 was not installed: its installer changed after it was "
            "checked; the installed version is kept.");
  ASSERT_TRUE(
      ParseInstallReport(InstallReportText({InstallOutcome::kUntrusted, "1.7.1.390", 0}), &back));
  EXPECT_EQ(InstallReportLine(back),
            "The update to 1.7.1.390 was not installed: its installer is not signed by the "
            "product's publisher; the installed version is kept.");
  // A report needs a known word, a version of four numbers and a code that fits 32 bits without a
  // sign. 4294967296 is one too large, and "1.7.1" is one number short.
  for (const char* text :
       {"", "installed", "installed 1.7.1.390", "won 1.7.1.390 0", "installed 1.7.1 0",
        "installed 1.7.1.390 -1", "installed 1.7.1.390 4294967296"}) {
    EXPECT_FALSE(ParseInstallReport(text, &back)) << text;
  }
}

TEST(StatusBoardTest, NoCheckWhileOneRunsAndTheApplicationsWordOutlivesTheUpdatersStatus) {
  for (const UpdateState state : {UpdateState::kChecking, UpdateState::kDownloading,
                                  UpdateState::kInstalling, UpdateState::kDisabled}) {
    EXPECT_FALSE(CheckAllowed(state)) << StateName(state);
  }
  for (const UpdateState state : {UpdateState::kNone, UpdateState::kReady, UpdateState::kFailed,
                                  UpdateState::kAvailable, UpdateState::kPortable}) {
    EXPECT_TRUE(CheckAllowed(state)) << StateName(state);
  }
  StatusBoard board;
  // The application's choice is set before the updater publishes a status that says the opposite.
  // Get must still answer false, so Publish may not overwrite this one field.
  board.SetInstallOnExit(false);
  UpdateStatus status;
  status.state = UpdateState::kReady;
  status.install_on_exit = true;
  board.Publish(status);
  EXPECT_FALSE(board.Get().install_on_exit);
  EXPECT_STREQ(StateName(board.Get().state), "ready");
}

TEST(StatusBoardTest, TheWindowReadsWhileTheUpdaterWrites) {
  StatusBoard board;
  std::thread writer([&board] {
    for (int i = 0; i < 2000; ++i) {
      UpdateStatus status;
      // State and version both change from one round to the next, so the reader meets a board that
      // is being rewritten.
      status.state = i % 2 ? UpdateState::kDownloading : UpdateState::kReady;
      status.version = "1.7.1." + std::to_string(i);
      board.Publish(status);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    const UpdateStatus status = board.Get();
    // The version is empty until the first Publish; after that it must start with the prefix.
    // EXPECT is used because an ASSERT would return before the join, and destroying a running
    // std::thread ends the process.
    EXPECT_TRUE(status.version.empty() || status.version.rfind("1.7.1.", 0) == 0);
  }
  // The writer holds a reference to the board, so it has to end before the board goes out of
  // scope.
  writer.join();
}

}  // namespace
}  // namespace quillet::update
