// The process's one ending: its steps, their order and their bounds, and the
// line a session's end writes.
#include "runner/process_ending.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillet {
namespace {

// What the ending's steps were asked, in order.
std::vector<std::string> ending_journal;
bool heartbeats_finish = true;
const EndingSteps kRecordingSteps = {
    [](uint64_t limit_ms) {
      ending_journal.push_back("heartbeats within " + std::to_string(limit_ms) + " ms");
      return heartbeats_finish;
    },
    [](const AgreedUpdate& agreed) { ending_journal.push_back("update " + agreed.version); },
    [] { ending_journal.push_back("flush"); },
    [](int exit_code) { ending_journal.push_back("diagnostics " + std::to_string(exit_code)); },
    [] { ending_journal.push_back("COM"); },
    [] { ending_journal.push_back("console"); },
};

AgreedUpdate Agreed() {
  AgreedUpdate agreed;
  agreed.version = "2.0.0.0";
  return agreed;
}

// Whichever way the run ends, and however often an end is asked for, the
// ending runs once, in one order, with the first end's exit code; COM goes
// only when it came.
TEST(ProcessEndingTest, EveryWayToTheEndRunsTheEndingOnceInOneOrder) {
  struct Case {
    const char* what;
    std::optional<HRESULT> com;
    // Ends asked for in turn: an exit code, or -1 for Windows ending the session.
    std::vector<int> ends;
    int exit_code;
    std::vector<std::string> steps;
  };
  const std::string heartbeats = "heartbeats within 1500 ms";
  const Case cases[] = {
      {"the window closed",
       S_OK,
       {0},
       0,
       {heartbeats, "update 2.0.0.0", "flush", "diagnostics 0", "COM", "console"}},
      // Never an install while Windows ends the session.
      {"the session ended, then the loop ended",
       S_OK,
       {-1, 0},
       0,
       {heartbeats, "flush", "diagnostics 0", "COM", "console"}},
      {"no window could be made",
       S_FALSE,
       {1},
       1,
       {heartbeats, "update 2.0.0.0", "flush", "diagnostics 1", "COM", "console"}},
      {"a later launch handed over, before COM",
       std::nullopt,
       {1, 0},
       1,
       {heartbeats, "update 2.0.0.0", "flush", "diagnostics 1", "console"}},
      {"COM in another mode is not ours to end",
       RPC_E_CHANGED_MODE,
       {0},
       0,
       {heartbeats, "update 2.0.0.0", "flush", "diagnostics 0", "console"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ending_journal.clear();
    ProcessEnding ending(kRecordingSteps);
    ending.HandOver(Agreed());
    if (c.com) ending.ComInitialized(*c.com);
    int exit_code = -2;
    for (const int end : c.ends) {
      if (end < 0) {
        ending.EndSession(ENDSESSION_LOGOFF);
      } else {
        exit_code = ending.Finish(end);
      }
    }
    EXPECT_EQ(exit_code, c.exit_code);
    EXPECT_EQ(ending_journal, c.steps);
  }
}

// A heartbeat that outlasts its limit holds nothing up.
TEST(ProcessEndingTest, AHeartbeatPastItsLimitDoesNotStopTheRest) {
  ending_journal.clear();
  heartbeats_finish = false;
  ProcessEnding ending(kRecordingSteps);
  ending.HandOver(Agreed());
  EXPECT_EQ(ending.Finish(0), 0);
  heartbeats_finish = true;
  EXPECT_EQ(ending_journal, (std::vector<std::string>{"heartbeats within 1500 ms", "update 2.0.0.0",
                                                      "flush", "diagnostics 0", "console"}));
}

// With no update agreed (none ready, or the application said no), the
// ending starts no install.
TEST(ProcessEndingTest, NothingAgreedStartsNoInstall) {
  ending_journal.clear();
  ProcessEnding ending(kRecordingSteps);
  EXPECT_FALSE(ending.Ended());
  ending.HandOver(std::nullopt);
  EXPECT_EQ(ending.Finish(0), 0);
  EXPECT_TRUE(ending.Ended());
  EXPECT_EQ(ending_journal, (std::vector<std::string>{"heartbeats within 1500 ms", "flush",
                                                      "diagnostics 0", "console"}));
}

TEST(SessionEndLineTest, SaysWhyWindowsEndsTheSession) {
  const std::string tail = "): Quillet ends in order.";
  EXPECT_EQ(SessionEndLine(ENDSESSION_CLOSEAPP),
            "Windows ends the session (an installer or update asks it to close" + tail);
  EXPECT_EQ(SessionEndLine(ENDSESSION_CLOSEAPP | ENDSESSION_LOGOFF),
            "Windows ends the session (an installer or update asks it to close" + tail);
  EXPECT_EQ(SessionEndLine(ENDSESSION_LOGOFF),
            "Windows ends the session (the user logs off" + tail);
  EXPECT_EQ(SessionEndLine(0), "Windows ends the session (Windows shuts down or restarts" + tail);
}

}  // namespace
}  // namespace quillet
