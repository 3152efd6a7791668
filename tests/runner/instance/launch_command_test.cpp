// What a command line gives the application: the arguments as the shell
// splits them, or, after the link marker, the link as one checked text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/instance/launch_command.h"

namespace quillet {
namespace {

// The registered command with the link pasted in verbatim, as the shell does.
std::wstring Registered(const std::wstring& link) {
  return L"\"C:\\Programs\\Quillet\\Quillet.exe\" --open-link \"" + link + L"\"";
}

TEST(LaunchCommandTest, ALinkIsOneArgumentWhateverItHolds) {
  struct Case {
    const char* what;
    std::wstring command_line;
    // Expected text in UTF-8. Empty means the row expects a refusal, not an empty link.
    std::string link;
  };
  // The expected bytes of the non-ASCII row are split before the e because a hex escape takes
  // every hex digit after it, so \x9fe would be one escape. In the last row one of two quote pairs
  // goes, and the quote left in front hides the scheme.
  const Case cases[] = {
      {"plain", Registered(L"quillet://open?note=7"), "quillet://open?note=7"},
      {"quotes around switches", Registered(L"quillet://x\" --flag \"y"),
       "quillet://x\" --flag \"y"},
      {"a trailing backslash", Registered(L"quillet://a\\"), "quillet://a\\"},
      {"spaces", Registered(L"quillet://open?title=a  b "), "quillet://open?title=a  b "},
      {"percent escapes", Registered(L"quillet://x%22%20--flag"), "quillet://x%22%20--flag"},
      {"not ASCII", Registered(L"quillet://Gr\u00fc\u00dfe/\u20ac"),
       "quillet://Gr\xc3\xbc\xc3\x9f"
       "e/\xe2\x82\xac"},
      {"the scheme in capitals", Registered(L"QuilLet:x"), "QuilLet:x"},
      {"a second marker inside", Registered(L"quillet://x\" --open-link \"y"),
       "quillet://x\" --open-link \"y"},
      {"without quotes around it", L"Quillet.exe --open-link quillet://a b", "quillet://a b"},
      {"a program path without quotes", L"C:\\Q\\Quillet.exe\t--open-link \"quillet:\"",
       "quillet:"},
      {"only one quote pair goes", Registered(L"\"quillet://x\""), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LaunchCommand command = ReadLaunchCommand(c.command_line);
    // True even in the refused row: the flag says that the marker was found, not that the link
    // passed its checks.
    EXPECT_TRUE(command.link);
    if (c.link.empty()) {
      EXPECT_EQ(command.refusal, "it does not start with \"quillet:\"");
      EXPECT_TRUE(command.arguments.empty());
    } else {
      EXPECT_EQ(command.refusal, "");
      EXPECT_EQ(command.arguments, std::vector<std::string>{c.link});
    }
  }
}

TEST(LaunchCommandTest, ALinkThatIsNotQuilletsOrHoldsAControlCharacterIsRefused) {
  struct Case {
    const char* what;
    std::wstring command_line;
    const char* refusal;
  };
  const char kNotQuillet[] = "it does not start with \"quillet:\"";
  const char kControl[] = "it holds a control character";
  const Case cases[] = {
      {"another scheme", Registered(L"https://example.com"), kNotQuillet},
      {"the scheme without its colon", Registered(L"quillet//x"), kNotQuillet},
      {"a look-alike letter", Registered(L"qu\u0131llet:x"), kNotQuillet},
      {"a blank first", Registered(L" quillet:x"), kNotQuillet},
      {"nothing", L"Quillet.exe --open-link", kNotQuillet},
      {"empty quotes", Registered(L""), kNotQuillet},
      {"a line break", Registered(L"quillet://x\n--flag"), kControl},
      {"a tab", Registered(L"quillet://x\ty"), kControl},
      {"an escape character", Registered(L"quillet://\x1b[2J"), kControl},
      {"delete", Registered(L"quillet://x\x7f"), kControl},
      {"an unpaired surrogate", Registered(L"quillet://\xd800"), "it is not valid text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LaunchCommand command = ReadLaunchCommand(c.command_line);
    EXPECT_TRUE(command.link);
    EXPECT_EQ(command.refusal, c.refusal);
    // A refusal leaves no arguments, so no part of the rejected text is passed on.
    EXPECT_TRUE(command.arguments.empty());
  }
}

// Without the marker first, the shell's rules stand, the marker included.
TEST(LaunchCommandTest, WithoutTheMarkerFirstTheArgumentsSplitAsBefore) {
  struct Case {
    const char* what;
    std::wstring command_line;
    std::vector<std::string> arguments;
  };
  // The marker counts only as the whole, unquoted first word after the program path. Matching just
  // its beginning would take --open-links for it.
  const Case cases[] = {
      {"none", L"\"C:\\Q\\Quillet.exe\"", {}},
      {"a link as a plain argument",
       L"Quillet.exe \"quillet://x\" --flag",
       {"quillet://x", "--flag"}},
      {"the marker later", L"Quillet.exe a --open-link \"b c\"", {"a", "--open-link", "b c"}},
      {"the marker as part of an argument", L"Quillet.exe --open-links x", {"--open-links", "x"}},
      {"the marker quoted", L"Quillet.exe \"--open-link\" x", {"--open-link", "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LaunchCommand command = ReadLaunchCommand(c.command_line);
    EXPECT_FALSE(command.link);
    EXPECT_FALSE(command.restart);
    EXPECT_EQ(command.refusal, "");
    EXPECT_EQ(command.arguments, c.arguments);
  }
}

// Windows' restart puts the registered marker after the program path; the
// host takes it off, so the application never sees it. Anywhere else it is
// an argument like any other.
TEST(LaunchCommandTest, TheRestartMarkerFirstIsTakenOff) {
  struct Case {
    const char* what;
    std::wstring command_line;
    bool restart;
    // What remains once a leading marker is gone; where restart is false, the marker text stays in
    // its place.
    std::vector<std::string> arguments;
  };
  // Spaces and tabs both separate, and blanks after the marker must not produce an empty argument.
  const Case cases[] = {
      {"as Windows restarts it",
       L"\"C:\\Programs\\Quillet\\Quillet.exe\" --restarted-by-windows",
       true,
       {}},
      {"with blanks around it", L"Quillet.exe \t --restarted-by-windows  ", true, {}},
      {"arguments after it stay", L"Quillet.exe --restarted-by-windows \"a b\"", true, {"a b"}},
      {"the marker later",
       L"Quillet.exe a --restarted-by-windows",
       false,
       {"a", "--restarted-by-windows"}},
      {"the marker as part of an argument",
       L"Quillet.exe --restarted-by-windowsx",
       false,
       {"--restarted-by-windowsx"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LaunchCommand command = ReadLaunchCommand(c.command_line);
    EXPECT_FALSE(command.link);
    EXPECT_EQ(command.restart, c.restart);
    EXPECT_EQ(command.arguments, c.arguments);
  }
}

// The program path is left out, and an argument that cannot become UTF-8 turns into an empty text
// instead of vanishing, so later arguments keep their index: a, an unpaired surrogate and b give
// {"a", "", "b"}.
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

}  // namespace
}  // namespace quillet
