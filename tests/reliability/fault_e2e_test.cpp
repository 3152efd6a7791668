// Quillet.exe under Wine with its files made unusable: the heartbeat folder,
// a heartbeat file, the configuration files and the log's lock. Each fault
// is logged with its message, and the program goes on answering and exits
// normally.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "system/log_file.h"
#include "system/unique_handle.h"
#include "tests/reliability/file_holder_process.h"
#include "tests/reliability/heartbeat_check.h"
#include "tests/support/core_messages.h"
#include "tests/support/quillet_process.h"

namespace reliability {
namespace {

using namespace core_messages;

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// Keeps the program running until the test closes its window.
constexpr char kStayOpen[] = "sleep 600000";
// Gives the first app's heartbeat worker time to meet the fault before the
// later requests; the checks do not depend on it.
constexpr char kLetTheWorkerRun[] = "sleep 1000";

const Options& Complete() {
  static const Options options = [] {
    Options o = Required("key", "1:2:windows:3", "sender", "project");
    o.database_url = "https://db.example";
    return o;
  }();
  return options;
}

std::string InitializeAppLine(const std::string& name, const Options& options) {
  return std::string(kInitializeApp) + " " + InitializeAppRequest(name, options);
}
std::string Reply(const char* channel, const std::string& hex) {
  return std::string(channel) + " " + hex;
}

quillet::UniqueFileHandle OpenHeld(const std::filesystem::path& path, DWORD share) {
  return quillet::UniqueFileHandle(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// What a run left: its exit code, replies and log lines.
struct Outcome {
  DWORD exit_code = STILL_ACTIVE;
  std::vector<std::string> replies;  // without the "args" line
  std::vector<std::string> log;
};

// Runs `requests` and keeps Quillet open until every request is answered and
// `log_lines` lines are logged (the heartbeat worker logs in the background)
// and `also` holds, then closes its window.
template <typename Condition>
Outcome RunUntilLogged(const std::vector<std::string>& requests, size_t answers, size_t log_lines,
                       const std::wstring& working_dir, const Condition& also) {
  quillet_test::QuilletRun run;
  run.replay = requests;
  run.replay.push_back(kStayOpen);
  run.working_dir = working_dir;
  quillet_test::QuilletProcess quillet;
  Outcome outcome;
  if (!quillet.Start(run)) {
    ADD_FAILURE() << "could not start Quillet.exe";
    return outcome;
  }
  EXPECT_TRUE(WaitUntil([&] {
    return quillet.replay_lines().size() == answers + 1 &&
           quillet_test::Lines(quillet.out()).size() >= log_lines && also();
  })) << "stdout: "
      << quillet.out();
  HWND window = nullptr;
  EXPECT_TRUE(WaitUntil([&] { return (window = HostWindow(quillet.pid())) != nullptr; }));
  PostMessageW(window, WM_CLOSE, 0, 0);
  outcome.exit_code = quillet.Wait(60000);
  if (outcome.exit_code == STILL_ACTIVE) quillet.Kill();
  std::vector<std::string> lines = quillet.replay_lines();
  if (!lines.empty()) outcome.replies.assign(lines.begin() + 1, lines.end());
  outcome.log = quillet_test::Lines(quillet.out());
  return outcome;
}

// The names in `folder`, sorted.
std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().u8string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The size of `file` as its folder lists it, or -1 when it is not there.
// Under Wine any open handle keeps the program from replacing the file, so
// the test watches the folder rather than opening the file while it runs.
long long ListedSize(const std::filesystem::path& file) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(file.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return -1;
  FindClose(search);
  return static_cast<long long>((static_cast<unsigned long long>(found.nFileSizeHigh) << 32) |
                                found.nFileSizeLow);
}

// ---- The heartbeat folder and files ----------------------------------------

constexpr char kFaultApp[] = "reliability-fault";
constexpr char kLaterApp[] = "reliability-later";

// Gives each test an empty heartbeat folder of its own: an existing one is
// moved aside and put back afterwards, whatever the test left in its place.
class HeartbeatFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(LocalAppData().empty());
    aside_ = LocalAppData() / "firebase-heartbeat.reliability-aside";
    std::error_code error;
    std::filesystem::remove_all(aside_, error);
    if (std::filesystem::exists(HeartbeatFolder())) {
      std::filesystem::rename(HeartbeatFolder(), aside_, error);
      ASSERT_FALSE(error) << "cannot move the heartbeat folder aside: " << error.message();
      moved_aside_ = true;
    }
  }
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(HeartbeatFolder(), error);
    if (moved_aside_) {
      std::filesystem::rename(aside_, HeartbeatFolder(), error);
      EXPECT_FALSE(error) << "cannot restore the heartbeat folder: " << error.message();
    }
  }

