// The heartbeat store and its recording: the file's place and name, one
// heartbeat per UTC day per agent, and what happens to files it cannot use.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "system/unique_handle.h"
#endif

#include "firebase_app/app_registry.h"
#include "firebase_app/heartbeat_controller.h"
#include "firebase_app/heartbeat_store.h"
#include "firebase_app/logger.h"
#include "heartbeats_generated.h"
#include "tests/firebase_app/heartbeat_test_support.h"
#include "tests/firebase_app/log_capture.h"

namespace firebase::heartbeat {
namespace {

using test::Bytes;
using test::ReadBytes;
using test::WriteBytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// "2024-01-01" plus `days` (within 2024). Plain arithmetic: the C time
// functions that normalise dates are not safe on several threads.
std::string Day(int days) {
  static constexpr int kMonthLengths2024[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 0;
  while (days >= kMonthLengths2024[month]) days -= kMonthLengths2024[month++];
  std::tm time{};
  time.tm_year = 2024 - 1900;
  time.tm_mon = month;
  time.tm_mday = 1 + days;
  return FormatDate(time);
}

class HeartbeatRecordingTest : public ::testing::Test {
 protected:
  std::filesystem::path Directory() const { return folder_.path() / "firebase-heartbeat"; }
  std::filesystem::path File(const std::string& name = "heartbeats-app") const {
    return Directory() / name;
  }
  std::string FileUtf8() const { return folder_.utf8() + "/firebase-heartbeat/heartbeats-app"; }

  std::unique_ptr<HeartbeatController> NewController(const std::string& identifier = "app") {
    return std::make_unique<HeartbeatController>(identifier, logger_, dates_, GetUserAgent,
                                                 folder_.lookup());
  }
  // Records on `date` and waits until the recording has run.
  void RecordOn(HeartbeatController& controller, const std::string& date) {
    dates_.Set(date);
    controller.RecordHeartbeat();
    controller.WaitForRecordings();
  }
  HeartbeatRecord Stored(const std::string& name = "heartbeats-app") const {
    const std::vector<uint8_t> bytes = ReadBytes(File(name));
    return DecodeHeartbeats(bytes.data(), bytes.size());
  }
  // What the first recording on `date` writes to a file it could not use.
  HeartbeatRecord TodayOnly(const std::string& date) const {
    return {date, {{GetUserAgent(), {date}}}};
  }
  // The names in the heartbeat folder, in order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Directory())) {
      names.push_back(entry.path().filename().u8string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempFolder folder_;
  test::FakeDateProvider dates_;
  test::LogCapture log_;
  const Logger& logger_ = log_.logger();
};

TEST_F(HeartbeatRecordingTest, FirstRecordingCreatesTheFolderAndWritesOneEntry) {
  const auto controller = NewController();
  // The directory and an empty file exist before anything is recorded.
  ASSERT_TRUE(std::filesystem::is_directory(Directory()));
  ASSERT_TRUE(std::filesystem::is_regular_file(File()));
  EXPECT_EQ(std::filesystem::file_size(File()), 0u);

  RecordOn(*controller, "2024-03-01");
  EXPECT_EQ(Stored(), TodayOnly("2024-03-01"));
  EXPECT_THAT(log_.lines(), IsEmpty());
}

// A clock that cannot be read gives no date: nothing is recorded, neither in
// a fresh file nor over a stored history, and a later date still is.
TEST_F(HeartbeatRecordingTest, NoDateRecordsNothing) {
  const auto fresh = NewController();
  RecordOn(*fresh, "");
  EXPECT_EQ(std::filesystem::file_size(File()), 0u);

  RecordOn(*fresh, "2024-03-01");
  const std::vector<uint8_t> recorded = ReadBytes(File());
  RecordOn(*NewController(), "");
  EXPECT_EQ(ReadBytes(File()), recorded);
  RecordOn(*fresh, "2024-03-02");
  EXPECT_EQ(Stored().last_date, "2024-03-02");
  EXPECT_THAT(log_.lines(), IsEmpty());
}

TEST_F(HeartbeatRecordingTest, ConstructionLeavesAnExistingFileAlone) {
  std::filesystem::create_directory(Directory());
  const std::vector<uint8_t> old = EncodeHeartbeats({"2024-02-01", {{"x/1", {"2024-02-01"}}}});
  WriteBytes(File(), old);
  const auto controller = NewController();
  EXPECT_EQ(ReadBytes(File()), old);
}

TEST_F(HeartbeatRecordingTest, ASecondRecordingTheSameDayChangesNothing) {
  const auto controller = NewController();
  RecordOn(*controller, "2024-03-01");
  const std::vector<uint8_t> first = ReadBytes(File());

  // A new controller (a new process) reads the file and finds today there.
  const auto next = NewController();
  RecordOn(*next, "2024-03-01");
  EXPECT_EQ(ReadBytes(File()), first);

  // A controller that recorded today stops at its cached date without
  // reading: a file it could not read goes unnoticed.
  const std::vector<uint8_t> too_large(kMaxStoreFileSize + 1, 'x');
  WriteBytes(File(), too_large);
  RecordOn(*controller, "2024-03-01");
  EXPECT_THAT(log_.lines(), IsEmpty());
  RecordOn(*NewController(), "2024-03-01");
  EXPECT_THAT(log_.lines(), ElementsAre("ERROR: '" + FileUtf8() + "' is too large to read."));
}

TEST_F(HeartbeatRecordingTest, LaterDaysAppendAndTheThirtyFirstDropsTheOldest) {
  const auto controller = NewController();
  const std::string agent = GetUserAgent();
  std::vector<std::string> expected;
  for (int day = 0; day < 31; ++day) {
    RecordOn(*controller, Day(day));
    expected.push_back(Day(day));
    if (expected.size() > 30) expected.erase(expected.begin());
    const HeartbeatRecord want{Day(day), {{agent, expected}}};
    ASSERT_EQ(Stored(), want) << "after day " << day;
  }
  EXPECT_EQ(Stored().entries.at(agent).front(), Day(1));
  EXPECT_THAT(log_.lines(), IsEmpty());
}

TEST_F(HeartbeatRecordingTest, ANewAgentStartsItsOwnEntryAndOldEntriesStay) {
  const std::vector<std::string> old_dates{"2023-01-01", "2023-01-02"};
  std::filesystem::create_directory(Directory());
  WriteBytes(File(),
             EncodeHeartbeats(
                 {"2024-03-01", {{"old-agent/1", old_dates}, {GetUserAgent(), {"2024-03-01"}}}}));
  const std::string first_agent = GetUserAgent();

  RegisterLibrary("heartbeat-store-test", "1.0");
  const std::string second_agent = GetUserAgent();
  ASSERT_NE(first_agent, second_agent);
  log_.Clear();

  const auto controller = NewController();
  RecordOn(*controller, "2024-03-02");
  const HeartbeatRecord want{
      "2024-03-02",
      {{"old-agent/1", old_dates}, {first_agent, {"2024-03-01"}}, {second_agent, {"2024-03-02"}}}};
  EXPECT_EQ(Stored(), want);
  EXPECT_THAT(log_.lines(), IsEmpty());
}

TEST_F(HeartbeatRecordingTest, AStoredDateAfterTodayHoldsRecordingBack) {
  std::filesystem::create_directory(Directory());
  const HeartbeatRecord future{"2030-01-01", {{"a/1", {"2030-01-01"}}}};
  WriteBytes(File(), EncodeHeartbeats(future));
  const std::vector<uint8_t> before = ReadBytes(File());

  const auto controller = NewController();
  RecordOn(*controller, "2024-03-01");
  RecordOn(*controller, "2030-01-01");
  EXPECT_EQ(ReadBytes(File()), before);

  RecordOn(*controller, "2030-01-02");
  HeartbeatRecord want = future;
  want.last_date = "2030-01-02";
  want.entries[GetUserAgent()].push_back("2030-01-02");
  EXPECT_EQ(Stored(), want);
}

TEST_F(HeartbeatRecordingTest, UnusableContentIsReplacedByTodayWithoutAMessage) {
  const std::vector<uint8_t> valid = EncodeHeartbeats({"2024-02-01", {{"a/1", {"2024-02-01"}}}});
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"text", Bytes("{\"last_date\": \"2024-02-01\"}")},
      {"cut after the root offset", {valid.begin(), valid.begin() + 6}},
      {"last byte missing", {valid.begin(), valid.end() - 1}},
      // The largest size still read; its content fails the check.
      {"exactly the size limit", std::vector<uint8_t>(kMaxStoreFileSize, 0xAB)},
  };
  std::filesystem::create_directory(Directory());
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    WriteBytes(File(), bytes);
    RecordOn(*NewController(), "2024-03-01");
    EXPECT_EQ(Stored(), TodayOnly("2024-03-01"));
  }
  EXPECT_THAT(log_.lines(), IsEmpty());
}

// Buffers of another writer that leave out a field.
TEST_F(HeartbeatRecordingTest, AbsentFieldsReadAsEmptyAndTheRestIsKept) {
  std::filesystem::create_directory(Directory());
  {
    SCOPED_TRACE("no last_date");
    flatbuffers::FlatBufferBuilder builder;
    const auto agent = builder.CreateString("a/1");
    const auto dates = builder.CreateVectorOfStrings({"2024-02-01"});
    const auto entries =
        builder.CreateVector(std::vector{fbs::CreateAgentHeartbeats(builder, agent, dates)});
    fbs::StoredHeartbeatsBuilder root(builder);
    root.add_entries(entries);
    builder.Finish(root.Finish());
    WriteBytes(File(),
               {builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()});
    RecordOn(*NewController(), "2024-03-01");
    HeartbeatRecord want = TodayOnly("2024-03-01");
    want.entries["a/1"] = {"2024-02-01"};
    EXPECT_EQ(Stored(), want);
  }
  {
    SCOPED_TRACE("no entries");
    flatbuffers::FlatBufferBuilder builder;
    const auto last_date = builder.CreateString("2024-02-01");
    fbs::StoredHeartbeatsBuilder root(builder);
    root.add_last_date(last_date);
    builder.Finish(root.Finish());
    WriteBytes(File(),
               {builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()});
    RecordOn(*NewController(), "2024-03-01");
    EXPECT_EQ(Stored(), TodayOnly("2024-03-01"));
  }
  EXPECT_THAT(log_.lines(), IsEmpty());
}

TEST_F(HeartbeatRecordingTest, AFileOverTheSizeLimitIsNeverRewritten) {
  std::filesystem::create_directory(Directory());
  const std::vector<uint8_t> too_large(kMaxStoreFileSize + 1, 0);
  WriteBytes(File(), too_large);
  const auto controller = NewController();
  RecordOn(*controller, "2024-03-01");
  RecordOn(*controller, "2024-03-02");
  const std::string message = "ERROR: '" + FileUtf8() + "' is too large to read.";
  EXPECT_THAT(log_.lines(), ElementsAre(message, message));
  EXPECT_EQ(ReadBytes(File()), too_large);
}

TEST_F(HeartbeatRecordingTest, WithoutAFolderNothingIsRecorded) {
  struct Case {
    const char* name;
    BaseFolder base;
    std::vector<std::string> construction_log;
  };
  BaseFolder not_found;
  not_found.status = -2147024894;  // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
  BaseFolder empty;
  empty.found = true;
  const Case cases[] = {
      {"lookup failed",
       not_found,
       {"ERROR: Failed to find the local application data directory (error code: -2147024894)",
        "ERROR: Unable to open ''."}},
      {"empty folder path", empty, {"ERROR: Unable to open ''."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    HeartbeatController controller("app", logger_, dates_, GetUserAgent, [&c] { return c.base; });
    EXPECT_EQ(log_.lines(), c.construction_log);
    log_.Clear();
    RecordOn(controller, "2024-03-01");
    RecordOn(controller, "2024-03-02");
    EXPECT_THAT(log_.lines(), ElementsAre("ERROR: Unable to open '' for reading.",
                                          "ERROR: Unable to open '' for reading."));
  }
  // Nothing was written beside the working directory either.
  EXPECT_FALSE(std::filesystem::exists(".tmp"));
}

TEST_F(HeartbeatRecordingTest, APlainFileInPlaceOfTheFolderStopsTheStore) {
  WriteBytes(Directory(), Bytes("not a folder"));
  const auto controller = NewController();
  EXPECT_THAT(log_.lines(), ElementsAre("ERROR: Could not create directory " + folder_.utf8() +
                                            "/firebase-heartbeat: non-directory already exists",
                                        "ERROR: Unable to open ''."));
  log_.Clear();
  RecordOn(*controller, "2024-03-01");
  EXPECT_THAT(log_.lines(), ElementsAre("ERROR: Unable to open '' for reading."));
  EXPECT_EQ(ReadBytes(Directory()), Bytes("not a folder"));
}

// Each write has a temporary file of its own: whatever lies at another name
// beside the file is no obstacle and stays, a leftover of an older version
// included. Only what a write of this file left, cut off with its process,
// is taken away.
TEST_F(HeartbeatRecordingTest, TheTemporaryFileHasANameOfItsOwnAndLeftoversGo) {
  const auto controller = NewController();
  std::filesystem::create_directory(File().string() + ".tmp");
  const std::vector<std::string> others = {"heartbeats-app.notours.tmp",
                                           "heartbeats-appx.0000abcd-12345678.tmp"};
  for (const std::string& name : others) WriteBytes(Directory() / name, Bytes("another's"));
  WriteBytes(Directory() / "heartbeats-app.0000abcd-12345678.tmp", Bytes("cut off"));
  RecordOn(*controller, "2024-03-01");
  EXPECT_THAT(log_.lines(), IsEmpty());
  EXPECT_EQ(Stored(), TodayOnly("2024-03-01"));
  EXPECT_THAT(Names(), ElementsAre("heartbeats-app", "heartbeats-app.notours.tmp",
                                   "heartbeats-app.tmp", "heartbeats-appx.0000abcd-12345678.tmp"));
  for (const std::string& name : others) {
    EXPECT_EQ(ReadBytes(Directory() / name), Bytes("another's"));
  }
}

// A name longer than Windows takes is recorded under a shortened one, which
// every later run finds again; a name that just fits keeps its form.
TEST_F(HeartbeatRecordingTest, ALongAppNameIsRecordedUnderAShortenedName) {
  std::filesystem::create_directory(Directory());
  const size_t folder_length = Utf8ToNative(folder_.utf8() + "/firebase-heartbeat/").size();
  ASSERT_LT(folder_length, 259u - 40u) << "the test's folder leaves too little room";
  const size_t room = std::min<size_t>(255, 259 - folder_length);
  const std::string prefix = "heartbeats-";
  const struct {
    const char* what;
    std::string identifier;
    bool shortened;
  } cases[] = {
      {"just fits", std::string(room - prefix.size(), 'f'), false},
      {"one character over", std::string(room - prefix.size() + 1, 'o'), true},
      {"far over, with characters the name loses",
       std::string(150, 'l') + "." + std::string(300, 'l'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : std::filesystem::directory_iterator(Directory())) {
      std::filesystem::remove(entry.path());
    }
    log_.Clear();
    RecordOn(*NewController(c.identifier), "2024-03-01");
    EXPECT_THAT(log_.lines(), IsEmpty());
    const std::vector<std::string> names = Names();
    ASSERT_EQ(names.size(), 1u);
    const std::string& name = names[0];
    if (c.shortened) {
      EXPECT_EQ(name.size(), room);
      EXPECT_EQ(name.substr(0, room - 17),
                (prefix + SanitizeIdentifier(c.identifier)).substr(0, room - 17));
    } else {
      EXPECT_EQ(name, prefix + c.identifier);
    }
    EXPECT_EQ(Stored(name), TodayOnly("2024-03-01"));

    // A later run finds the same file: the same day changes nothing, the
    // next one is added.
    RecordOn(*NewController(c.identifier), "2024-03-01");
    RecordOn(*NewController(c.identifier), "2024-03-02");
    EXPECT_THAT(Names(), ElementsAre(name));
    const HeartbeatRecord want{"2024-03-02", {{GetUserAgent(), {"2024-03-01", "2024-03-02"}}}};
    EXPECT_EQ(Stored(name), want);
    EXPECT_THAT(log_.lines(), IsEmpty());
  }
}

// A folder at the file's name is no sharing conflict that passes: the write
// stops at once, reported, without waiting out the retries, and leaves
// nothing beside it.
TEST_F(HeartbeatRecordingTest, AFolderAtTheFilesNameStopsTheWriteAtOnce) {
  std::vector<std::chrono::milliseconds> pauses;
  ReplaceRetryPolicy policy;
  policy.pause = [&pauses](std::chrono::milliseconds pause) { pauses.push_back(pause); };
  const HeartbeatStore store("app", logger_, folder_.lookup(), policy);
  ASSERT_TRUE(std::filesystem::remove(File()));
  ASSERT_TRUE(std::filesystem::create_directory(File()));
  log_.Clear();
  EXPECT_FALSE(store.WriteStore(TodayOnly("2024-03-01")));
  EXPECT_THAT(log_.lines(), ElementsAre("ERROR: Unable to open '" + FileUtf8() + "' for writing."));
  EXPECT_THAT(pauses, IsEmpty());
  EXPECT_THAT(Names(), ElementsAre("heartbeats-app"));
  EXPECT_TRUE(std::filesystem::is_directory(File()));
}

// Neither is a read-only file, which is the user's choice: the write stops
// at once, reported, and keeps the file as it is. Once it may be written
// again, the day goes in.
TEST_F(HeartbeatRecordingTest, AReadOnlyFileStopsTheWriteAtOnceAndIsRecordedLater) {
  namespace stdfs = std::filesystem;
  std::vector<std::chrono::milliseconds> pauses;
  ReplaceRetryPolicy policy;
  policy.pause = [&pauses](std::chrono::milliseconds pause) { pauses.push_back(pause); };
  const auto controller = std::make_unique<HeartbeatController>(
      "app", logger_, dates_, GetUserAgent, folder_.lookup(), policy);
  RecordOn(*controller, "2024-03-01");
  const std::vector<uint8_t> old = ReadBytes(File());
  const auto writable =
      stdfs::perms::owner_write | stdfs::perms::group_write | stdfs::perms::others_write;
  stdfs::permissions(File(), writable, stdfs::perm_options::remove);
  RecordOn(*controller, "2024-03-02");
  EXPECT_THAT(log_.lines(), ElementsAre("ERROR: Unable to open '" + FileUtf8() + "' for writing."));
  EXPECT_THAT(pauses, IsEmpty());
  EXPECT_EQ(ReadBytes(File()), old);
  EXPECT_THAT(Names(), ElementsAre("heartbeats-app"));
  EXPECT_EQ(stdfs::status(File()).permissions() & writable, stdfs::perms::none);

  // The same day again, on the same controller: the date was not cached.
  stdfs::permissions(File(), stdfs::perms::owner_write, stdfs::perm_options::add);
  log_.Clear();
  RecordOn(*controller, "2024-03-02");
  EXPECT_THAT(log_.lines(), IsEmpty());
  const HeartbeatRecord want{"2024-03-02", {{GetUserAgent(), {"2024-03-01", "2024-03-02"}}}};
  EXPECT_EQ(Stored(), want);
}

// Many agents with long names, more than the reader takes. The writer leaves
// out the agents whose newest date is oldest, no more than it must, says so,
// and the file stays readable, so later days are still recorded.
TEST_F(HeartbeatRecordingTest, ARecordTooLargeToReadLosesItsOldestAgents) {
  HeartbeatRecord record{"2024-12-31", {{"current/1", {"2024-12-31"}}}};
  for (int i = 0; i < 1000; ++i) {
    const int day = (i * 37) % 360;  // newest dates out of agent order, some shared
    record.entries["agent-" + std::to_string(1000 + i) + "/" + std::string(600, 'x')] = {
        Day(day), Day(day + 1)};
  }
  ASSERT_GT(EncodeHeartbeats(record).size(), kMaxStoreFileSize);

  const HeartbeatStore store("app", logger_, folder_.lookup());
  ASSERT_TRUE(store.WriteStore(record));
  EXPECT_LE(std::filesystem::file_size(File()), kMaxStoreFileSize);
  HeartbeatRecord stored;
  ASSERT_TRUE(store.ReadStore(&stored));
  EXPECT_EQ(stored.last_date, record.last_date);

  // What is kept is unchanged, and no agent left out is newer than one kept.
  std::string oldest_kept = "9999-99-99";
  std::string newest_left_out;
  std::string first_to_come_back;
  size_t left_out = 0;
  for (const auto& [agent, dates] : record.entries) {
    const auto kept = stored.entries.find(agent);
    if (kept == stored.entries.end()) {
      ++left_out;
      if (dates.back() >= newest_left_out) first_to_come_back = agent;
      newest_left_out = std::max(newest_left_out, dates.back());
      continue;
    }
    EXPECT_EQ(kept->second, dates) << agent;
    oldest_kept = std::min(oldest_kept, dates.back());
  }
  ASSERT_GT(left_out, 0u);
  EXPECT_EQ(stored.entries.size() + left_out, record.entries.size());
  EXPECT_LE(newest_left_out, oldest_kept);
  EXPECT_EQ(stored.entries.count("current/1"), 1u);
  // No more left out than needed: one of them back would not fit.
  HeartbeatRecord one_more = stored;
  one_more.entries[first_to_come_back] = record.entries.at(first_to_come_back);
  EXPECT_GT(EncodeHeartbeats(one_more).size(), kMaxStoreFileSize);
  EXPECT_THAT(log_.lines(),
              ElementsAre("WARNING: Left the heartbeats of " + std::to_string(left_out) +
                          " user agents out of '" + FileUtf8() + "' to keep it readable."));

  // The next day goes in; the file may lose another agent for it.
  log_.Clear();
  RecordOn(*NewController(), "2025-01-01");
  EXPECT_EQ(Stored().last_date, "2025-01-01");
  EXPECT_EQ(Stored().entries.at(GetUserAgent()), std::vector<std::string>{"2025-01-01"});
  for (const std::string& line : log_.lines()) EXPECT_EQ(line.rfind("WARNING: ", 0), 0u) << line;
}

#ifdef _WIN32
// Stands in for the pauses between attempts to replace the file: notes each
// and can act at one of them, without sleeping.
class PauseRecorder {
 public:
  ReplaceRetryPolicy Policy(std::function<void(size_t)> at_pause = nullptr) {
    at_pause_ = std::move(at_pause);
    ReplaceRetryPolicy policy;
    policy.pause = [this](std::chrono::milliseconds pause) {
      pauses_.push_back(pause);  // on the worker, read after WaitForRecordings
      if (at_pause_) at_pause_(pauses_.size());
    };
    return policy;
  }
  const std::vector<std::chrono::milliseconds>& pauses() const { return pauses_; }

 private:
  std::function<void(size_t)> at_pause_;
  std::vector<std::chrono::milliseconds> pauses_;
};

quillet::UniqueFileHandle OpenFile(const std::filesystem::path& file, DWORD access, DWORD share) {
  return quillet::UniqueFileHandle(::CreateFileW(file.wstring().c_str(), access, share, nullptr,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Another program with the file open: a scanner, a backup tool or an editor
// that shares reading and writing but not deletion, and one that shares
// only reading.
struct HolderCase {
  const char* label;
  DWORD share;
};

class HeldFileTest : public HeartbeatRecordingTest,
                     public ::testing::WithParamInterface<HolderCase> {};

// The file stays held throughout: after the retries the store gives up,
// keeps the old file byte for byte, leaves nothing beside it and reports it;
// the day is not cached, so a later recording stores it once the file is let go.
TEST_P(HeldFileTest, IsLeftAsItWasAndRecordedOnceLetGo) {
  PauseRecorder pauses;
  const ReplaceRetryPolicy policy = pauses.Policy();
  const auto controller = std::make_unique<HeartbeatController>(
      "app", logger_, dates_, GetUserAgent, folder_.lookup(), policy);
  RecordOn(*controller, "2024-03-01");
  const std::vector<uint8_t> old = ReadBytes(File());
  {
    const quillet::UniqueFileHandle holder = OpenFile(File(), GENERIC_READ, GetParam().share);
    ASSERT_TRUE(holder) << "error " << ::GetLastError();
    RecordOn(*controller, "2024-03-02");
    EXPECT_THAT(log_.lines(),
                ElementsAre("ERROR: Unable to open '" + FileUtf8() + "' for writing."));
    EXPECT_EQ(ReadBytes(File()), old);
    EXPECT_THAT(Names(), ElementsAre("heartbeats-app"));
  }
  // Every retry was taken, each after a longer pause than the one before.
  ASSERT_EQ(pauses.pauses().size(), static_cast<size_t>(policy.retries));
  EXPECT_EQ(pauses.pauses().front(), policy.first_pause);
  for (size_t i = 1; i < pauses.pauses().size(); ++i) {
    EXPECT_GT(pauses.pauses()[i], pauses.pauses()[i - 1]);
  }

  log_.Clear();
  RecordOn(*controller, "2024-03-02");
  EXPECT_THAT(log_.lines(), IsEmpty());
  const HeartbeatRecord want{"2024-03-02", {{GetUserAgent(), {"2024-03-01", "2024-03-02"}}}};
  EXPECT_EQ(Stored(), want);
}

// A holder that lets go while the store pauses: the day goes in at once.
TEST_P(HeldFileTest, AShortHoldIsRiddenOut) {
  quillet::UniqueFileHandle holder;
  PauseRecorder pauses;
  std::vector<std::string> names_while_held;
  const auto controller = std::make_unique<HeartbeatController>(
      "app", logger_, dates_, GetUserAgent, folder_.lookup(),
      pauses.Policy([this, &holder, &names_while_held](size_t pause) {
        if (pause == 1) names_while_held = Names();
        if (pause == 2) holder.reset();
      }));
  RecordOn(*controller, "2024-03-01");
  holder = OpenFile(File(), GENERIC_READ, GetParam().share);
  ASSERT_TRUE(holder) << "error " << ::GetLastError();
  RecordOn(*controller, "2024-03-02");
  EXPECT_FALSE(holder);
  EXPECT_EQ(pauses.pauses().size(), 2u);
  EXPECT_THAT(log_.lines(), IsEmpty());
  const HeartbeatRecord want{"2024-03-02", {{GetUserAgent(), {"2024-03-01", "2024-03-02"}}}};
  EXPECT_EQ(Stored(), want);
  EXPECT_THAT(Names(), ElementsAre("heartbeats-app"));
  // Meanwhile the new content waited beside it, under a name of this
  // process's own.
  char process[9];
  std::snprintf(process, sizeof(process), "%08lx", ::GetCurrentProcessId());
  ASSERT_EQ(names_while_held.size(), 2u);
  const std::string& temporary = names_while_held[1];
  const std::string start = std::string("heartbeats-app.") + process + "-";
  ASSERT_EQ(temporary.size(), start.size() + 8 + 4) << temporary;
  EXPECT_EQ(temporary.substr(0, start.size()), start);
  EXPECT_EQ(temporary.substr(start.size(), 8).find_first_not_of("0123456789abcdef"),
            std::string::npos)
      << temporary;
  EXPECT_EQ(temporary.substr(start.size() + 8), ".tmp");
}

INSTANTIATE_TEST_SUITE_P(Holders, HeldFileTest,
                         ::testing::Values(HolderCase{"SharingReadingAndWriting",
                                                      FILE_SHARE_READ | FILE_SHARE_WRITE},
                                           HolderCase{"SharingOnlyReading", FILE_SHARE_READ}),
                         [](const auto& info) { return std::string(info.param.label); });

// The store's own opens share reading, writing and deletion: another handle
// that may write and delete the file does not keep the store from it.
TEST_F(HeartbeatRecordingTest, TheStoresOwnOpensShareEverything) {
  std::filesystem::create_directory(Directory());
  const std::vector<uint8_t> old = EncodeHeartbeats({"2024-02-01", {{"a/1", {"2024-02-01"}}}});
  WriteBytes(File(), old);
  const quillet::UniqueFileHandle other =
      OpenFile(File(), GENERIC_READ | GENERIC_WRITE | DELETE,
               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_TRUE(other) << "error " << ::GetLastError();
  const HeartbeatStore store("app", logger_, folder_.lookup());
  HeartbeatRecord record;
  EXPECT_TRUE(store.ReadStore(&record));
  EXPECT_EQ(record, DecodeHeartbeats(old.data(), old.size()));
  EXPECT_THAT(log_.lines(), IsEmpty());
}
#endif

TEST(HeartbeatIdentifierTest, CharactersFileNamesCannotTakeAreDeleted) {
  const std::pair<const char*, const char*> cases[] = {
      {"my-app", "my-app"},
      {"my.app", "myapp"},
      {".[DEFAULT]", "[DEFAULT]"},  // the joining full stop of an empty package name
      {"a/b\\c?d%e*f:g|h\"i<j>k.l,m;n=o", "abcdefghijklmno"},
      {"name with (brackets) and blanks", "name with (brackets) and blanks"},
      {"caf\xc3\xa9.\xe6\x97\xa5\xe6\x9c\xac", "caf\xc3\xa9\xe6\x97\xa5\xe6\x9c\xac"},
  };
  for (const auto& [identifier, expected] : cases) {
    EXPECT_EQ(SanitizeIdentifier(identifier), expected) << "identifier " << identifier;
  }
}

// Two apps whose identifiers lead to the same file take turns with it, so
// no recording overwrites a later one with stale content.
TEST_F(HeartbeatRecordingTest, AppsSharingAFileKeepEachOthersRecordings) {
  test::FakeDateProvider other_dates;
  HeartbeatController first(".my.app", logger_, dates_, GetUserAgent, folder_.lookup());
  HeartbeatController second(".myapp", logger_, other_dates, GetUserAgent, folder_.lookup());
  ASSERT_TRUE(std::filesystem::exists(File("heartbeats-myapp")));

  constexpr int kDays = 60;
  auto record_days = [](HeartbeatController& controller, test::FakeDateProvider& dates,
                        int parity) {
    for (int day = parity; day < kDays; day += 2) {
      dates.Set(Day(day));
      controller.RecordHeartbeat();
      controller.WaitForRecordings();
    }
  };
  std::thread odd(record_days, std::ref(second), std::ref(other_dates), 1);
  record_days(first, dates_, 0);
  odd.join();

  const std::vector<uint8_t> bytes = ReadBytes(File("heartbeats-myapp"));
  const HeartbeatRecord stored = DecodeHeartbeats(bytes.data(), bytes.size());
  // The latest day was recorded by one of them and no stale write undid it.
  EXPECT_EQ(stored.last_date, Day(kDays - 1));
  const std::vector<std::string>& dates = stored.entries.at(GetUserAgent());
  ASSERT_FALSE(dates.empty());
  EXPECT_EQ(dates.back(), Day(kDays - 1));
  EXPECT_TRUE(std::is_sorted(dates.begin(), dates.end()));
  EXPECT_THAT(log_.lines(), IsEmpty());
}

}  // namespace
}  // namespace firebase::heartbeat
