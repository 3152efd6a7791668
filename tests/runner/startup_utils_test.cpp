// The start-up utilities of the process entry: UTF-8 conversion, argument
// collection, and the console decisions behind a replaceable system seam.
#include "startup_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
} outcomes;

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
  return api;
}

// Started from a console, or from the shell without a debugger, nothing is
// opened or re-opened; only the debugger without a console opens one. The
// debugger case cannot be produced on demand on the test machine, so this
// seam is where its decisions are checked. The result says whether a
// console shows the process's lines (a failed launch otherwise shows a box).
TEST(ConsoleTest, SetUpOpensANewConsoleOnlyForADebuggerWithoutParentConsole) {
  struct Case {
    const char* name;
    BOOL attach;
    BOOL debugger;
    BOOL alloc;
    bool console;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"parent console", TRUE, FALSE, TRUE, true, {"attach parent"}},
      {"parent console under a debugger", TRUE, TRUE, TRUE, true, {"attach parent"}},
      {"no console, no debugger", FALSE, FALSE, TRUE, false, {"attach parent", "debugger?"}},
      {"no console, debugger",
       FALSE,
       TRUE,
       TRUE,
       true,
       {"attach parent", "debugger?", "alloc", "reopen stdout CONOUT$ w", "reopen stderr CONOUT$ w",
        "resync"}},
      {"no console, debugger, none can be made",
       FALSE,
       TRUE,
       FALSE,
       false,
       {"attach parent", "debugger?", "alloc"}},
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
       {"alloc", "reopen stdout CONOUT$ w", "reopen stderr CONOUT$ w", "resync"}},
      {"standard output fails",
       TRUE,
       22,
       0,
       {"alloc", "reopen stdout CONOUT$ w", "dup stdout to 1", "reopen stderr CONOUT$ w",
        "resync"}},
      // Standard error borrows standard output's descriptor, not its own.
      {"standard error fails",
       TRUE,
       0,
       22,
       {"alloc", "reopen stdout CONOUT$ w", "reopen stderr CONOUT$ w", "dup stdout to 2",
        "resync"}},
      {"both fail",
       TRUE,
       22,
       22,
       {"alloc", "reopen stdout CONOUT$ w", "dup stdout to 1", "reopen stderr CONOUT$ w",
        "dup stdout to 2", "resync"}},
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
