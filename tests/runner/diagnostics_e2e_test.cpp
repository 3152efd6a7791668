// Field diagnosis of Quillet.exe under Wine: the log file's lines of a run,
// two instances writing it, a folder that cannot be written, and what each
// kind of crash leaves behind (a minidump, its lines, the next start's line),
// also when the crash comes from a plugin's thread, when the dump cannot be
// written and when a plugin put its own crash filter in place.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "runner_version.h"
#include "system/crash_dumps.h"
#include "tests/support/core_messages.h"
#include "tests/support/host_log.h"
#include "tests/support/minidump_reader.h"
#include "tests/support/quillet_process.h"

namespace {

using quillet_test::Describe;
using quillet_test::Lines;
using quillet_test::LinesOf;
using quillet_test::LogLines;
using quillet_test::LogPath;
using quillet_test::QuilletFolder;
using quillet_test::QuilletProcess;
using quillet_test::QuilletResult;
using quillet_test::QuilletRun;
using quillet_test::RunQuillet;
using quillet_test::WaitUntil;

constexpr char kFirstReplyRequest[] = "dev.flutter.pigeon.FirebaseCoreHostApi.initializeCore ";
// A text that the stand-in's faulting thread keeps on the heap, reached only
// through a pointer on its stack.
constexpr char kHeapText[] = "QUILLET-HEAP-HEAD-";

std::filesystem::path CrashFolder() { return QuilletFolder() / "crashes"; }

// Every file of the crash folder but the marker of the last report.
std::vector<std::string> CrashFiles() {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(CrashFolder(), ignored)) {
    const std::string name = entry.path().filename().u8string();
    if (name != "last-reported.txt") names.push_back(name);
  }
  return names;
}

size_t CountStartingWith(const std::vector<std::string>& lines, const std::string& start,
                         const std::string& holding = "") {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.rfind(start, 0) == 0 && l.find(holding) != std::string::npos;
  }));
}

QuilletRun Replaying(std::vector<std::string> lines, std::wstring tail = L"") {
  QuilletRun run;
  run.replay = std::move(lines);
  run.command_tail = std::move(tail);
  return run;
}

// The pid of the run that started last, from its first log line (the
// harness keeps none for a finished run).
DWORD PidOfLastRun() {
  const std::vector<std::string> lines = LogLines();
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const size_t start = it->find(' ');
    if (start == std::string::npos || it->find(" INFO host: Quillet ") == std::string::npos ||
        it->find(" starts") == std::string::npos)
      continue;
    return static_cast<DWORD>(std::stoul(it->substr(start + 1)));
  }
  return 0;
}

// Whether the next start names a dump of the previous run.
bool NextStartNamesADump() {
  QuilletRun run;
  run.replay = {kFirstReplyRequest};
  const QuilletResult next = RunQuillet(run);
  EXPECT_EQ(next.exit_code, 0u) << Describe(next);
  return CountStartingWith(LinesOf(PidOfLastRun()),
                           "WARNING crash: The previous run crashed; its dump is ") != 0;
}

// Every run of the suite's programs appends to the prefix's one log; each
// test starts from none, so a rotation never moves a run's lines away from
// the file the test reads.
class DiagnosticsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ignored;
    std::filesystem::remove_all(QuilletFolder() / "logs", ignored);
  }
};

