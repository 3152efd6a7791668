// The install helper's command line: what Quillet encodes comes back whole
// through Windows' splitting and the helper's decoding, whatever the paths
// hold, and the decoder refuses every malformed line with its reason.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "system/text_conversion.h"
#include "tests/update/command_line_split.h"
#include "update/feed.h"
#include "update/helper_arguments.h"

namespace quillet::update {
namespace {

using Arguments = std::vector<std::string>;

// 64 lower-case hex digits for 32 bytes. The hand-written command line and the bad-digest cases
// are built from the same text, so a change here carries through to them.
constexpr char kDigest[] = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// Fills the required fields and leaves restart and publisher unset, so tests of the optional parts
// start from their absence.
HelperArguments Typical() {
  HelperArguments arguments;
  arguments.pid = 4242;
  // Larger than 32 bits can hold, and an odd number above 2^53, so a detour through a narrower
  // integer or a double would change it.
  arguments.creation_time = 133793218001234567;
  arguments.installer = R"(C:\Users\Ann\AppData\Local\Quillet\updates\1.7.1.400-1\Quillet.msi)";
  ParseHex(kDigest, arguments.sha256.data(), arguments.sha256.size());
  arguments.version = "1.7.1.400";
  arguments.log = R"(C:\Users\Ann\AppData\Local\Quillet\logs\install-1.7.1.400.log)";
  arguments.outcome = R"(C:\Users\Ann\AppData\Local\Quillet\updates\outcome.txt)";
  return arguments;
}

// What Windows gives the helper for this command line, program name
// excluded: the real CommandLineToArgvW where there is one.
Arguments SplitAsWindows(const std::string& line) {
#ifdef _WIN32
  // CommandLineToArgvW reads the first word by the simpler rules for a program name, without
  // backslash escapes. A name is put in front so that the arguments under test get the ordinary
  // rules; the loop below then starts at 1 to leave it out.
  const std::wstring command = L"QuilletUpdateHelper.exe " + Utf8ToNative(line);
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(command.c_str(), &count);
  Arguments split;
  // A null argv, which is how the call reports failure, gives an empty list, and the comparisons
  // in the tests then fail. The strings are copied here because the block that holds them is freed
  // next.
  for (int i = 1; argv != nullptr && i < count; ++i) split.push_back(NativeToUtf8(argv[i]));
  ::LocalFree(argv);
  return split;
#else
  // Elsewhere the tests' own splitter takes the place of Windows, which is why the next test holds
  // it to the same examples.
  return test::SplitCommandLineArguments(line);
#endif
}

// Backslashes count as escapes only in front of a quote. In the third row three of them and a
// quote give one backslash and a literal quote; in the fourth, four give two backslashes and the
// quote opens a quoted part, so the blank after b belongs to the argument.
TEST(CommandLineSplitTest, TheSplitterReadsTheDocumentedExamplesAsWindowsDoes) {
  const struct {
    const char* line;
    Arguments expected;
  } cases[] = {
      {R"("abc" d e)", {"abc", "d", "e"}},
      {R"(a\\\b d"e f"g h)", {R"(a\\\b)", "de fg", "h"}},
      {R"(a\\\"b c d)", {R"(a\"b)", "c", "d"}},
      {R"(a\\\\"b c" d e)", {R"(a\\b c)", "d", "e"}},
      {"  \t a\t\tb  ", {"a", "b"}},
      {R"("" x)", {"", "x"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(test::SplitCommandLineArguments(c.line), c.expected) << c.line;
    // On Windows this runs the same row through the system's function, so both splitters have to
    // agree. On other platforms it repeats the check above.
    EXPECT_EQ(SplitAsWindows(c.line), c.expected) << c.line;
  }
}

TEST(HelperArgumentsTest, HostilePathsComeBackWholeThroughSplittingAndDecoding) {
  // Paths that end in a backslash matter most: inside quotes, the last one would escape the
  // closing quote unless it is doubled, and the next argument would run into this one. The last
  // two look like option names and have to be read as values because of where they stand.
  const char* const paths[] = {
      R"(C:\Users\Ann Lee\AppData\Local\Quillet\updates\x\Quillet.msi)",
      R"(C:\Users\Ann Lee\trailing\)",
      R"(C:\trailing\\)",
      R"(C:\no-blank\)",
      R"(\\server\share\Quillet.msi)",
      R"(a"b)",
      R"(a\"b)",
      R"(a\\"b c)",
      R"(")",
      R"(\)",
      R"(\\\)",
      "tab\there",
      " leading and trailing blanks ",
      "C:\\Users\\Zo\xc3\xab \xc5\x81ukasz\\\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf\\q.msi",
      "C:\\\xf0\x9f\x93\xa6\\\"quoted\" \\",
      "--wait",
      "--publisher",
  };
  for (const char* path : paths) {
    HelperArguments arguments = Typical();
    arguments.installer = path;
    // The suffix makes log differ from the other paths, so a mix-up between the fields shows. It
    // also moves a trailing backslash into the middle, where other quoting applies.
    arguments.log = std::string(path) + ".log";
    arguments.outcome = path;
    arguments.restart = path;
    arguments.publisher = path;
    const std::string line = EncodeHelperArguments(arguments);
    const Arguments split = SplitAsWindows(line);
    // --wait with its two values makes 3, and seven names with one value each make 14. ASSERT also
    // guards the fixed indexes below: 4 is the installer's path and 10 the log's.
    ASSERT_EQ(split.size(), 17u) << path << "\n" << line;
    EXPECT_EQ(split[4], path) << line;
    EXPECT_EQ(split[10], std::string(path) + ".log") << line;
    const DecodedHelperArguments decoded = DecodeHelperArguments(split);
    ASSERT_EQ(decoded.error, HelperArgumentsError::kNone)
        << path << ": " << HelperArgumentsErrorName(decoded.error);
    // Compares whole values, so the fields not looked at one by one, such as restart and
    // publisher, are covered too.
    EXPECT_EQ(*decoded.arguments, arguments) << line;
  }
}

TEST(HelperArgumentsTest, OptionalPartsAreLeftOutAndReadAsAbsent) {
  const HelperArguments arguments = Typical();
  const std::string line = EncodeHelperArguments(arguments);
  EXPECT_EQ(line.find("--restart"), std::string::npos) << line;
  EXPECT_EQ(line.find("--publisher"), std::string::npos) << line;
  const DecodedHelperArguments decoded = DecodeHelperArguments(SplitAsWindows(line));
  ASSERT_TRUE(decoded.arguments);
  // The two optional parts show absence differently: restart is an empty optional, publisher an
  // empty string. That is unambiguous because a --publisher with an empty value is refused.
  EXPECT_FALSE(decoded.arguments->restart);
  EXPECT_EQ(decoded.arguments->publisher, "");
  EXPECT_EQ(*decoded.arguments, arguments);
}

TEST(HelperArgumentsTest, TheLineQuilletBuiltBeforeIsStillRead) {
  // The names and their order as releases before this one start the helper.
  const std::string line =
      std::string(
          "--wait 4242 133793218001234567 --installer "
          R"("C:\Users\Ann\AppData\Local\Quillet\updates\1.7.1.400-1\Quillet.msi")"
          " --sha256 ") +
      kDigest +
      " --version 1.7.1.400 --log "
      R"("C:\Users\Ann\AppData\Local\Quillet\logs\install-1.7.1.400.log")"
      " --outcome "
      R"("C:\Users\Ann\AppData\Local\Quillet\updates\outcome.txt")"
      R"( --restart "C:\Users\Ann\AppData\Local\Programs\Quillet\Quillet.exe")";
  // The paths, version and numbers in the line above repeat those of Typical(), so the two have to
  // be changed together; only restart is added.
  HelperArguments expected = Typical();
  expected.restart = R"(C:\Users\Ann\AppData\Local\Programs\Quillet\Quillet.exe)";
  const DecodedHelperArguments decoded = DecodeHelperArguments(SplitAsWindows(line));
  ASSERT_EQ(decoded.error, HelperArgumentsError::kNone) << HelperArgumentsErrorName(decoded.error);
  EXPECT_EQ(*decoded.arguments, expected);
}

TEST(HelperArgumentsTest, EachMalformedLineIsRefusedWithItsReason) {
  // Thirteen arguments, at 0 to 12. The three helpers below each change a copy, so no case affects
  // the next, and their index arguments count from the layout that follows.
  const Arguments base = SplitAsWindows(EncodeHelperArguments(Typical()));
  // base: --wait pid time --installer p --sha256 h --version v --log p --outcome p
  const auto with = [&](size_t at, const std::string& value) {
    Arguments changed = base;
    changed[at] = value;
    return changed;
  };
  const auto plus = [&](Arguments more) {
    Arguments changed = base;
    changed.insert(changed.end(), more.begin(), more.end());
    return changed;
  };
  // A name has to go together with its values: without(9, 2) drops --log and its path, without(0,
  // 3) drops --wait, the pid and the time. Dropping less would leave a stray value and test a
  // different refusal.
  const auto without = [&](size_t at, size_t count) {
    Arguments changed = base;
    changed.erase(changed.begin() + at, changed.begin() + at + count);
    return changed;
  };
  using E = HelperArgumentsError;
  // Each row breaks one thing in a valid line where it can. --wait with one value also lacks the
  // other required names, and the expected kMissingValue shows which complaint comes first.
  // 4294967296 is 2^32 and 18446744073709551616 is 2^64, each one past the largest value allowed.
  const struct {
    const char* what;
    Arguments arguments;
    E expected;
  } cases[] = {
      {"an unknown name", plus({"--force", "1"}), E::kUnknownName},
      {"a name in another case", with(3, "--Installer"), E::kUnknownName},
      {"a stray value", plus({"extra"}), E::kUnknownName},
      {"a name given twice", plus({"--log", "C:\\other.log"}), E::kRepeatedName},
      {"an optional name twice", plus({"--restart", "a", "--restart", "b"}), E::kRepeatedName},
      {"a name without its value", plus({"--publisher"}), E::kMissingValue},
      {"--wait with one value", Arguments{"--wait", "12"}, E::kMissingValue},
      {"an empty path", with(4, ""), E::kEmptyValue},
      {"an empty publisher", plus({"--publisher", ""}), E::kEmptyValue},
      {"no --log", without(9, 2), E::kMissingRequired},
      {"no --wait", without(0, 3), E::kMissingRequired},
      {"nothing", Arguments{}, E::kMissingRequired},
      {"a pid with a letter", with(1, "12a"), E::kBadNumber},
      {"a signed pid", with(1, "+12"), E::kBadNumber},
      {"a negative pid", with(1, "-1"), E::kBadNumber},
      {"a pid beyond 32 bits", with(1, "4294967296"), E::kBadNumber},
      {"a time beyond 64 bits", with(2, "18446744073709551616"), E::kBadNumber},
      {"a time with a blank", with(2, "1 2"), E::kBadNumber},
      {"an upper-case digest", with(6, std::string(64, 'A')), E::kBadDigest},
      {"a digest one short", with(6, std::string(kDigest).substr(1)), E::kBadDigest},
      {"a digest one long", with(6, std::string(kDigest) + "0"), E::kBadDigest},
      {"a version of three numbers", with(8, "1.7.1"), E::kBadVersion},
      {"a version with a letter", with(8, "1.7.1.x"), E::kBadVersion},
      {"a version part too large", with(8, "1.7.1.65536"), E::kBadVersion},
  };
  for (const auto& c : cases) {
    const DecodedHelperArguments decoded = DecodeHelperArguments(c.arguments);
    EXPECT_EQ(decoded.error, c.expected)
        << c.what << ": got " << HelperArgumentsErrorName(decoded.error);
    // A refusal must come without arguments, so that a caller cannot act on a line that was only
    // partly read.
    EXPECT_FALSE(decoded.arguments) << c.what;
  }
  // The other side of the number limits: 2^64 - 1 and 2^32 - 1 still fit. The leading zeros show
  // that the value is limited and not the count of digits.
  const struct {
    const char* what;
    Arguments arguments;
  } limits[] = {
      {"the largest time", with(2, "18446744073709551615")},
      {"the largest pid, with leading zeros", with(1, "0004294967295")},
  };
  for (const auto& c : limits) {
    EXPECT_EQ(DecodeHelperArguments(c.arguments).error, E::kNone) << c.what;
  }
}

}  // namespace
}  // namespace quillet::update

