// How Quillet.exe ends when Windows ends it, seen from outside under Wine:
// Restart Manager's messages before an update (sent by a small program of
// the tests, since Wine's Restart Manager sends none), a log-off, the
// window's close, and `wineboot -e`, which ends Wine's session. Each ends
// in order before WM_ENDSESSION is answered: the launches still waiting get
// their lines, the heartbeat file is whole, the log holds the run's lines to
// its last, the exit code is 0. An end called off changes nothing. Ctrl+C in
// the console Quillet was started from leaves it running. And
// Windows' restart of Quillet: its marker never reaches the application, and
// a restart that finds Quillet running ends quietly.
//
// `wineboot -e` ends whatever still runs after its messages with exit code
// 0, so there the lines are what tells an orderly end from a killed one.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "firebase_app/date_provider.h"
#include "firebase_app/heartbeat_store.h"
#include "firebase_app/logger.h"
#include "system/unique_handle.h"
#include "tests/support/core_messages.h"
#include "tests/support/host_log.h"
#include "tests/support/quillet_process.h"

namespace quillet {
namespace {

using core_messages::HeartbeatFolder;
using quillet_test::Describe;
using quillet_test::HostWindow;
using quillet_test::Lines;
using quillet_test::QuilletProcess;
using quillet_test::QuilletResult;
using quillet_test::QuilletRun;
using quillet_test::WaitUntil;

constexpr char kAppName[] = "session-end";
constexpr char kRestartLine[] =
    "INFO host: Registered with Windows for a restart, without this launch's arguments.";
constexpr char kEndLine[] = "INFO host: Quillet ends with exit code 0";
constexpr char kDroppedLine[] =
    "Dropped a launch handed over by another instance: the application ended before it "
    "listened.";

// initializeApp for kAppName with the three required options.
std::string InitializeApp() {
  using core_messages::Text;
  std::string options = "800c0e" + Text("key") + Text("1:2:windows:3") + Text("") + Text("project");
  for (int i = 4; i < 14; ++i) options += "00";
  return std::string(core_messages::kInitializeApp) + " 0c02" + Text(kAppName) + options;
}

// Runs `command` to its end; a command that cannot start fails the test.
DWORD RunToEnd(std::wstring command) {
  const DWORD code = quillet_test::RunToEnd(command);
  if (code == STILL_ACTIVE) ADD_FAILURE() << "did not end: " << quillet::NativeToUtf8(command);
  return code;
}

// A later launch with `argument`, handed over to the running instance.
DWORD LaunchAgain(const std::wstring& argument) {
  QuilletRun run;
  run.command_tail = argument;
  QuilletProcess later;
  if (!later.Start(run)) return STILL_ACTIVE;
  WaitUntil([&] { return later.Wait(0) != STILL_ACTIVE; });
  return later.Wait(0);
}

DWORD SendSessionEnd(DWORD pid, const wchar_t* mode) {
  return RunToEnd(L"\"" + quillet_test::BuildPath(L"tests\\runner\\session_end_sender.exe") +
                  L"\" " + std::to_wstring(pid) + L" " + mode);
}

DWORD EndWineSession() {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  return RunToEnd(L"\"" + std::wstring(system) + L"\\wineboot.exe\" -e");
}

class SessionEndTest : public ::testing::Test {
 protected:
  void SetUp() override { core_messages::RemoveHeartbeatFiles(kAppName); }
  void TearDown() override { core_messages::RemoveHeartbeatFiles(kAppName); }

  // Starts Quillet with an app (and so a heartbeat) whose application never
  // listens for launches, and hands it two: they wait in its inbox.
  void StartWithWaitingLaunches(QuilletProcess* quillet) {
    QuilletRun run;
    run.replay = {InitializeApp(), "sleep 600000", "listen"};
    ASSERT_TRUE(quillet->Start(run));
    ASSERT_TRUE(WaitUntil([&] { return quillet->replay_lines().size() >= 2; })) << quillet->err();
    ASSERT_EQ(
        quillet->replay_lines()[1].rfind(std::string(core_messages::kInitializeApp) + " 0c0181", 0),
        0u)
        << quillet->replay_lines()[1];
    EXPECT_EQ(LaunchAgain(L"one"), 1u);
    EXPECT_EQ(LaunchAgain(L"two"), 1u);
  }

  static std::string Today() { return firebase::heartbeat::DateProviderImpl().CurrentDate(); }

