// The start-up utilities of the process entry: UTF-8 conversion, argument
// collection, and the console decisions behind a replaceable system seam.
#include "runner/startup_utils.h"

#include "runner/console_control.h"
#include "runner/process_ending.h"
#include "runner/restart_registration.h"
#include "tests/support/cerr_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillet {
namespace {

std::string Bytes(const std::string& text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : text) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 0xf];
    hex += ' ';
  }
  return hex;
}

TEST(WideToUtf8Test, ConvertsValidTextAndEmptiesInvalidText) {
  struct Case {
    const char* name;
    const wchar_t* input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"null", nullptr, ""},
      {"empty", L"", ""},
      {"ascii", L"Quillet", "Quillet"},
      {"e acute", L"\u00e9", "\xc3\xa9"},
      {"three-byte", L"\u20ac1",
       "\xe2\x82\xac"
       "1"},
      {"surrogate pair", L"\xd83d\xde00", "\xf0\x9f\x98\x80"},
      {"unpaired high surrogate", L"\xd800", ""},
      {"unpaired low surrogate amid text",
       L"ab\xdc00"
       L"cd",
       ""},
      {"reversed pair", L"\xde00\xd83d", ""},
  };
  for (const Case& c : cases) {
    const std::string actual = WideToUtf8(c.input);
    EXPECT_EQ(actual, c.expected) << c.name << ": got bytes " << Bytes(actual) << ", expected "
                                  << Bytes(c.expected);
  }
}

TEST(ArgumentsFromCommandLineTest, SplitsLikeTheShellAndKeepsEveryPlace) {
  struct Case {
    const char* name;
    const wchar_t* command_line;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"program path only", L"\"C:\\Program Files\\Quillet\\Quillet.exe\"", {}},
      {"two plain", L"Quillet.exe a b", {"a", "b"}},
      {"quoted spaces", L"Quillet.exe \"a b\" c", {"a b", "c"}},
      {"empty in the middle", L"Quillet.exe a \"\" b", {"a", "", "b"}},
      {"non-ascii", L"Quillet.exe \u00e9", {"\xc3\xa9"}},
      {"unpaired surrogate keeps later places", L"Quillet.exe a \xd800 b", {"a", "", "b"}},
      {"escaped quote", L"Quillet.exe a\\\"b", {"a\"b"}},
      {"backslashes before a closing quote", L"Quillet.exe \"c:\\\\\" x", {"c:\\", "x"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ArgumentsFromCommandLine(c.command_line), c.expected) << c.name;
  }
}

// What the console seam saw, in order.
std::vector<std::string> calls;
struct Outcomes {
  BOOL attach = FALSE;
  BOOL debugger = FALSE;
  BOOL alloc = TRUE;
  int reopen_stdout = 0;
  int reopen_stderr = 0;
  DWORD stdout_type = FILE_TYPE_UNKNOWN;
  DWORD stderr_type = FILE_TYPE_UNKNOWN;
} outcomes;

const char* StreamName(FILE* stream) {
  return stream == stdout ? "stdout" : stream == stderr ? "stderr" : "?";
}

const char* HandleName(DWORD which) {
  return which == STD_OUTPUT_HANDLE ? "stdout" : which == STD_ERROR_HANDLE ? "stderr" : "?";
}

ConsoleApi RecordingApi() {
  ConsoleApi api;
  api.attach_console = [](DWORD process_id) -> BOOL {
    calls.push_back(process_id == ATTACH_PARENT_PROCESS ? "attach parent" : "attach other");
    return outcomes.attach;
  };
  api.is_debugger_present = []() -> BOOL {
    calls.push_back("debugger?");
    return outcomes.debugger;
  };
  api.alloc_console = []() -> BOOL {
    calls.push_back("alloc");
    return outcomes.alloc;
  };
  api.reopen_stream = [](const char* path, const char* mode, FILE* stream) -> int {
    const bool out = stream == stdout;
    calls.push_back(std::string("reopen ") +
                    (out                ? "stdout "
                     : stream == stderr ? "stderr "
                                        : "? ") +
                    path + " " + mode);
    return out ? outcomes.reopen_stdout : outcomes.reopen_stderr;
  };
  api.duplicate_descriptor = [](int from, int to) -> int {
    calls.push_back("dup " + std::string(from == _fileno(stdout) ? "stdout" : "other") + " to " +
                    std::to_string(to));
    return 0;
  };
  api.resync_output_streams = [] { calls.push_back("resync"); };
  api.std_handle_type = [](DWORD which) -> DWORD {
    calls.push_back(std::string("type ") + HandleName(which));
    return which == STD_OUTPUT_HANDLE ? outcomes.stdout_type : outcomes.stderr_type;
  };
  api.adopt_std_handle = [](DWORD which, FILE* stream) {
    calls.push_back(std::string("adopt ") + HandleName(which) + " from " + StreamName(stream));
  };
  api.set_ctrl_handler = [](PHANDLER_ROUTINE handler, BOOL add) -> BOOL {
    calls.push_back(handler == HandleConsoleControl && add ? "ctrl handler" : "ctrl other");
    return TRUE;
  };
  return api;
}

