// The heartbeat store seen from outside: Quillet.exe under Wine creates apps
// through the initializeApp channel, and the files in the user's local
// application data folder are read back with flatc.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "system/unique_handle.h"
#include "tests/firebase_app/heartbeat_flatc.h"
#include "tests/support/core_messages.h"
#include "tests/support/quillet_process.h"

namespace {

using core_messages::HeartbeatFolder;
using core_messages::kInitializeApp;
using core_messages::LocalAppData;
using quillet_test::HostWindow;
using quillet_test::QuilletProcess;
using quillet_test::QuilletRun;
using quillet_test::WaitUntil;

// Keeps the program running until the test closes its window.
constexpr char kStayOpen[] = "sleep 600000";
// Long enough for a recording that finds nothing to do; the check after it
// is that the file did not change.
constexpr char kLetTheWorkerRun[] = "sleep 3000";

std::string TextHex(const std::string& text) { return core_messages::Text(text); }

// initializeApp for `name` with the three required options: the list
// [name, options as the custom record 128 with its 14 positions].
std::string InitializeApp(const std::string& name) {
  std::string options =
      "800c0e" + TextHex("key") + TextHex("1:2:windows:3") + TextHex("") + TextHex("project");
  for (int i = 4; i < 14; ++i) options += "00";
  return std::string(kInitializeApp) + " 0c02" + TextHex(name) + options;
}

// The UTC date now; a run that spans midnight may see either.
std::string UtcToday() {
  const __time64_t now = _time64(nullptr);
  std::tm time{};
  _gmtime64_s(&time, &now);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &time);
  return text;
}

std::string FileBytes(const std::filesystem::path& path) {
  return quillet_test::ReadFileBytes(path.wstring());
}

std::string HexOf(const std::string& bytes) {
  return quillet_test::Hex(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// The store replaces its file whole, so any content is the finished write.
bool HasContent(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  return !error && size > 0;
}

// flatc's JSON of the heartbeat file at `path`.
std::string Decoded(const std::filesystem::path& path) {
  firebase::test::FlatcScratch flatc;
  std::filesystem::copy_file(path, flatc.file());
  return flatc.Json();
}

// The JSON of a file holding one agent with one date.
std::string OneEntry(const std::string& agent, const std::string& date) {
  return "{\n  \"last_date\": \"" + date + "\",\n  \"entries\": [\n    {\n      \"agent\": \"" +
         agent + "\",\n      \"dates\": [\n        \"" + date + "\"\n      ]\n    }\n  ]\n}";
}

// The agent text of the first entry in flatc's JSON.
std::string FirstAgent(const std::string& json) {
  const std::string key = "\"agent\": \"";
  const size_t start = json.find(key);
  if (start == std::string::npos) return {};
  const size_t end = json.find('"', start + key.size());
  return json.substr(start + key.size(), end - start - key.size());
}

struct RunOutcome {
  DWORD exit_code = 0;
  std::string out;
  std::vector<std::string> replay_lines;
};

// Creates the apps `names` in one run of Quillet. When `written` is given,
// the window stays open until it holds (the recording runs in the
// background); otherwise the run gives the worker a few seconds.
RunOutcome CreateApps(const std::vector<std::string>& names,
                      const std::function<bool()>& written = nullptr) {
  QuilletRun run;
  for (const std::string& name : names) run.replay.push_back(InitializeApp(name));
  run.replay.push_back(written ? kStayOpen : kLetTheWorkerRun);
  QuilletProcess quillet;
  RunOutcome result;
  if (!quillet.Start(run)) {
    ADD_FAILURE() << "could not start Quillet.exe";
    return result;
  }
  if (written) {
    EXPECT_TRUE(WaitUntil(written)) << "the heartbeat was not written";
    HWND window = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return (window = HostWindow(quillet.pid())) != nullptr; }));
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
  result.exit_code = quillet.Wait(60000);
  if (result.exit_code == STILL_ACTIVE) quillet.Kill();
  result.out = quillet.out();
  result.replay_lines = quillet.replay_lines();
  return result;
}

// The heartbeat store's lines of the log output, without line ends.
std::vector<std::string> HeartbeatLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream stream(out);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find("directory") != std::string::npos || line.find("open") != std::string::npos) {
      lines.push_back(line);
    }
  }
  return lines;
}

std::string Describe(const RunOutcome& run) {
  std::ostringstream text;
  text << "exit " << run.exit_code << "\nstdout: " << run.out << "\nreplay:";
  for (const std::string& line : run.replay_lines) text << "\n  " << line;
  return text.str();
}

// Every initializeApp in the run was answered with a response record.
void ExpectAppsCreated(const RunOutcome& run, size_t count) {
  ASSERT_EQ(run.replay_lines.size(), count + 1) << Describe(run);
  for (size_t i = 1; i <= count; ++i) {
    EXPECT_EQ(run.replay_lines[i].rfind(std::string(kInitializeApp) + " 0c0181", 0), 0u)
        << Describe(run);
  }
  EXPECT_EQ(run.exit_code, 0u) << Describe(run);
}