TEST_F(DiagnosticsE2eTest, ARunBeginsWithWhatSupportNeedsAndNeverTheArgumentsOrOptions) {
  const core_messages::Options secret =
      core_messages::Required("AIzaSecretKeyValue", "1:2:secret-app", "sender", "project");
  const QuilletResult result =
      RunQuillet(Replaying({kFirstReplyRequest,
                            std::string(core_messages::kInitializeApp) + " " +
                                core_messages::InitializeAppRequest("withsecret", secret),
                            std::string(core_messages::kInitializeApp) + " " +
                                core_messages::InitializeAppRequest(
                                    "missing", core_messages::Required("", "", "s", ""))},
                           L"\"quillet://open?token=TopSecretToken\" --api-key=OptionSecretValue"));
  ASSERT_EQ(result.exit_code, 0u) << Describe(result);
  const DWORD pid = PidOfLastRun();
  const std::vector<std::string> lines = LinesOf(pid);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], std::string("INFO host: Quillet ") + QUILLET_VERSION_TEXT + " starts");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(INFO host: Windows \d+\.\d+\.\d+.*)")))
      << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(INFO host: executable .*\\Quillet\.exe)")))
      << lines[2];
  EXPECT_EQ(lines[3], "INFO host: 2 arguments");
  // The component's lines come too, and the run's end.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      std::string("ERROR firebase_app: ") + core_messages::kRequiredMissing),
            lines.end());
  EXPECT_EQ(lines.back(), "INFO host: Quillet ends with exit code 0");
  for (const std::string& line : LogLines()) {
    for (const char* secret_text : {"TopSecretToken", "OptionSecretValue", "AIzaSecretKeyValue",
                                    "secret-app", "quillet://"}) {
      EXPECT_EQ(line.find(secret_text), std::string::npos) << line;
    }
  }
}

// A launch that cannot go on leaves its reason in the log, as on standard
// error, and never the link it refused.
TEST_F(DiagnosticsE2eTest, ARefusedLinkLeavesItsReasonButNotTheLink) {
  const QuilletResult result =
      RunQuillet(Replaying({}, L"--open-link \"notquillet:TopSecretToken\""));
  EXPECT_EQ(result.exit_code, 1u) << Describe(result);
  const std::vector<std::string> lines = LinesOf(PidOfLastRun());
  ASSERT_FALSE(lines.empty());
  // The application gets no argument from a refused link.
  EXPECT_EQ(lines[3], "INFO host: 0 arguments");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "ERROR instance: Quillet did not open the link it was given: it does not "
                      "start with \"quillet:\"."),
            lines.end());
  EXPECT_EQ(lines.back(), "INFO host: Quillet ends with exit code 1");
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("TopSecretToken"), std::string::npos) << line;
  }
}

TEST_F(DiagnosticsE2eTest, ASecondInstanceAppendsItsLinesBesideTheFirstOnes) {
  QuilletProcess first;
  ASSERT_TRUE(first.Start(Replaying({"launches 1"})));
  ASSERT_TRUE(WaitUntil([&] { return !first.replay_lines().empty(); }));
  const QuilletResult second = RunQuillet(Replaying({}, L"handed-over"));
  EXPECT_EQ(second.exit_code, 1u) << Describe(second);
  ASSERT_EQ(first.Wait(60000), 0u);

  const DWORD second_pid = PidOfLastRun();
  ASSERT_NE(second_pid, first.pid());
  const std::vector<std::string> first_lines = LinesOf(first.pid());
  const std::vector<std::string> second_lines = LinesOf(second_pid);
  ASSERT_FALSE(first_lines.empty());
  ASSERT_FALSE(second_lines.empty());
  EXPECT_EQ(first_lines.back(), "INFO host: Quillet ends with exit code 0");
  EXPECT_NE(std::find(second_lines.begin(), second_lines.end(),
                      "INFO instance: The running instance took this launch."),
            second_lines.end());
  EXPECT_EQ(second_lines.back(), "INFO host: Quillet ends with exit code 1");
  const std::regex whole(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \d+ \d+ [A-Z]+ [a-z_]+: .*)");
  for (const std::string& line : LogLines()) EXPECT_TRUE(std::regex_match(line, whole)) << line;
}

TEST_F(DiagnosticsE2eTest, AFolderThatCannotBeWrittenLeavesTheRunAsItWasWithOneLine) {
  std::error_code ignored;
  const std::filesystem::path logs = QuilletFolder() / "logs";
  const std::filesystem::path kept = QuilletFolder() / "logs-kept";
  std::filesystem::remove_all(kept, ignored);
  std::filesystem::rename(logs, kept, ignored);
  // A file where the folder should be.
  ASSERT_TRUE(quillet_test::WriteFileBytes(logs.wstring(), "not a folder"));
  const QuilletResult result = RunQuillet(Replaying({kFirstReplyRequest}));
  std::filesystem::remove(logs, ignored);
  std::filesystem::rename(kept, logs, ignored);

  EXPECT_EQ(result.exit_code, 0u) << Describe(result);
  ASSERT_EQ(result.replay_lines.size(), 2u) << Describe(result);
  EXPECT_EQ(result.replay_lines[1].rfind(kFirstReplyRequest, 0), 0u);
  const std::vector<std::string> errors = Lines(result.err);
  const auto about_log = std::count_if(errors.begin(), errors.end(), [](const std::string& line) {
    return line.find("Quillet runs without its log file") != std::string::npos;
  });
  EXPECT_EQ(about_log, 1) << result.err;
}

