// The component's logger: levels, threshold, limits and the default output.
#include "firebase_app/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "system/crash_handler.h"
#include "tests/firebase_app/log_capture.h"

namespace firebase {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct LevelCase {
  LogLevel level;
  const char* expected_line;  // empty: dropped below the threshold
};

TEST(LoggerTest, EachLevelHasItsPrefixAndVerboseAndDebugAreDropped) {
  const LevelCase cases[] = {
      {kLogLevelVerbose, ""},
      {kLogLevelDebug, ""},
      {kLogLevelInfo, "INFO: value 7 of app x%sy"},
      {kLogLevelWarning, "WARNING: value 7 of app x%sy"},
      {kLogLevelError, "ERROR: value 7 of app x%sy"},
      {kLogLevelAssert, "ASSERT: value 7 of app x%sy"},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "level " << static_cast<int>(c.level));
    test::LogCapture capture;
    // Outside text with conversion characters goes in as an argument.
    capture.logger().Log(c.level, "value %d of app %s", 7, "x%sy");
    if (*c.expected_line == '\0') {
      EXPECT_THAT(capture.lines(), IsEmpty());
      EXPECT_EQ(capture.asserts(), 0);
      continue;
    }
    EXPECT_THAT(capture.lines(), ElementsAre(c.expected_line));
    EXPECT_THAT(capture.debugger_texts(), ElementsAre(c.expected_line));
    EXPECT_EQ(capture.asserts(), c.level == kLogLevelAssert ? 1 : 0);
  }
}

TEST(LoggerTest, LevelFunctionsWriteTheirLevels) {
  test::LogCapture capture;
  const Logger& logger = capture.logger();
  logger.LogDebug("debug %s", "d");
  logger.LogInfo("info %s", "i");
  logger.LogWarning("warning %s", "w");
  logger.LogError("error %s", "e");
  logger.LogAssert("assert %s", "a");
  EXPECT_THAT(capture.lines(), ElementsAre("INFO: info i", "WARNING: warning w", "ERROR: error e",
                                           "ASSERT: assert a"));
  EXPECT_EQ(capture.asserts(), 1);
}

// The runtime's formatter must be the C99 one that the format checks assume.
TEST(LoggerTest, SizesAndLongLongsAreFormatted) {
  test::LogCapture capture;
  capture.logger().LogInfo("%zu %lld %hhd", std::size_t{512000}, -5LL, static_cast<signed char>(7));
  EXPECT_THAT(capture.lines(), ElementsAre("INFO: 512000 -5 7"));
}

TEST(LoggerTest, MessageIsCutAt510Characters) {
  test::LogCapture capture;
  const std::string long_text(600, 'm');
  capture.logger().LogWarning("%s", long_text.c_str());
  capture.logger().LogWarning("%s", long_text.substr(0, 510).c_str());
  const std::string expected = "WARNING: " + std::string(510, 'm');
  EXPECT_THAT(capture.lines(), ElementsAre(expected, expected));
  EXPECT_THAT(capture.debugger_texts(), ElementsAre(expected, expected));
}

// A formatted message never gets that long, so the debugger's cut is checked
// on the text builder itself.
TEST(LoggerTest, DebuggerTextIsCutAt1022CharactersWithThePrefix) {
  const std::string text = DebuggerText(kLogLevelError, std::string(2000, 'd'));
  EXPECT_EQ(text.size(), 1022u);
  EXPECT_EQ(text, "ERROR: " + std::string(1022 - 7, 'd'));
  EXPECT_EQ(DebuggerText(kLogLevelError, std::string(1015, 'd')).size(), 1022u);
  EXPECT_EQ(DebuggerText(kLogLevelInfo, "short"), "INFO: short");
}

TEST(LoggerTest, DefaultOutputIsOneLinePerMessageOnStandardOutput) {
  ::testing::internal::CaptureStdout();
  GlobalLogger().LogDebug("not shown");
  GlobalLogger().LogInfo("first %d", 1);
  GlobalLogger().LogError("second %s", "line");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "INFO: first 1\nERROR: second line\n");
}

// Standard output goes to standard error inside the dying child, where the
// death test can see it.
void SendStdoutToStderr() {
  std::fflush(stdout);
#if defined(_WIN32)
  _dup2(_fileno(stderr), _fileno(stdout));
#else
  dup2(fileno(stderr), fileno(stdout));
#endif
}

TEST(LoggerDeathTest, AssertEndsTheProcessAfterWritingTheMessage) {
  EXPECT_EXIT(
      {
        SendStdoutToStderr();
        GlobalLogger().LogAssert("fatal %s", "fault");
      },
      ::testing::ExitedWithCode(quillet::kAbnormalExitCode), "ASSERT: fatal fault");
}

}  // namespace
}  // namespace firebase
