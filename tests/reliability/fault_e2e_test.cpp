// Quillet.exe under Wine with its files made unusable: the heartbeat folder,
// a heartbeat file and the configuration files. Each fault is logged with
// its message, and the program goes on answering and exits normally.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "heartbeat_check.h"
#include "quillet_process.h"
#include "reliability_support.h"
#include "unique_handle.h"

namespace reliability {
namespace {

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

bool HasContent(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  return !error && size > 0;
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

// A reader that shares reading and writing, but not deletion, keeps the
// file from being replaced; the recording then rewrites it in place.
TEST_F(HeartbeatFaultTest, AReaderSharingTheFileDoesNotCostTheRecording) {
  ASSERT_TRUE(std::filesystem::create_directory(HeartbeatFolder()));
  const std::filesystem::path file = HeartbeatFolder() / (std::string("heartbeats-") + kFaultApp);
  ASSERT_TRUE(quillet_test::WriteFileBytes(file.wstring(), ""));
  const quillet::UniqueFileHandle reader = OpenHeld(file, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(reader) << GetLastError();
  const Outcome outcome = RunUntilLogged(Requests(), 3, 0, L"", [&] { return HasContent(file); });
  ExpectAnswered(outcome);
  EXPECT_THAT(outcome.log, IsEmpty());
  const auto record = reliability::Verified(reliability::ReadShared(file));
  ASSERT_TRUE(record) << "not a heartbeat buffer";
  ASSERT_EQ(record->entries.size(), 1u);
  EXPECT_EQ(record->entries[0].second, std::vector<std::string>{record->last_date});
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
      RunUntilLogged(Requests(), 3, expected.size(), L"", [&] { return HasContent(later); });
  ExpectAnswered(outcome);
  EXPECT_THAT(outcome.log, UnorderedElementsAreArray(expected));
  held.reset();
  if (fault.folder) {
    EXPECT_TRUE(std::filesystem::is_directory(file));
  } else {
    EXPECT_EQ(quillet_test::ReadFileBytes(file.wstring()), content);
  }
  // Nothing is left beside the file by a failed replacement.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(HeartbeatFolder())) {
    names.push_back(entry.path().filename().u8string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"heartbeats-reliability-fault",
                                             "heartbeats-reliability-later"}));
}

INSTANTIATE_TEST_SUITE_P(HeldOrTaken, HeartbeatFileFaultTest,
                         ::testing::Values(FileFaultCase{"HeldWithoutSharing", false, 0, "reading"},
                                           FileFaultCase{"HeldSharingOnlyReading", false,
                                                         FILE_SHARE_READ, "writing"},
                                           FileFaultCase{"NameTakenByAFolder", true, 0, "reading"}),
                         [](const auto& info) { return std::string(info.param.label); });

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