class HeartbeatE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(LocalAppData().empty());
    Clean();
  }
  void TearDown() override { Clean(); }
  static void Clean() {
    std::error_code ignored;
    std::filesystem::remove_all(HeartbeatFolder(), ignored);
  }
};

TEST_F(HeartbeatE2eTest, FirstAppRecordsTodayAndASecondRunTheSameDayChangesNothing) {
  const std::filesystem::path file = HeartbeatFolder() / "heartbeats-heartbeat-e2e";
  ASSERT_FALSE(std::filesystem::exists(HeartbeatFolder()));
  const std::string before = UtcToday();
  const RunOutcome first = CreateApps({"heartbeat-e2e"}, [&] { return HasContent(file); });
  const std::string after = UtcToday();
  ExpectAppsCreated(first, 1);
  ASSERT_TRUE(std::filesystem::is_directory(HeartbeatFolder()));

  const std::string json = Decoded(file);
  const std::string agent = FirstAgent(json);
  EXPECT_NE(agent.find("flutter-fire-core/3.14.0"), std::string::npos) << json;
  EXPECT_TRUE(json == OneEntry(agent, before) || json == OneEntry(agent, after)) << json;

  const std::string bytes = FileBytes(file);
  const RunOutcome second = CreateApps({"heartbeat-e2e"});
  ExpectAppsCreated(second, 1);
  // Unless midnight passed meanwhile, the file is byte for byte the same.
  if (UtcToday() == after) {
    EXPECT_EQ(HexOf(FileBytes(file)), HexOf(bytes));
  }
}

TEST_F(HeartbeatE2eTest, APlainFileInPlaceOfTheFolderIsReportedAndAppsAreStillCreated) {
  ASSERT_TRUE(quillet_test::WriteFileBytes(HeartbeatFolder().wstring(), "not a folder"));
  const RunOutcome run = CreateApps({"heartbeat-e2e"});
  ExpectAppsCreated(run, 1);
  // Store construction reports the folder, then the file it cannot make;
  // the recording then finds no file to read.
  const std::vector<std::string> expected = {
      "ERROR: Could not create directory " + LocalAppData().u8string() +
          "/firebase-heartbeat: non-directory already exists",
      "ERROR: Unable to open ''.",
      "ERROR: Unable to open '' for reading.",
  };
  EXPECT_EQ(HeartbeatLines(run.out), expected) << Describe(run);
  EXPECT_EQ(FileBytes(HeartbeatFolder()), "not a folder");
}

TEST_F(HeartbeatE2eTest, NamesDifferingByAFullStopShareOneIntactFile) {
  const std::filesystem::path file = HeartbeatFolder() / "heartbeats-heartbeate2e";
  const std::string before = UtcToday();
  const RunOutcome run =
      CreateApps({"heartbeat.e2e", "heartbeate2e"}, [&] { return HasContent(file); });
  const std::string after = UtcToday();
  ExpectAppsCreated(run, 2);
  // Only the shared file exists, and it holds today once, whole.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(HeartbeatFolder())) {
    files.push_back(entry.path().filename().u8string());
  }
  EXPECT_EQ(files, std::vector<std::string>{"heartbeats-heartbeate2e"});
  const std::string json = Decoded(file);
  const std::string agent = FirstAgent(json);
  EXPECT_TRUE(json == OneEntry(agent, before) || json == OneEntry(agent, after)) << json;
}

// An app name longer than Windows takes in a file name: its file has a
// shortened name of the longest length that fits, and the next run finds it.
TEST_F(HeartbeatE2eTest, AnAppNameTooLongForAFileNameIsRecordedUnderAShortenedOne) {
  const std::string name = "heartbeat-e2e-" + std::string(300, 'x');
  const size_t folder = (LocalAppData().wstring() + L"/firebase-heartbeat/").size();
  const size_t longest = std::min<size_t>(255, 259 - folder);
  const auto files = [] {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(HeartbeatFolder(), error)) {
      found.push_back(entry.path());
    }
    return found;
  };
  const std::string before = UtcToday();
  const RunOutcome first = CreateApps({name}, [&] {
    const auto found = files();
    return found.size() == 1 && HasContent(found[0]);
  });
  const std::string after = UtcToday();
  ExpectAppsCreated(first, 1);
  EXPECT_TRUE(HeartbeatLines(first.out).empty()) << Describe(first);
  const auto found = files();
  ASSERT_EQ(found.size(), 1u);
  const std::wstring file_name = found[0].filename().wstring();
  EXPECT_EQ(file_name.size(), longest);
  EXPECT_EQ(file_name.rfind(L"heartbeats-heartbeat-e2e-xxx", 0), 0u);
  const std::string json = Decoded(found[0]);
  const std::string agent = FirstAgent(json);
  EXPECT_TRUE(json == OneEntry(agent, before) || json == OneEntry(agent, after)) << json;

  const std::string bytes = FileBytes(found[0]);
  const RunOutcome second = CreateApps({name});
  ExpectAppsCreated(second, 1);
  EXPECT_TRUE(HeartbeatLines(second.out).empty()) << Describe(second);
  EXPECT_EQ(files(), found);
  if (UtcToday() == after) {
    EXPECT_EQ(HexOf(FileBytes(found[0])), HexOf(bytes));
  }
}

}  // namespace
