// What the console's events do: Ctrl+C and Ctrl+Break are taken and change
// nothing; a close asks the window to close and waits for the orderly end.
#include "runner/console_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quillet {
namespace {

// The console's events, through a recording close request: the window is
// asked to close only when the console closes, never the process ended.
struct ConsoleControlFixture {
  std::vector<HWND> asked;
  ConsoleControl control{[this](HWND window) { asked.push_back(window); }};
};

HWND FakeWindow(uintptr_t value) { return reinterpret_cast<HWND>(value); }

TEST(ConsoleControlTest, CtrlCAndCtrlBreakAreTakenAndChangeNothingAndOthersAreLeft) {
  struct Case {
    const char* name;
    DWORD type;
    BOOL taken;
    size_t asks;
  };
  const Case cases[] = {
      {"Ctrl+C", CTRL_C_EVENT, TRUE, 0},
      {"Ctrl+Break", CTRL_BREAK_EVENT, TRUE, 0},
      {"log-off", CTRL_LOGOFF_EVENT, FALSE, 0},
      {"shut-down", CTRL_SHUTDOWN_EVENT, FALSE, 0},
  };
  for (const Case& c : cases) {
    ConsoleControlFixture f;
    f.control.SetWindow(FakeWindow(0x10));
    EXPECT_EQ(f.control.Handle(c.type), c.taken) << c.name;
    EXPECT_EQ(f.asked, std::vector<HWND>(c.asks, FakeWindow(0x10))) << c.name;
  }
}

TEST(ConsoleControlTest, ACloseBeforeTheWindowExistsIsSentOnceItDoes) {
  ConsoleControlFixture f;
  EXPECT_TRUE(f.control.Handle(CTRL_C_EVENT));
  EXPECT_TRUE(f.control.Handle(CTRL_CLOSE_EVENT, 0));
  EXPECT_TRUE(f.asked.empty());
  f.control.SetWindow(FakeWindow(0x20));
  EXPECT_EQ(f.asked, std::vector<HWND>{FakeWindow(0x20)});
}

// Windows ends the process as soon as the close's handler returns: it waits
// for the orderly end, within its bound.
TEST(ConsoleControlTest, ClosingTheConsoleWaitsForTheOrderlyEnd) {
  ConsoleControlFixture f;
  std::atomic<bool> asked{false};
  std::atomic<bool> notified{false};
  std::atomic<bool> notified_when_returned{false};
  ConsoleControl control([&](HWND) { asked = true; });
  control.SetWindow(FakeWindow(0x30));
  std::thread handler([&] {
    EXPECT_TRUE(control.Handle(CTRL_CLOSE_EVENT, 60000));
    notified_when_returned = notified.load();
  });
  while (!asked) std::this_thread::yield();
  notified = true;
  control.NotifyFinished();
  handler.join();
  EXPECT_TRUE(notified_when_returned) << "returned before the orderly end finished";

  // Once it is over, nothing is asked and a close returns at once.
  EXPECT_TRUE(control.Handle(CTRL_C_EVENT));
  EXPECT_TRUE(control.Handle(CTRL_CLOSE_EVENT, 60000));
  // Without an end, the bound is kept.
  EXPECT_TRUE(f.control.Handle(CTRL_CLOSE_EVENT, 0));
}

}  // namespace
}  // namespace quillet