  // The heartbeat file holds a whole record of `day_before` or today (a run
  // may span midnight).
  static void ExpectWholeHeartbeat(const std::string& day_before) {
    const std::filesystem::path file = HeartbeatFolder() / (std::string("heartbeats-") + kAppName);
    std::error_code error;
    ASSERT_GT(std::filesystem::file_size(file, error), 0u) << file.u8string();
    const firebase::heartbeat::HeartbeatStore store(std::string(".") + kAppName,
                                                    firebase::GlobalLogger());
    ASSERT_EQ(std::filesystem::path(store.path()), file);
    firebase::heartbeat::HeartbeatRecord record;
    ASSERT_TRUE(store.ReadStore(&record));
    EXPECT_TRUE(record.last_date == day_before || record.last_date == Today()) << record.last_date;
    // Nothing half-written beside it.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(HeartbeatFolder(), error)) {
      files += entry.path().filename().u8string().rfind(file.filename().u8string(), 0) == 0;
    }
    EXPECT_EQ(files, 1u);
  }
};

TEST_F(SessionEndTest, EachEndOfTheSessionEndsInOrderWithZero) {
  struct Case {
    const char* name;
    // Ends the session for the process `pid`; the sender's exit code (0:
    // every message was answered).
    DWORD (*end)(DWORD pid);
    // Why the log says the session ends; none for a close.
    const char* why;
    DWORD exit_code;
  };
  const Case cases[] = {
      {"Restart Manager before an update",
       [](DWORD pid) { return SendSessionEnd(pid, L"closeapp"); },
       "an installer or update asks it to close", 0},
      {"log-off", [](DWORD pid) { return SendSessionEnd(pid, L"logoff"); }, "the user logs off", 0},
      // Everything is done before the answer, so an end right after it
      // loses nothing.
      {"log-off, the process ended as soon as it answers",
       [](DWORD pid) { return SendSessionEnd(pid, L"logoff-end"); }, "the user logs off", 99},
      {"Restart Manager's close", [](DWORD pid) { return SendSessionEnd(pid, L"close"); }, nullptr,
       0},
      {"wineboot -e", [](DWORD) { return EndWineSession(); }, "Windows shuts down or restarts", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core_messages::RemoveHeartbeatFiles(kAppName);
    std::error_code ignored;
    std::filesystem::remove(quillet_test::LogPath(), ignored);
    const std::string day_before = Today();
    QuilletProcess quillet;
    ASSERT_NO_FATAL_FAILURE(StartWithWaitingLaunches(&quillet));

    EXPECT_EQ(c.end(quillet.pid()), 0u) << "a message went unanswered";
    const DWORD exit_code = quillet.Wait(60000);
    const QuilletResult result{exit_code, false, quillet.out(), quillet.err(),
                               quillet.replay_lines()};
    EXPECT_EQ(exit_code, c.exit_code) << Describe(result);
    EXPECT_EQ(Lines(result.err), std::vector<std::string>(2, kDroppedLine)) << Describe(result);
    ExpectWholeHeartbeat(day_before);

    const std::vector<std::string> logged = quillet_test::LinesOf(quillet.pid());
    auto count = [&](const std::string& line) {
      return std::count(logged.begin(), logged.end(), line);
    };
    EXPECT_EQ(count(kRestartLine), 1) << ::testing::PrintToString(logged);
    EXPECT_EQ(count(std::string("WARNING instance: ") + kDroppedLine), 2);
    if (c.why) {
      EXPECT_EQ(count(std::string("INFO host: Windows ends the session (") + c.why +
                      "): Quillet ends in order."),
                1)
          << ::testing::PrintToString(logged);
    }
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back(), kEndLine) << "the log was not written to its end";
  }
}

TEST_F(SessionEndTest, AnEndCalledOffChangesNothing) {
  QuilletProcess quillet;
  ASSERT_NO_FATAL_FAILURE(StartWithWaitingLaunches(&quillet));
  const HWND window = HostWindow(quillet.pid());
  ASSERT_NE(window, nullptr);

  EXPECT_EQ(SendSessionEnd(quillet.pid(), L"cancel"), 0u) << "the query was refused";
  EXPECT_EQ(quillet.Wait(0), static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_TRUE(IsWindow(window));
  // Still the instance: a later launch is handed over, not started.
  EXPECT_EQ(LaunchAgain(L"three"), 1u);
  EXPECT_EQ(quillet.err(), "");

  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(quillet.Wait(60000), 0u);
  EXPECT_EQ(Lines(quillet.err()), std::vector<std::string>(3, kDroppedLine));
}

// A console of the test's own, which a Quillet started from here is
// attached to; the test ignores the console's Ctrl+C itself.
class OwnConsole {
 public:
  OwnConsole() {
    FreeConsole();
    ready_ = AllocConsole() && SetConsoleCtrlHandler(IgnoreCtrlC, TRUE);
  }
  ~OwnConsole() {
    SetConsoleCtrlHandler(IgnoreCtrlC, FALSE);
    FreeConsole();
  }
  bool ready() const { return ready_; }

 private:
  static BOOL WINAPI IgnoreCtrlC(DWORD type) { return type == CTRL_C_EVENT; }
  bool ready_ = false;
};

// Ctrl+C and Ctrl+Break reach every program of the console, and a terminal
// does not wait for Quillet: meant for what runs there later, they leave it
// running, still the instance. Its standard error, sent to a file, stays
// there. Where Wine differs, and why the checks here are what they are:
// - Wine's own default for Ctrl+C exits with 0, so the log's line is what
//   shows the event arrived and was taken;
// - Wine's GenerateConsoleCtrlEvent refuses Ctrl+Break (ERROR_INVALID_HANDLE):
//   the console seam's unit test checks that both are taken alike;
// - Wine's runtime refuses to re-open a stream that has no descriptor, which
//   Windows' does, so that a stream going nowhere is re-opened on the console
//   shows in the console seam's unit test only.
TEST(ConsoleE2eTest, CtrlCLeavesQuilletRunningAndARedirectedStreamStays) {
  OwnConsole console;
  if (!console.ready()) GTEST_SKIP() << "no console for the test: " << GetLastError();
  QuilletProcess quillet;
  QuilletRun run;
  run.replay = {"sleep 600000", "listen"};
  ASSERT_TRUE(quillet.Start(run));
  ASSERT_TRUE(WaitUntil([&] { return HostWindow(quillet.pid()) != nullptr; }));
  const HWND window = HostWindow(quillet.pid());

  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  const std::string line = "INFO host: The console's Ctrl+C is not for Quillet: it carries on.";
  auto logged = [&] {
    const std::vector<std::string> lines = quillet_test::LinesOf(quillet.pid());
    return std::count(lines.begin(), lines.end(), line) > 0;
  };
  EXPECT_TRUE(WaitUntil([&] { return logged() || quillet.Wait(0) != STILL_ACTIVE; }));
  EXPECT_TRUE(logged()) << ::testing::PrintToString(quillet_test::LinesOf(quillet.pid()));
  EXPECT_EQ(quillet.Wait(0), static_cast<DWORD>(STILL_ACTIVE)) << "Ctrl+C ended Quillet";
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(LaunchAgain(L"still the instance"), 1u);

  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(quillet.Wait(60000), 0u);
  EXPECT_EQ(Lines(quillet.err()), std::vector<std::string>{kDroppedLine});
}

// Windows restarts Quillet with the marker registered for it: the
// application never sees the marker. A restart that finds Quillet running
// already (started by the user, or held by anyone) hands it nothing and
// shows nothing: one line in the log, exit code 1.
TEST(RestartE2eTest, TheMarkerIsTakenOffAndARestartBesideAnInstanceEndsQuietly) {
  constexpr wchar_t kMarker[] = L"--restarted-by-windows";
  std::error_code ignored;
  std::filesystem::remove(quillet_test::LogPath(), ignored);
  QuilletRun restarted;
  restarted.command_tail = kMarker;
  restarted.replay = {"launches", "launches 1", "sleep 600000"};
  QuilletProcess first;
  ASSERT_TRUE(first.Start(restarted));
  ASSERT_TRUE(WaitUntil([&] { return first.replay_lines().size() >= 2; })) << first.err();
  EXPECT_EQ(first.replay_lines()[0], "args") << "the application saw the marker";
  EXPECT_EQ(first.replay_lines()[1], "launches 0c00");

  QuilletRun again;
  again.command_tail = kMarker;
  QuilletProcess later;
  ASSERT_TRUE(later.Start(again));
  EXPECT_EQ(later.Wait(60000), 1u);
  EXPECT_EQ(later.err(), "");
  const std::vector<std::string> logged = quillet_test::LinesOf(later.pid());
  EXPECT_EQ(std::count(logged.begin(), logged.end(),
                       "INFO instance: Windows restarted Quillet, but the single-instance guard is "
                       "held (by this user's Quillet, error 183): this start ends."),
            1)
      << ::testing::PrintToString(logged);
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back(), "INFO host: Quillet ends with exit code 1");

  // Nothing was handed over: the one launch the first instance gets is the
  // ordinary one after it.
  EXPECT_EQ(LaunchAgain(L"ordinary"), 1u);
  ASSERT_TRUE(WaitUntil([&] { return first.replay_lines().size() >= 3; }));
  // [["ordinary"]] in the standard codec.
  EXPECT_EQ(first.replay_lines()[2], "launches 0c010c0107086f7264696e617279");
  PostMessageW(HostWindow(first.pid()), WM_CLOSE, 0, 0);
  EXPECT_EQ(first.Wait(60000), 0u);
}

}  // namespace
}  // namespace quillet