// Each kind through the stand-ins. The stand-ins are modules of their own,
// built by the same compiler as the host: std::terminate there runs their
// own runtime's handler, which ends in abort, and a pure virtual call there
// jumps to address 0 (mingw leaves the pure slot empty). The host's own
// handlers for both are checked in crash_handler_test.
TEST_F(DiagnosticsE2eTest, EveryKindOfCrashLeavesADumpItsLinesAndTheNextStartsLine) {
  const struct {
    const char* kind;
    uint32_t code;
    const char* what;
  } cases[] = {
      {"platform-access-violation", EXCEPTION_ACCESS_VIOLATION, "unhandled exception"},
      {"access-violation", EXCEPTION_ACCESS_VIOLATION, "unhandled exception"},
      {"abort", quillet::kCrashCodeAbort, "abort"},
      {"terminate", quillet::kCrashCodeAbort, "abort"},
      {"pure-virtual", EXCEPTION_ACCESS_VIOLATION, "unhandled exception"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    std::error_code ignored;
    std::filesystem::remove_all(CrashFolder(), ignored);
    QuilletRun run = Replaying({kFirstReplyRequest, std::string("crash ") + c.kind});
    run.timeout_ms = 90000;
    const QuilletResult result = RunQuillet(run);
    EXPECT_FALSE(result.timed_out);
    EXPECT_NE(result.exit_code, 0u) << Describe(result);

    const std::vector<std::filesystem::path> dumps = quillet_test::DumpsIn(CrashFolder());
    ASSERT_EQ(dumps.size(), 1u) << Describe(result);
    const std::string name = dumps[0].filename().u8string();
    EXPECT_EQ(name.rfind(std::string("Quillet-") + QUILLET_VERSION_TEXT + "-", 0), 0u) << name;
    const quillet_test::Minidump dump = quillet_test::ReadMinidump(
        quillet_test::ReadFileBytes(dumps[0].wstring()), quillet::kCrashVersionStreamType);
    ASSERT_TRUE(dump.valid);
    EXPECT_EQ(dump.exception_code, c.code);
    EXPECT_TRUE(std::any_of(dump.modules.begin(), dump.modules.end(), [](const std::string& m) {
      return m.size() >= 12 && m.compare(m.size() - 12, 12, "\\Quillet.exe") == 0;
    }));
    EXPECT_EQ(dump.user_stream, std::string(QUILLET_VERSION_TEXT));
    // The threads with their stacks, but not what the stacks point to.
    EXPECT_GE(dump.threads, 2u);
    EXPECT_EQ(dump.threads_with_stack, dump.threads);
    EXPECT_EQ(quillet_test::ReadFileBytes(dumps[0].wstring()).find(kHeapText), std::string::npos)
        << "the dump holds memory a stack points to";

    // Two lines in the log and on standard error, each naming the file:
    // the crash's before the dump is written, and the dump's after.
    const DWORD pid = PidOfLastRun();
    const std::vector<std::string> lines = LinesOf(pid);
    const auto fatal = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.rfind(std::string("FATAL crash: Quillet crashed: ") + c.what, 0) == 0 &&
             line.find(name) != std::string::npos;
    });
    EXPECT_EQ(fatal, 1) << Describe(result);
    EXPECT_EQ(CountStartingWith(lines, "FATAL crash: Dump written: ", name), 1u)
        << Describe(result);
    const auto first_of = [&](const std::string& start) {
      return std::find_if(lines.begin(), lines.end(),
                          [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    };
    EXPECT_LT(first_of("FATAL crash: Quillet crashed: "), first_of("FATAL crash: Dump written: "));
    const std::vector<std::string> errors = Lines(result.err);
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [&](const std::string& line) {
                              return line.rfind("Quillet crashed: ", 0) == 0 &&
                                     line.find(name) != std::string::npos;
                            }),
              1)
        << result.err;
    EXPECT_EQ(CountStartingWith(errors, "Dump written: ", name), 1u) << result.err;

    // The next start names it once; the one after does not again.
    for (const bool names_it : {true, false}) {
      const QuilletResult next = RunQuillet(Replaying({kFirstReplyRequest}));
      ASSERT_EQ(next.exit_code, 0u) << Describe(next);
      const std::vector<std::string> next_lines = LinesOf(PidOfLastRun());
      const auto previous =
          std::count_if(next_lines.begin(), next_lines.end(), [&](const std::string& line) {
            return line.find("WARNING crash: The previous run crashed; its dump is ") == 0 &&
                   line.find(name) != std::string::npos;
          });
      EXPECT_EQ(previous, names_it ? 1 : 0);
    }
  }
}