// Started from a console, or from the shell without a debugger, no console
// is opened; only the debugger without a console opens one. The debugger
// case cannot be produced on demand on the test machine, so this seam is
// where its decisions are checked. Where the streams went is read first. The
// result says whether a console shows the process's lines (a failed launch
// otherwise shows a box).
TEST(ConsoleTest, SetUpOpensANewConsoleOnlyForADebuggerWithoutParentConsole) {
  const std::vector<std::string> looked = {"type stdout", "type stderr", "attach parent"};
  auto after_look = [&](std::vector<std::string> rest) {
    std::vector<std::string> all = looked;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  const std::vector<std::string> attached =
      after_look({"reopen stdout CONOUT$ w", "adopt stdout from stdout", "reopen stderr CONOUT$ w",
                  "adopt stderr from stderr", "resync", "ctrl handler"});
  struct Case {
    const char* name;
    BOOL attach;
    BOOL debugger;
    BOOL alloc;
    bool console;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"parent console", TRUE, FALSE, TRUE, true, attached},
      {"parent console under a debugger", TRUE, TRUE, TRUE, true, attached},
      {"no console, no debugger", FALSE, FALSE, TRUE, false, after_look({"debugger?"})},
      {"no console, debugger", FALSE, TRUE, TRUE, true,
       after_look({"debugger?", "alloc", "reopen stdout CONOUT$ w", "reopen stderr CONOUT$ w",
                   "resync", "ctrl handler"})},
      {"no console, debugger, none can be made", FALSE, TRUE, FALSE, false,
       after_look({"debugger?", "alloc"})},
  };
  for (const Case& c : cases) {
    calls.clear();
    outcomes = Outcomes{};
    outcomes.attach = c.attach;
    outcomes.debugger = c.debugger;
    outcomes.alloc = c.alloc;
    EXPECT_EQ(SetUpConsole(RecordingApi()), c.console) << c.name;
    EXPECT_EQ(calls, c.expected) << c.name;
  }
}

// Attached to the parent's console, a stream the starter sent to a file, a
// pipe or a device stays there; one that goes nowhere writes to the console.
TEST(ConsoleTest, OnAttachmentOnlyStreamsThatGoNowhereMoveToTheConsole) {
  const std::string out = "reopen stdout CONOUT$ w";
  const std::string err = "reopen stderr CONOUT$ w";
  const std::string adopt_out = "adopt stdout from stdout";
  const std::string adopt_err = "adopt stderr from stderr";
  struct Case {
    const char* name;
    DWORD stdout_type;
    DWORD stderr_type;
    int reopen_stdout;
    int reopen_stderr;
    std::vector<std::string> after_attach;
  };
  const std::vector<Case> cases = {
      {"both to files", FILE_TYPE_DISK, FILE_TYPE_DISK, 0, 0, {"ctrl handler"}},
      {"output piped, error nowhere",
       FILE_TYPE_PIPE,
       FILE_TYPE_UNKNOWN,
       0,
       0,
       {err, adopt_err, "resync", "ctrl handler"}},
      {"output nowhere, error to NUL or a console",
       FILE_TYPE_UNKNOWN,
       FILE_TYPE_CHAR,
       0,
       0,
       {out, adopt_out, "resync", "ctrl handler"}},
      // A stream the console cannot take keeps its old handle, and the
      // engine's output has nothing new to follow.
      {"the console refuses both",
       FILE_TYPE_UNKNOWN,
       FILE_TYPE_UNKNOWN,
       22,
       22,
       {out, err, "ctrl handler"}},
      {"the console refuses output only",
       FILE_TYPE_UNKNOWN,
       FILE_TYPE_UNKNOWN,
       22,
       0,
       {out, err, adopt_err, "resync", "ctrl handler"}},
  };
  for (const Case& c : cases) {
    calls.clear();
    outcomes = Outcomes{};
    outcomes.attach = TRUE;
    outcomes.stdout_type = c.stdout_type;
    outcomes.stderr_type = c.stderr_type;
    outcomes.reopen_stdout = c.reopen_stdout;
    outcomes.reopen_stderr = c.reopen_stderr;
    SetUpConsole(RecordingApi());
    std::vector<std::string> expected = {"type stdout", "type stderr", "attach parent"};
    expected.insert(expected.end(), c.after_attach.begin(), c.after_attach.end());
    EXPECT_EQ(calls, expected) << c.name;
  }
}

