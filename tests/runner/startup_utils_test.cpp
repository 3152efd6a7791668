// The console decisions of the process's start, behind a replaceable system
// seam.
#include "runner/startup_utils.h"

#include "runner/console_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet {
namespace {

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

}  // namespace
}  // namespace quillet