// A plugin's own thread faults while the window's thread goes on with its
// work: the crash is the run's end, with its code, its lines and a whole
// dump, and nothing of the process ends it as a normal run meanwhile.
TEST_F(DiagnosticsE2eTest, ACrashOnAPluginsThreadIsTheRunsOnlyEnd) {
  std::error_code ignored;
  std::filesystem::remove_all(CrashFolder(), ignored);
  // The replay's work outlasts the plugin's second; then it would close the
  // window and end with 0.
  QuilletRun run = Replaying({kFirstReplyRequest, "sleep 4000", kFirstReplyRequest});
  run.env = {{L"QUILLET_PLUGIN_FAULT", L"thread-crash"}};
  run.timeout_ms = 90000;
  const QuilletResult result = RunQuillet(run);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION)) << Describe(result);

  const std::vector<std::string> lines = LinesOf(PidOfLastRun());
  EXPECT_EQ(CountStartingWith(lines, "INFO host: Quillet ends with exit code"), 0u)
      << ::testing::PrintToString(lines);
  EXPECT_EQ(CountStartingWith(lines, "FATAL crash: Quillet crashed: unhandled exception"), 1u)
      << ::testing::PrintToString(lines);
  const std::vector<std::filesystem::path> dumps = quillet_test::DumpsIn(CrashFolder());
  ASSERT_EQ(dumps.size(), 1u) << ::testing::PrintToString(CrashFiles());
  EXPECT_EQ(CountStartingWith(lines, "FATAL crash: Dump written: ", dumps[0].filename().u8string()),
            1u)
      << ::testing::PrintToString(lines);
  const quillet_test::Minidump dump = quillet_test::ReadMinidump(
      quillet_test::ReadFileBytes(dumps[0].wstring()), quillet::kCrashVersionStreamType);
  ASSERT_TRUE(dump.valid);
  EXPECT_EQ(dump.exception_code, static_cast<uint32_t>(EXCEPTION_ACCESS_VIOLATION));
  EXPECT_EQ(dump.user_stream, std::string(QUILLET_VERSION_TEXT));
  EXPECT_TRUE(std::any_of(dump.modules.begin(), dump.modules.end(), [](const std::string& m) {
    return m.find("window_manager_plugin.dll") != std::string::npos;
  }));
  EXPECT_TRUE(NextStartNamesADump());
}