  std::vector<std::string> Requests() const {
    return {InitializeAppLine(kFaultApp, Complete()), kLetTheWorkerRun,
            InitializeAppLine(kLaterApp, Complete()),
            std::string(kInitializeCore) + " " + List({})};
  }
  // Both apps created and then listed, whatever happened to their heartbeats.
  void ExpectAnswered(const Outcome& outcome) const {
    const std::vector<std::string> expected = {
        Reply(kInitializeApp, List({Description(kFaultApp, Complete())})),
        Reply(kInitializeApp, List({Description(kLaterApp, Complete())})),
        Reply(
            kInitializeCore,
            List({List({Description(kFaultApp, Complete()), Description(kLaterApp, Complete())})})),
    };
    EXPECT_EQ(outcome.replies, expected);
    EXPECT_EQ(outcome.exit_code, 0u);
  }

 private:
  std::filesystem::path aside_;
  bool moved_aside_ = false;
};

TEST_F(HeartbeatFaultTest, APlainFileWhereTheFolderBelongsIsLoggedForEveryApp) {
  ASSERT_TRUE(quillet_test::WriteFileBytes(HeartbeatFolder().wstring(), "in the way"));
  const std::vector<std::string> per_app = {
      "ERROR: Could not create directory " + LocalAppData().u8string() +
          "/firebase-heartbeat: non-directory already exists",
      "ERROR: Unable to open ''.",
      "ERROR: Unable to open '' for reading.",
  };
  std::vector<std::string> expected = per_app;
  expected.insert(expected.end(), per_app.begin(), per_app.end());
  const Outcome outcome = RunUntilLogged(Requests(), 3, expected.size(), L"", [] { return true; });
  ExpectAnswered(outcome);
  // The worker logs in the background, so only the lines are fixed, not
  // where they fall between the other app's.
  EXPECT_THAT(outcome.log, UnorderedElementsAreArray(expected));
  EXPECT_EQ(quillet_test::ReadFileBytes(HeartbeatFolder().wstring()), "in the way");
}

// The identity of the file at `path` (its volume's file index), or 0. A file
// put in another's place by renaming keeps its own; one rewritten keeps it.
unsigned long long FileIndex(const std::filesystem::path& path) {
  const quillet::UniqueFileHandle file(
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!file || !GetFileInformationByHandle(file.get(), &info)) return 0;
  return (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

// A heartbeat file from an earlier day, under an agent of its own.
std::string EarlierRecord() {
  namespace fbs = firebase::heartbeat::fbs;
  flatbuffers::FlatBufferBuilder builder;
  const auto agent = builder.CreateString("held-file-test/1");
  const auto dates = builder.CreateVectorOfStrings({"2020-01-01"});
  const auto entry = fbs::CreateAgentHeartbeats(builder, agent, dates);
  const auto last_date = builder.CreateString("2020-01-01");
  const auto entries = builder.CreateVector(std::vector{entry});
  builder.Finish(fbs::CreateStoredHeartbeats(builder, last_date, entries));
  return std::string(reinterpret_cast<const char*>(builder.GetBufferPointer()), builder.GetSize());
}

// The earlier record with today added under the program's agent; today is
// `before` or `after` (a run that spans midnight may see either).
void ExpectEarlierRecordAndToday(const std::string& bytes, const std::string& before,
                                 const std::string& after) {
  const auto record = reliability::Verified(bytes);
  ASSERT_TRUE(record) << "not a heartbeat buffer";
  EXPECT_TRUE(record->last_date == before || record->last_date == after) << record->last_date;
  ASSERT_EQ(record->entries.size(), 2u);
  // In agent order: the program's ("fire-cpp/..."), then the earlier one.
  const auto& [agent, dates] = record->entries[0];
  EXPECT_NE(agent.find("flutter-fire-core/3.14.0"), std::string::npos) << agent;
  EXPECT_EQ(dates, std::vector<std::string>{record->last_date});
  EXPECT_EQ(record->entries[1],
            (std::pair<std::string, std::vector<std::string>>{"held-file-test/1", {"2020-01-01"}}));
}

// Another program (file_holder.exe) holds the file open, sharing reading and
// writing but not deletion, as a scanner, a backup tool or an editor does;
// on Windows and under Wine alike nothing can take the file's place then.
// The program tries a few times, then reports the file and leaves it as it
// was; once the holder lets go, a later run records the day.
TEST_F(HeartbeatFaultTest, AFileHeldOpenIsLeftAsItWasAndRecordedOnceLetGo) {
  ASSERT_TRUE(std::filesystem::create_directory(HeartbeatFolder()));
  const std::filesystem::path file = HeartbeatFolder() / (std::string("heartbeats-") + kFaultApp);
  const std::filesystem::path later = HeartbeatFolder() / (std::string("heartbeats-") + kLaterApp);
  const std::string earlier = EarlierRecord();
  ASSERT_TRUE(quillet_test::WriteFileBytes(file.wstring(), earlier));
  {
    FileHolder holder;
    ASSERT_TRUE(holder.Hold(file)) << "file_holder.exe did not take the file";
    const Outcome held =
        RunUntilLogged(Requests(), 3, 1, L"", [&] { return ListedSize(later) > 0; });
    ExpectAnswered(held);
    EXPECT_THAT(held.log, ElementsAre("ERROR: Unable to open '" + HeartbeatPathText(kFaultApp) +
                                      "' for writing."));
    ASSERT_TRUE(holder.LetGo());
  }
  EXPECT_EQ(quillet_test::ReadFileBytes(file.wstring()), earlier);
  EXPECT_EQ(Names(HeartbeatFolder()), (std::vector<std::string>{"heartbeats-reliability-fault",
                                                                "heartbeats-reliability-later"}));

  const std::string before = UtcToday();
  const Outcome next = RunUntilLogged(Requests(), 3, 0, L"", [&] {
    return ListedSize(file) != static_cast<long long>(earlier.size());
  });
  const std::string after = UtcToday();
  ExpectAnswered(next);
  EXPECT_THAT(next.log, IsEmpty());
  ExpectEarlierRecordAndToday(ReadShared(file), before, after);
}

// A holder that lets go while the program is still trying, as soon as the new
// content waits beside the file: the day goes in during the same run.
TEST_F(HeartbeatFaultTest, AHoldShorterThanTheRetriesIsRiddenOut) {
  ASSERT_TRUE(std::filesystem::create_directory(HeartbeatFolder()));
  const std::filesystem::path file = HeartbeatFolder() / (std::string("heartbeats-") + kFaultApp);
  const std::filesystem::path later = HeartbeatFolder() / (std::string("heartbeats-") + kLaterApp);
  const std::string earlier = EarlierRecord();
  ASSERT_TRUE(quillet_test::WriteFileBytes(file.wstring(), earlier));
  const unsigned long long earlier_file = FileIndex(file);
  ASSERT_NE(earlier_file, 0u);
  FileHolder holder;
  ASSERT_TRUE(holder.Hold(file, file.wstring() + L".*.tmp"))
      << "file_holder.exe did not take the file";

  const std::string before = UtcToday();
  const Outcome outcome = RunUntilLogged(Requests(), 3, 0, L"", [&] {
    return ListedSize(file) != static_cast<long long>(earlier.size()) && ListedSize(later) > 0;
  });
  const std::string after = UtcToday();
  ExpectAnswered(outcome);
  // It let go because the new content was there, not because it gave up.
  EXPECT_EQ(holder.Wait(60000), 0u);
  EXPECT_THAT(outcome.log, IsEmpty());
  ExpectEarlierRecordAndToday(ReadShared(file), before, after);
  // The new file took the old one's place; the old one was never written to.
  EXPECT_NE(FileIndex(file), earlier_file);
  EXPECT_EQ(Names(HeartbeatFolder()), (std::vector<std::string>{"heartbeats-reliability-fault",
                                                                "heartbeats-reliability-later"}));
}

// A heartbeat file that another program holds open, or a folder that has
// taken its name. (A read-only file is no such case here: Wine, run as root,
// lets it be opened for writing and replaced.)
struct FileFaultCase {
  const char* label;
  bool folder;  // a folder of the file's name; otherwise the file, held open
  DWORD share;  // sharing of the test's own handle on the file
  // After the message at creation, the recording's: reading or writing.
  const char* recording_message;
};

class HeartbeatFileFaultTest : public HeartbeatFaultTest,
                               public ::testing::WithParamInterface<FileFaultCase> {};

TEST_P(HeartbeatFileFaultTest, IsLoggedLeftUntouchedAndOtherAppsStillRecord) {
  const FileFaultCase& fault = GetParam();
  ASSERT_TRUE(std::filesystem::create_directory(HeartbeatFolder()));
  const std::filesystem::path file = HeartbeatFolder() / (std::string("heartbeats-") + kFaultApp);
  const std::filesystem::path later = HeartbeatFolder() / (std::string("heartbeats-") + kLaterApp);
  const std::string content = "not a heartbeat buffer";
  quillet::UniqueFileHandle held;
  if (fault.folder) {
    ASSERT_TRUE(std::filesystem::create_directory(file));
  } else {
    ASSERT_TRUE(quillet_test::WriteFileBytes(file.wstring(), content));
    held = OpenHeld(file, fault.share);
    ASSERT_TRUE(held) << GetLastError();
  }

  const std::string path = HeartbeatPathText(kFaultApp);
  const std::vector<std::string> expected = {
      "ERROR: Unable to open '" + path + "'.",
      "ERROR: Unable to open '" + path + "' for " + fault.recording_message + "."};
  const Outcome outcome =
      RunUntilLogged(Requests(), 3, expected.size(), L"", [&] { return ListedSize(later) > 0; });
  ExpectAnswered(outcome);
  EXPECT_THAT(outcome.log, UnorderedElementsAreArray(expected));
  held.reset();
  if (fault.folder) {
    EXPECT_TRUE(std::filesystem::is_directory(file));
  } else {
    EXPECT_EQ(quillet_test::ReadFileBytes(file.wstring()), content);
  }
  // Nothing is left beside the file by a failed replacement.
  EXPECT_EQ(Names(HeartbeatFolder()), (std::vector<std::string>{"heartbeats-reliability-fault",
                                                                "heartbeats-reliability-later"}));
}

INSTANTIATE_TEST_SUITE_P(HeldOrTaken, HeartbeatFileFaultTest,
                         ::testing::Values(FileFaultCase{"HeldWithoutSharing", false, 0, "reading"},
                                           FileFaultCase{"HeldSharingOnlyReading", false,
                                                         FILE_SHARE_READ, "writing"},
                                           FileFaultCase{"NameTakenByAFolder", true, 0, "reading"}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- The log's lock -----------------------------------------------------------

// Ends the session for process `pid` as a log-off does (session_end_sender,
// built beside the runner's tests); the sender's exit code.
DWORD SendLogOff(DWORD pid) {
  return quillet_test::RunToEnd(L"\"" +
                                quillet_test::BuildPath(L"tests\\runner\\session_end_sender.exe") +
                                L"\" " + std::to_wstring(pid) + L" logoff");
}

// Another program (here the test) holds the log's lock across processes and
// never lets go while Windows ends the session. Windows gives a program five
// seconds there: Quillet still ends with 0 inside them, its heartbeat whole,
// and its lines, written without the lock, are in the log to the last.
TEST_F(HeartbeatFaultTest, ALogLockNeverLetGoDelaysNoLogOff) {
  const std::filesystem::path log = LocalAppData() / "Quillet" / "logs" / "quillet.log";
  const quillet::UniqueKernelHandle lock(
      CreateMutexW(nullptr, FALSE, quillet::log_file_system::WriteLockName(log.wstring()).c_str()));
  ASSERT_TRUE(lock);
  ASSERT_EQ(WaitForSingleObject(lock.get(), 0), WAIT_OBJECT_0);

  quillet_test::QuilletRun run;
  run.replay = {InitializeAppLine(kFaultApp, Complete()), kStayOpen};
  quillet_test::QuilletProcess quillet;
  ASSERT_TRUE(quillet.Start(run));
  const std::filesystem::path file = HeartbeatFolder() / (std::string("heartbeats-") + kFaultApp);
  ASSERT_TRUE(WaitUntil([&] { return quillet.replay_lines().size() >= 2 && ListedSize(file) > 0; }))
      << quillet.err();

  const ULONGLONG sent = GetTickCount64();
  EXPECT_EQ(SendLogOff(quillet.pid()), 0u);
  const DWORD exit_code = quillet.Wait(60000);
  const ULONGLONG ended = GetTickCount64();
  EXPECT_EQ(exit_code, 0u) << quillet.err();
  EXPECT_LT(ended - sent, 5000u) << "longer than Windows waits at the end of a session";
  EXPECT_TRUE(Verified(ReadShared(file))) << "the heartbeat file is not whole";

  ReleaseMutex(lock.get());
  const std::vector<std::string> lines = quillet_test::Lines(ReadShared(log));
  const std::string pid = " " + std::to_string(quillet.pid()) + " ";
  std::vector<std::string> own;
  for (const std::string& line : lines) {
    if (line.find(pid) != std::string::npos) own.push_back(line);
  }
  ASSERT_FALSE(own.empty());
  EXPECT_NE(own.back().find("INFO host: Quillet ends with exit code 0"), std::string::npos)
      << own.back();
}

// ---- The configuration files ------------------------------------------------

constexpr char kDesktopFile[] = "google-services-desktop.json";
constexpr char kPlainFile[] = "google-services.json";

constexpr char kPlainConfig[] = R"({
  "project_info": {"project_number": "cfg-sender", "project_id": "cfg-project",
                   "firebase_url": "https://cfg.example", "storage_bucket": "cfg-bucket"},
  "client": [{"client_info": {"mobilesdk_app_id": "cfg-app",
                              "android_client_info": {"package_name": "zz.quillet.fault"}},
              "api_key": [{"current_key": "cfg-key"}]}]})";

struct ConfigFaultCase {
  const char* label;
  const char* blocked;      // the configuration file made unusable
  bool is_directory;        // a folder of that name; otherwise held open unshared
  bool valid_plain_config;  // a usable google-services.json beside it
};

class ConfigFileFaultTest : public ::testing::TestWithParam<ConfigFaultCase> {
 protected:
  void TearDown() override {
    RemoveHeartbeatFiles("reliability-config");
    std::error_code ignored;
    if (!working_dir_.empty()) std::filesystem::remove_all(working_dir_, ignored);
  }
  std::wstring working_dir_;
};

TEST_P(ConfigFileFaultTest, IsPassedOverAndTheProgramGoesOn) {
  const ConfigFaultCase& fault = GetParam();
  working_dir_ = quillet_test::NewTempDir();
  const std::filesystem::path folder(working_dir_);
  if (fault.valid_plain_config) {
    ASSERT_TRUE(quillet_test::WriteFileBytes((folder / kPlainFile).wstring(), kPlainConfig));
  }
  const std::filesystem::path blocked = folder / fault.blocked;
  quillet::UniqueFileHandle held;
  if (fault.is_directory) {
    ASSERT_TRUE(std::filesystem::create_directory(blocked));
  } else {
    ASSERT_TRUE(quillet_test::WriteFileBytes(blocked.wstring(), kPlainConfig));
    held = OpenHeld(blocked, 0);
    ASSERT_TRUE(held) << GetLastError();
  }

  const Options incomplete = Required("caller-key", "", "caller-sender", "");
  const std::vector<std::string> requests = {
      InitializeAppLine("reliability-config-filled", incomplete),
      std::string(kOptionsFromResource) + " ",
      InitializeAppLine("reliability-config-complete", Complete()),
      std::string(kInitializeCore) + " ",
  };
  std::vector<std::string> replies, log;
  std::vector<std::string> listed = {Description("reliability-config-complete", Complete())};
  if (fault.valid_plain_config) {
    Options filled = incomplete;
    filled.app_id = "cfg-app";
    filled.project_id = "cfg-project";
    replies.push_back(
        Reply(kInitializeApp, List({Description("reliability-config-filled", filled)})));
    replies.push_back(Reply(
        kOptionsFromResource,
        List(
            {"80" + List({Text("cfg-key"), Text("cfg-app"), Text("cfg-sender"), Text("cfg-project"),
                          Null(), Text("https://cfg.example"), Text("cfg-bucket"), Null(), Null(),
                          Null(), Null(), Null(), Null(), Null()})})));
    listed.push_back(Description("reliability-config-filled", filled));
  } else {
    const std::string unable =
        "ERROR: Unable to load Firebase app options ([google-services-desktop.json, "
        "google-services.json] are missing or malformed)";
    replies.push_back(Reply(kInitializeApp, ErrorReply(kRequiredMissing)));
    replies.push_back(Reply(kOptionsFromResource, ErrorReply("Failed to load default options")));
    log = {unable,
           "ERROR: Failed to load default options when attempting to populate missing fields",
           std::string("ERROR: ") + kRequiredMissing, unable};
  }
  replies.push_back(
      Reply(kInitializeApp, List({Description("reliability-config-complete", Complete())})));
  replies.push_back(Reply(kInitializeCore, List({List(listed)})));

  const Outcome outcome =
      RunUntilLogged(requests, requests.size(), log.size(), working_dir_, [] { return true; });
  EXPECT_EQ(outcome.exit_code, 0u);
  EXPECT_EQ(outcome.replies, replies);
  EXPECT_EQ(outcome.log, log);
}

INSTANTIATE_TEST_SUITE_P(
    DirectoryOrHeld, ConfigFileFaultTest,
    ::testing::Values(ConfigFaultCase{"DesktopFileIsAFolder", kDesktopFile, true, true},
                      ConfigFaultCase{"DesktopFileHeldOpen", kDesktopFile, false, true},
                      ConfigFaultCase{"OnlyFileIsAFolder", kPlainFile, true, false},
                      ConfigFaultCase{"OnlyFileHeldOpen", kPlainFile, false, false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace reliability
