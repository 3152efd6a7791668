// Field diagnosis of Quillet.exe under Wine: the log file's lines of a run,
// two instances writing it, a folder that cannot be written, and what each
// kind of crash leaves behind (a minidump, its lines, the next start's line).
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

std::filesystem::path CrashFolder() { return QuilletFolder() / "crashes"; }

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

    // One line in the log and one on standard error, each naming the file.
    const DWORD pid = PidOfLastRun();
    const std::vector<std::string> lines = LinesOf(pid);
    const auto fatal = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.rfind(std::string("FATAL crash: Quillet crashed: ") + c.what, 0) == 0 &&
             line.find(name) != std::string::npos;
    });
    EXPECT_EQ(fatal, 1) << Describe(result);
    const std::vector<std::string> errors = Lines(result.err);
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [&](const std::string& line) {
                              return line.rfind("Quillet crashed: ", 0) == 0 &&
                                     line.find(name) != std::string::npos;
                            }),
              1)
        << result.err;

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

}  // namespace