// The dump writer cannot finish: the faulting thread holds the loader lock
// that Wine's writer needs, or the writer faults itself. The crash still
// ends the run within seconds, its line written before the dump was tried,
// then the word that no dump could be written; no partial dump is left to
// be taken for the crash's.
TEST_F(DiagnosticsE2eTest, ADumpThatCannotBeWrittenEndsTheCrashSayingSo) {
  for (const char* kind : {"loader-lock", "dump-writer-fault"}) {
    SCOPED_TRACE(kind);
    std::error_code ignored;
    std::filesystem::remove_all(CrashFolder(), ignored);
    QuilletRun run = Replaying({kFirstReplyRequest, std::string("crash ") + kind});
    // A liveness guard: the handler waits a few seconds for the writer,
    // not a minute.
    run.timeout_ms = 40000;
    const QuilletResult result = RunQuillet(run);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION)) << Describe(result);

    const std::vector<std::string> lines = LinesOf(PidOfLastRun());
    EXPECT_EQ(CountStartingWith(lines, "FATAL crash: Quillet crashed: unhandled exception"), 1u)
        << ::testing::PrintToString(lines);
    EXPECT_EQ(CountStartingWith(lines, "FATAL crash: No dump could be written: "), 1u)
        << ::testing::PrintToString(lines);
    EXPECT_EQ(CountStartingWith(lines, "FATAL crash: Dump written: "), 0u);
    const std::vector<std::string> errors = Lines(result.err);
    EXPECT_EQ(CountStartingWith(errors, "Quillet crashed: unhandled exception"), 1u) << result.err;
    EXPECT_EQ(CountStartingWith(errors, "No dump could be written: "), 1u) << result.err;
    EXPECT_TRUE(quillet_test::DumpsIn(CrashFolder()).empty())
        << ::testing::PrintToString(CrashFiles());
    EXPECT_FALSE(NextStartNamesADump());
  }
}

// A plugin that puts its own crash filter in place, one that would end the
// process quietly: Quillet's is set again once the plugins are registered,
// and the log names the module the other one came from.
TEST_F(DiagnosticsE2eTest, APluginsOwnCrashFilterIsReplacedAndNamed) {
  std::error_code ignored;
  std::filesystem::remove_all(CrashFolder(), ignored);
  QuilletRun run = Replaying({kFirstReplyRequest, "crash access-violation"});
  run.env = {{L"QUILLET_PLUGIN_FAULT", L"own-filter"}};
  run.timeout_ms = 90000;
  const QuilletResult result = RunQuillet(run);
  EXPECT_EQ(result.exit_code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION)) << Describe(result);
  const std::vector<std::string> lines = LinesOf(PidOfLastRun());
  EXPECT_EQ(CountStartingWith(lines, "WARNING crash: ", "window_manager_plugin.dll"), 1u)
      << ::testing::PrintToString(lines);
  EXPECT_EQ(CountStartingWith(lines, "FATAL crash: Quillet crashed: unhandled exception"), 1u)
      << ::testing::PrintToString(lines);
  EXPECT_EQ(quillet_test::DumpsIn(CrashFolder()).size(), 1u)
      << ::testing::PrintToString(CrashFiles());
}

// A configuration file planted in the working directory whose text the
// parser's error repeats: its control characters and separators reach the
// log as replacements and blanks, never as themselves.
TEST_F(DiagnosticsE2eTest, ControlCharactersFromAPlantedFileAreReplacedInTheLog) {
  const std::wstring folder = quillet_test::NewTempDir();
  ASSERT_TRUE(quillet_test::WriteFileBytes(
      folder + L"\\google-services-desktop.json",
      R"({"project_info": {"project_id": "p"}, "client": [{"oauth_client": [)"
      R"({"client_type": "1\u001b[2J\u2028forged\u0085\u0007\u009b"}]}]})"));
  QuilletRun run = Replaying(
      {std::string(core_messages::kInitializeApp) + " " +
       core_messages::InitializeAppRequest("planted", core_messages::Required("", "", "s", ""))});
  run.working_dir = folder;
  const QuilletResult result = RunQuillet(run);
  ASSERT_EQ(result.exit_code, 0u) << Describe(result);
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const std::vector<std::string> lines = LinesOf(PidOfLastRun());
  EXPECT_EQ(CountStartingWith(lines, "ERROR firebase_app: Failed to parse Firebase config: ",
                              "value: 1" + r + "[2J forged " + r + r + ". Check"),
            1u)
      << ::testing::PrintToString(lines);
  const std::string text = quillet_test::ReadFileBytes(LogPath().wstring());
  for (const char* unshown : {"\x1b", "\x07", "\xE2\x80\xA8", "\xC2\x85", "\xC2\x9B", "\r"}) {
    EXPECT_EQ(text.find(unshown), std::string::npos) << ::testing::PrintToString(unshown);
  }
}

}  // namespace