namespace quillet::update {
namespace {

// The round trip's contracts (here and in the fuzz target) compare whole
// values: a field left out of the comparison would hide a field lost in
// decoding. And each refusal has a name of its own in the helper's log.
TEST(HelperArgumentsTest, EveryFieldCountsInTheComparisonAndEveryRefusalHasItsName) {
  const HelperArguments typical = Typical();
  // One change for each field compared; a field added to HelperArguments needs an entry here too.
  // The last byte of the digest is the one altered, so a comparison that stopped short of 32 bytes
  // would be noticed.
  const std::vector<void (*)(HelperArguments*)> changes = {
      [](HelperArguments* a) { a->pid += 1; },
      [](HelperArguments* a) { a->creation_time += 1; },
      [](HelperArguments* a) { a->installer += "x"; },
      [](HelperArguments* a) { a->sha256[31] ^= 1; },
      [](HelperArguments* a) { a->version = "9.9.9.9"; },
      [](HelperArguments* a) { a->log += "x"; },
      [](HelperArguments* a) { a->outcome += "x"; },
      [](HelperArguments* a) {
        // Changes presence itself, so the result differs whether or not Typical() sets a restart
        // path.
        a->restart = a->restart ? std::nullopt : std::optional<std::string>("x");
      },
      [](HelperArguments* a) { a->publisher += "x"; },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    // Starts from an unchanged copy each time, or an earlier difference would hide a field that
    // the comparison ignores.
    HelperArguments changed = typical;
    changes[i](&changed);
    EXPECT_NE(changed, typical) << "field " << i;
  }
  std::set<std::string> names;
  // Walks the values from 0 by number, which relies on kBadVersion being the last one and on there
  // being no gaps. A refusal added after it has to become the new bound.
  for (int e = 0; e <= static_cast<int>(HelperArgumentsError::kBadVersion); ++e) {
    names.insert(HelperArgumentsErrorName(static_cast<HelperArgumentsError>(e)));
  }
  // The set drops duplicates, so its size equals the number of values only if no two share a name.
  EXPECT_EQ(names.size(), static_cast<size_t>(HelperArgumentsError::kBadVersion) + 1);
}

}  // namespace
}  // namespace quillet::update
