// The updater's decision core, driven by events alone: what a ready update
// survives, the sequences a stolen key can and cannot raise, every failure's
// code, log line and wait, and the download's deadline.
#include "update/update_core.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/update/test_feed_key.h"

namespace quillet::update {
namespace {

using quillet_test::SignedFeed;
using quillet_test::TestFeedKey;

constexpr int64_t kNow = 1790000000;  // 2026-09-21, before every feed's expiry
const char kHashA[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
const char kHashB[] = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

struct Offer {
  std::string version = "1.7.1.390";
  int64_t sequence = 12;
  const char* sha256 = kHashA;
  std::string expires = "2027-01-31T00:00:00Z";
};

std::string Body(const Offer& offer) {
  return "product Quillet\nchannel stable\nversion " + offer.version + "\nsequence " +
         std::to_string(offer.sequence) + "\nexpires " + offer.expires +
         "\ninstaller-url https://updates.example/q.msi?token=secret\ninstaller-size 163840\n"
         "installer-sha256 " +
         offer.sha256 + "\n";
}

// The test plays the updater's thread: the table's cases call its steps.
class UpdateCoreTest : public ::testing::Test {
 public:
  TestFeedKey current_, backup_;

  CoreSettings Settings() const {
    CoreSettings settings;
    settings.keys = {current_.PublicKey(), backup_.PublicKey()};
    settings.product = "Quillet";
    settings.channel = "stable";
    settings.feed_url = "https://updates.example/feed?token=secret";
    settings.running = {1, 7, 0, 381};
    settings.timing = {600, 86400, 300};
    settings.download_grace_ms = 60000;
    settings.download_floor_rate = 16384;
    return settings;
  }

  UpdateCore core_{Settings(), 4000};
  std::string record_;  // the kept record, as the updater's thread keeps it

  Step Take(Step step) {
    if (step.keep_record) record_ = *step.keep_record;
    return step;
  }
  Event Of(EventKind kind) const {
    Event event;
    event.kind = kind;
    event.now = kNow;
    event.random = 0;  // every wait a tenth short of its length: the least jitter gives
    return event;
  }
  Step Wake(Surroundings around = {}) {
    Event event = Of(EventKind::kCheckAsked);
    around.record = record_;
    event.surroundings = around;
    return Take(core_.Handle(event));
  }
  Step Answer(std::string body, const TestFeedKey* key = nullptr) {
    Event event = Of(EventKind::kFeedAnswered);
    event.fetched.end = FetchEnd::kAnswered;
    event.fetched.status = 200;
    event.body = SignedFeed(key ? *key : current_, body);
    return Take(core_.Handle(event));
  }
  Step Fetched(FetchEnd end, int status = 0, std::string retry_after = "") {
    Event event = Of(EventKind::kFeedAnswered);
    event.fetched.end = end;
    event.fetched.status = status;
    event.fetched.retry_after = retry_after;
    event.fetched.host = "https://updates.example";
    event.fetched.refusal = end == FetchEnd::kRefused ? Refusal::kInsecureRedirect : Refusal::kNone;
    return Take(core_.Handle(event));
  }
  Step Metered(bool metered) {
    Event event = Of(EventKind::kMetered);
    event.metered = metered;
    return Take(core_.Handle(event));
  }
  Step Downloaded(Refusal refusal = Refusal::kNone, bool written = true, int status = 200) {
    Event event = Of(EventKind::kDownloadEnded);
    event.fetched.end = FetchEnd::kAnswered;
    event.fetched.status = status;
    event.refusal = refusal;
    event.written = written;
    return Take(core_.Handle(event));
  }
  // A whole check that ends in a ready update of `offer`.
  void MakeReady(const Offer& offer = {}) {
    ASSERT_EQ(Wake().command, Command::kFetchFeed);
    ASSERT_EQ(Answer(Body(offer)).command, Command::kAskMetered);
    ASSERT_EQ(Metered(false).command, Command::kDownload);
    const Step ready = Downloaded();
    ASSERT_TRUE(ready.take_download);
    ASSERT_EQ(core_.status().state, UpdateState::kReady);
  }
};

// Once verified, an update stays ready and installable whatever a later
// check meets; the same release is never fetched again.
TEST_F(UpdateCoreTest, AReadyUpdateStaysReadyWhateverARecheckMeets) {
  struct Case {
    const char* what;
    Step (*recheck)(UpdateCoreTest&);
  };
  const Case cases[] = {
      {"the same version and hash again", [](UpdateCoreTest& t) { return t.Answer(Body({})); }},
      {"a feed that answers 404",
       [](UpdateCoreTest& t) { return t.Fetched(FetchEnd::kAnswered, 404); }},
      {"no answer", [](UpdateCoreTest& t) { return t.Fetched(FetchEnd::kNoAnswer); }},
      {"a redirect away from HTTPS",
       [](UpdateCoreTest& t) { return t.Fetched(FetchEnd::kRefused); }},
      {"an expired feed",
       [](UpdateCoreTest& t) {
         Offer offer;
         offer.expires = "2026-01-01T00:00:00Z";
         return t.Answer(Body(offer));
       }},
      {"a feed naming the running version",
       [](UpdateCoreTest& t) {
         Offer offer;
         offer.version = "1.7.0.381";
         return t.Answer(Body(offer));
       }},
      {"a newer release over a metered connection",
       [](UpdateCoreTest& t) {
         Offer offer;
         offer.version = "1.7.2.400";
         t.Answer(Body(offer));
         return t.Metered(true);
       }},
      {"a newer release whose download fails its hash",
       [](UpdateCoreTest& t) {
         Offer offer;
         offer.version = "1.7.2.400";
         t.Answer(Body(offer));
         t.Metered(false);
         return t.Downloaded(Refusal::kHashMismatch);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    core_ = UpdateCore(Settings(), 4000);
    record_.clear();
    MakeReady();
    const Step woken = Wake();
    EXPECT_EQ(woken.command, Command::kFetchFeed);
    EXPECT_EQ(core_.status().state, UpdateState::kReady) << "a re-check is silent";
    const Step step = c.recheck(*this);
    EXPECT_EQ(step.command, Command::kWait);
    EXPECT_FALSE(step.take_download);
    EXPECT_EQ(core_.status().state, UpdateState::kReady);
    EXPECT_EQ(core_.status().version, "1.7.1.390");
    ASSERT_TRUE(core_.ready());
    EXPECT_EQ(core_.ready()->version, "1.7.1.390");
  }
}

TEST_F(UpdateCoreTest, ANewerReleaseReplacesTheReadyOneOnlyOnceVerified) {
  MakeReady();
  Offer newer;
  newer.version = "1.7.2.400";
  newer.sequence = 13;
  newer.sha256 = kHashB;
  Wake();
  Answer(Body(newer));
  const Step download = Metered(false);
  ASSERT_EQ(download.command, Command::kDownload);
  EXPECT_EQ(download.download.version, "1.7.2.400");
  EXPECT_EQ(download.url, "https://updates.example/q.msi?token=secret");
  EXPECT_EQ(core_.status().state, UpdateState::kReady) << "the ready one stays until replaced";
  const Step taken = Downloaded();
  EXPECT_TRUE(taken.take_download) << "the superseded folder goes";
  EXPECT_EQ(core_.ready()->version, "1.7.2.400");
  EXPECT_EQ(core_.status().version, "1.7.2.400");
  // The same version under another hash is another build: fetched again.
  newer.sha256 = kHashA;
  Wake();
  Answer(Body(newer));
  EXPECT_EQ(Metered(false).command, Command::kDownload);
}

// A feed signed with a stolen current key may name the running version at
// the highest sequence there is; the backup key's recovery still passes.
TEST_F(UpdateCoreTest, AStolenKeyCannotLockOutTheBackupKey) {
  Offer stolen;
  stolen.version = "1.7.0.381";
  stolen.sequence = 9223372036854775807;
  Wake();
  const Step accepted = Answer(Body(stolen), &current_);
  EXPECT_EQ(accepted.command, Command::kWait);
  EXPECT_TRUE(accepted.keep_record) << "authentic and current: its sequence is kept";
  Offer recovery;
  recovery.sequence = 1000;
  Wake();
  EXPECT_EQ(Answer(Body(recovery), &backup_).command, Command::kAskMetered);
  EXPECT_EQ(core_.status().reason, "");
  // The backup key's own replays are still refused.
  Metered(true);
  recovery.sequence = 999;
  Wake();
  Answer(Body(recovery), &backup_);
  EXPECT_EQ(core_.status().reason, "feed-replayed");
  // So is the current key's, below what it reached.
  stolen.sequence = 5;
  Wake();
  Answer(Body(stolen), &current_);
  EXPECT_EQ(core_.status().reason, "feed-replayed");
}

TEST_F(UpdateCoreTest, AnEarlierReleasesOneNumberHoldsForTheCurrentKeyAlone) {
  record_ = "sequence 9223372036854775807\nlot 0123456789abcdef\n";
  Offer offer;
  offer.sequence = 1000;
  Wake();
  Answer(Body(offer), &current_);
  EXPECT_EQ(core_.status().reason, "feed-replayed");
  Wake();
  EXPECT_EQ(Answer(Body(offer), &backup_).command, Command::kAskMetered);
}

// Each failure: its code for the application, a log line with that code
// and no query, and the wait it sets.
TEST_F(UpdateCoreTest, EachFailureHasItsCodeItsLineAndItsWait) {
  struct Case {
    const char* what;
    Step (*fail)(UpdateCoreTest&);
    const char* code;
    int64_t wait_s;
    const char* line;
  };
  const Case cases[] = {
      {"no answer", [](UpdateCoreTest& t) { return t.Fetched(FetchEnd::kNoAnswer); }, "network",
       270, "no answer from https://updates.example"},
      {"a cut transfer", [](UpdateCoreTest& t) { return t.Fetched(FetchEnd::kCut); }, "network",
       270, "broke off"},
      {"too slow", [](UpdateCoreTest& t) { return t.Fetched(FetchEnd::kTooSlow); }, "too-slow", 270,
       "too slowly"},
      {"a proxy that wants credentials",
       [](UpdateCoreTest& t) { return t.Fetched(FetchEnd::kAnswered, 407); }, "proxy-credentials",
       270, "answered 407"},
      {"a busy server with Retry-After",
       [](UpdateCoreTest& t) { return t.Fetched(FetchEnd::kAnswered, 503, "3600"); }, "server",
       3600, "answered 503"},
      {"a 404, whose Retry-After counts for nothing",
       [](UpdateCoreTest& t) { return t.Fetched(FetchEnd::kAnswered, 404, "3600"); }, "server", 270,
       "answered 404"},
      {"a redirect away from HTTPS",
       [](UpdateCoreTest& t) { return t.Fetched(FetchEnd::kRefused); }, "insecure-redirect", 77760,
       "a redirect leaves HTTPS"},
      {"a feed over its size",
       [](UpdateCoreTest& t) { return t.Take(t.core_.Handle(t.Of(EventKind::kFeedTooLarge))); },
       "feed-too-large", 77760, "64 KiB"},
      {"a feed of an unknown key",
       [](UpdateCoreTest& t) {
         TestFeedKey stranger;
         return t.Answer(Body({}), &stranger);
       },
       "signature", 77760, "unknown key"},
      {"a record that cannot be kept",
       [](UpdateCoreTest& t) { return t.Take(t.core_.Handle(t.Of(EventKind::kRecordNotKept))); },
       "disk", 270, "[disk]"},
      {"an installer whose hash differs",
       [](UpdateCoreTest& t) {
         t.Answer(Body({}));
         t.Metered(false);
         return t.Downloaded(Refusal::kHashMismatch);
       },
       "hash-mismatch", 77760, "SHA-256 differs"},
      {"an installer too short",
       [](UpdateCoreTest& t) {
         t.Answer(Body({}));
         t.Metered(false);
         return t.Downloaded(Refusal::kBodyTooShort);
       },
       "size-mismatch", 77760, "shorter than"},
      {"an installer that could not be written",
       [](UpdateCoreTest& t) {
         t.Answer(Body({}));
         t.Metered(false);
         return t.Downloaded(Refusal::kNone, false);
       },
       "disk", 270, "could not be written"},
      {"an installer the server no longer has",
       [](UpdateCoreTest& t) {
         t.Answer(Body({}));
         t.Metered(false);
         return t.Downloaded(Refusal::kNone, true, 410);
       },
       "server", 270, "answered 410"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    core_ = UpdateCore(Settings(), 4000);
    record_.clear();
    Wake();
    const Step step = c.fail(*this);
    EXPECT_EQ(step.command, Command::kWait);
    EXPECT_EQ(step.wait_s, c.wait_s);
    EXPECT_EQ(core_.status().state, UpdateState::kFailed);
    EXPECT_EQ(core_.status().reason, c.code);
    ASSERT_TRUE(step.log);
    EXPECT_TRUE(step.log->warning);
    EXPECT_NE(step.log->text.find(std::string("[") + c.code + "]"), std::string::npos)
        << step.log->text;
    EXPECT_NE(step.log->text.find(c.line), std::string::npos) << step.log->text;
    EXPECT_EQ(step.log->text.find("secret"), std::string::npos) << step.log->text;
    EXPECT_FALSE(core_.ready());
  }
}

TEST_F(UpdateCoreTest, FailuresInARowBackOffAndACheckThatEndsResetsThem) {
  const int64_t waits[] = {270, 540, 1080, 2160};
  for (const int64_t wait : waits) {
    Wake();
    EXPECT_EQ(Fetched(FetchEnd::kNoAnswer).wait_s, wait);
  }
  Wake();
  Offer running;
  running.version = "1.7.0.381";
  EXPECT_EQ(Answer(Body(running)).wait_s, 77760);
  EXPECT_EQ(core_.status().state, UpdateState::kNone);
  Wake();
  EXPECT_EQ(Fetched(FetchEnd::kNoAnswer).wait_s, 270);
}

// A mirror that drips is given up after the grace and the signed size at
// the floor rate, whatever the size.
TEST_F(UpdateCoreTest, TheDownloadsDeadlineFollowsItsSignedSize) {
  const struct {
    uint64_t size;
    uint32_t deadline_ms;
  } cases[] = {
      {1, 60000},
      {163840, 70000},
      {16385, 61000},  // a part of a second rounds down to the millisecond
      {uint64_t{1} << 50, UINT32_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    core_ = UpdateCore(Settings(), 4000);
    Wake();
    std::string body = Body({});
    body.replace(body.find("163840"), 6, std::to_string(c.size));
    Answer(body);
    const Step download = Metered(false);
    ASSERT_EQ(download.command, Command::kDownload);
    EXPECT_EQ(download.deadline_ms, c.deadline_ms);
  }
}

TEST_F(UpdateCoreTest, WhereUpdatesAreOffOrThisCopyIsPortableNothingIsDownloaded) {
  // Off from the start: the thread never runs; the folders go when there are any.
  const Step no_folder = core_.Start(false, false, 0);
  EXPECT_EQ(no_folder.command, Command::kEnd);
  EXPECT_FALSE(no_folder.clean_folders);
  EXPECT_EQ(core_.status().state, UpdateState::kDisabled);
  core_ = UpdateCore(Settings(), 4000);
  const Step by_policy = core_.Start(true, true, 0);
  EXPECT_EQ(by_policy.command, Command::kEnd);
  EXPECT_TRUE(by_policy.clean_folders);
  core_ = UpdateCore(Settings(), 4000);
  EXPECT_EQ(core_.Start(true, false, 0).wait_s, 540);

  // A policy that comes during the run drops a ready update and its folder.
  MakeReady();
  Surroundings off;
  off.policy_disabled = true;
  const Step dropped = Wake(off);
  EXPECT_EQ(dropped.command, Command::kWait);
  EXPECT_TRUE(dropped.clean_folders);
  EXPECT_FALSE(core_.ready());
  EXPECT_EQ(core_.status().state, UpdateState::kDisabled);

  // A portable copy reports the release and installs nothing.
  core_ = UpdateCore(Settings(), 4000);
  Surroundings portable;
  portable.portable = true;
  Wake(portable);
  EXPECT_EQ(Answer(Body({})).command, Command::kWait);
  EXPECT_EQ(core_.status().state, UpdateState::kPortable);
  EXPECT_EQ(core_.status().version, "1.7.1.390");

  // After the stop, nothing but the end.
  EXPECT_EQ(core_.Handle(Of(EventKind::kStop)).command, Command::kEnd);
  EXPECT_EQ(Wake().command, Command::kEnd);
}

// Each event answers the step before it; one that answers nothing the core
// asked for (found by the fuzz target: a metered answer after a new check
// had begun downloaded the release the previous check offered) decides
// nothing.
TEST_F(UpdateCoreTest, AnEventOutOfTurnDecidesNothing) {
  Wake();
  Answer(Body({}));  // a newer release: the core asks whether the connection is metered
  Wake();            // out of turn: the thread had to answer that first
  const Step stale = Metered(false);
  EXPECT_EQ(stale.command, Command::kWait) << "the release of the dropped check is not fetched";
  EXPECT_EQ(Downloaded().command, Command::kWait);
  EXPECT_FALSE(core_.ready());
  // The protocol goes on from the wait.
  EXPECT_EQ(Wake().command, Command::kFetchFeed);
  EXPECT_EQ(Answer(Body({})).command, Command::kAskMetered);
  EXPECT_EQ(Metered(false).command, Command::kDownload);
  EXPECT_TRUE(Downloaded().take_download);
}

// An administrator's mirror serves the installer of the same name beside its
// feed (the signed hash still decides), and only an address the updater may
// fetch is shown as the release notes.
TEST_F(UpdateCoreTest, AMirrorServesTheInstallerAndOnlyFetchableNotesAreShown) {
  Surroundings mirrored;
  mirrored.policy_feed_url = "https://mirror.corp/quillet/feed";
  EXPECT_EQ(Wake(mirrored).url, "https://mirror.corp/quillet/feed");
  Answer(Body({}) + "notes-url http://quillet.example/notes\n");
  const Step download = Metered(false);
  EXPECT_EQ(download.url, "https://mirror.corp:443/quillet/q.msi");
  EXPECT_EQ(core_.status().notes_url, "") << "plain HTTP notes are not shown";

  core_ = UpdateCore(Settings(), 4000);
  Wake();
  Answer(Body({}) + "notes-url https://quillet.example/notes\n");
  EXPECT_EQ(Metered(false).url, "https://updates.example/q.msi?token=secret");
  EXPECT_EQ(core_.status().notes_url, "https://quillet.example/notes");
}

TEST_F(UpdateCoreTest, TheRolloutLotIsDrawnOnceAndKept) {
  const Step first = Wake();
  ASSERT_TRUE(first.keep_record);
  EXPECT_NE(first.keep_record->find("lot 0000000000000000"), std::string::npos);
  Fetched(FetchEnd::kNoAnswer);
  EXPECT_FALSE(Wake().keep_record) << "kept already";
}

TEST_F(UpdateCoreTest, TheLastInstallsOutcomeIsReportedWithItsCode) {
  const struct {
    const char* report;
    UpdateState state;
    const char* reason;
    bool warning;
  } cases[] = {
      {"installed 1.7.1.390 0\n", UpdateState::kNone, "", false},
      {"busy 1.7.1.390 1618\n", UpdateState::kNone, "", true},
      {"failed 1.7.1.390 1603\n", UpdateState::kFailed, "install-failed", true},
      {"refused 1.7.1.390 0\n", UpdateState::kFailed, "install-refused", true},
      {"untrusted 1.7.1.390 0\n", UpdateState::kFailed, "install-refused", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    core_ = UpdateCore(Settings(), 4000);
    const auto line = core_.TakeInstallReport(c.report);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->warning, c.warning);
    EXPECT_EQ(core_.status().state, c.state);
    EXPECT_EQ(core_.status().reason, c.reason);
    EXPECT_EQ(core_.status().last_install, line->text);
  }
  EXPECT_FALSE(core_.TakeInstallReport("garbage"));
}

TEST(ReasonTableTest, EachReasonHasOneCodeOfItsOwn) {
  for (const ReasonRow& row : kReasons) {
    EXPECT_EQ(&RowOf(row.reason), &row);
    EXPECT_FALSE(row.code.empty());
    EXPECT_EQ(row.code.find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), std::string_view::npos);
    for (const ReasonRow& other : kReasons) {
      if (&other != &row) EXPECT_NE(other.code, row.code);
    }
  }
}

}  // namespace
}  // namespace quillet::update