TEST(ConsoleTest, AttachNewConsoleFallsBackToStandardOutputsDescriptor) {
  struct Case {
    const char* name;
    BOOL alloc;
    int reopen_stdout;
    int reopen_stderr;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"no console could be made", FALSE, 0, 0, {"alloc"}},
      {"both re-opened",
       TRUE,
       0,
       0,
       {"alloc", "reopen stdout CONOUT$ w", "reopen stderr CONOUT$ w", "resync", "ctrl handler"}},
      {"standard output fails",
       TRUE,
       22,
       0,
       {"alloc", "reopen stdout CONOUT$ w", "dup stdout to 1", "reopen stderr CONOUT$ w", "resync",
        "ctrl handler"}},
      // Standard error borrows standard output's descriptor, not its own.
      {"standard error fails",
       TRUE,
       0,
       22,
       {"alloc", "reopen stdout CONOUT$ w", "reopen stderr CONOUT$ w", "dup stdout to 2", "resync",
        "ctrl handler"}},
      {"both fail",
       TRUE,
       22,
       22,
       {"alloc", "reopen stdout CONOUT$ w", "dup stdout to 1", "reopen stderr CONOUT$ w",
        "dup stdout to 2", "resync", "ctrl handler"}},
  };
  for (const Case& c : cases) {
    calls.clear();
    outcomes = Outcomes{};
    outcomes.alloc = c.alloc;
    outcomes.reopen_stdout = c.reopen_stdout;
    outcomes.reopen_stderr = c.reopen_stderr;
    AttachNewConsole(RecordingApi());
    EXPECT_EQ(calls, c.expected) << c.name;
  }
}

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

// What the restart registration asks of Windows, and the line it writes.
PCWSTR restart_command_line = L"unset";
DWORD restart_flags = 0;
HRESULT restart_result = S_OK;
HRESULT WINAPI RecordRestart(PCWSTR command_line, DWORD flags) {
  restart_command_line = command_line;
  restart_flags = flags;
  return restart_result;
}

TEST(RestartRegistrationTest, TheMarkerAloneNoRestartAfterACrashOrHangAndOnlyAFailureOnStderr) {
  struct Case {
    HRESULT result;
    std::string cerr;
  };
  const Case cases[] = {
      {S_OK, ""},
      {E_FAIL, "Could not register with Windows for a restart: error 0x80004005.\n"},
  };
  for (const Case& c : cases) {
    restart_result = c.result;
    restart_command_line = L"unset";
    quillet_test::CerrCapture cerr;
    RegisterForRestart(RecordRestart);
    ASSERT_NE(restart_command_line, nullptr);
    // A launch's arguments are never replayed: the restart carries the
    // host's own marker, which the application never sees.
    EXPECT_EQ(std::wstring(restart_command_line), L"--restarted-by-windows");
    EXPECT_EQ(restart_flags, static_cast<DWORD>(RESTART_NO_CRASH | RESTART_NO_HANG));
    EXPECT_EQ(cerr.text(), c.cerr);
  }
  EXPECT_EQ(RestartRegistrationLine(S_OK),
            "Registered with Windows for a restart, without this launch's arguments.");
}

// What the ending's steps were asked, in order.
std::vector<std::string> ending_journal;
bool heartbeats_finish = true;
const EndingSteps kRecordingSteps = {
    [](uint64_t limit_ms) {
      ending_journal.push_back("heartbeats within " + std::to_string(limit_ms) + " ms");
      return heartbeats_finish;
    },
    [] { ending_journal.push_back("update"); },
    [] { ending_journal.push_back("flush"); },
    [](int exit_code) { ending_journal.push_back("diagnostics " + std::to_string(exit_code)); },
    [] { ending_journal.push_back("COM"); },
    [] { ending_journal.push_back("console"); },
};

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
       {heartbeats, "update", "flush", "diagnostics 0", "COM", "console"}},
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
       {heartbeats, "update", "flush", "diagnostics 1", "COM", "console"}},
      {"a later launch handed over, before COM",
       std::nullopt,
       {1, 0},
       1,
       {heartbeats, "update", "flush", "diagnostics 1", "console"}},
      {"COM in another mode is not ours to end",
       RPC_E_CHANGED_MODE,
       {0},
       0,
       {heartbeats, "update", "flush", "diagnostics 0", "console"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ending_journal.clear();
    ProcessEnding ending(kRecordingSteps);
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
  EXPECT_EQ(ending.Finish(0), 0);
  heartbeats_finish = true;
  EXPECT_EQ(ending_journal, (std::vector<std::string>{"heartbeats within 1500 ms", "update",
                                                      "flush", "diagnostics 0", "console"}));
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
