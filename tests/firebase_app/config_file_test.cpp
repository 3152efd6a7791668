// Finding, reading and using the configuration files in the working
// directory, each test in a fresh temporary one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "firebase_app/app_registry.h"
#include "firebase_app/config_file.h"
#include "tests/firebase_app/log_capture.h"
#include "tests/firebase_app/options_text.h"
#include "tests/support/temp_working_dir.h"

namespace firebase {
namespace {

using quillet_test::TempWorkingDir;
using test::Describe;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Exercises LoadDefaultOptions, FillMissingOptions and AppRegistry::CreateApp against small files
// in a temporary working directory. The three build on each other: loading tries the desktop file
// and then the plain one, filling loads when a required option is empty and takes just the missing
// required ones, and creating refuses an app that filling could not complete. A test writes its
// files, passes the capture's logger to the call, and compares the record through Describe and the
// messages through the captured lines. ConfigText and ConfigOptions must be changed together, as
// the second is the record expected from the first.
constexpr char kDesktopFile[] = "google-services-desktop.json";
constexpr char kPlainFile[] = "google-services.json";
// Closes a load in which neither file was usable, after whatever the parses of the two files
// logged.
constexpr char kNoFileUsable[] =
    "ERROR: Unable to load Firebase app options ([google-services-desktop.json, "
    "google-services.json] are missing or malformed)";
constexpr char kFillFailed[] =
    "ERROR: Failed to load default options when attempting to populate missing fields";
constexpr char kRequiredMissing[] =
    "ERROR: App ID, API key, and Project ID must be specified in App options.";
// The text after this start comes from the parser, so it is matched with StartsWith and not
// compared whole.
constexpr char kParseFailedStart[] = "ERROR: Failed to parse Firebase config: ";

// A complete configuration whose values all carry `tag`.
std::string ConfigText(const std::string& tag) {
  // The raw strings break off inside a value so that the tag can be added: tag "plain" gives
  // "project-plain". There is no analytics service in the text, so it supplies no tracking id.
  return R"({"project_info": {"project_number": "sender-)" + tag + R"(",
                              "firebase_url": "url-)" +
         tag + R"(",
                              "project_id": "project-)" +
         tag + R"(",
                              "storage_bucket": "bucket-)" +
         tag + R"("},
            "client": [{"client_info": {"mobilesdk_app_id": "app-)" +
         tag + R"(",
                                        "android_client_info": {"package_name": "pkg-)" +
         tag + R"("}},
                        "api_key": [{"current_key": "key-)" +
         tag + R"("}]}]})";
}

AppOptions ConfigOptions(const std::string& tag) {
  // File and record use different names: project_number becomes messaging_sender_id, firebase_url
  // becomes database_url and mobilesdk_app_id becomes app_id. tracking_id stays empty, as
  // ConfigText has no value for it.
  AppOptions o;
  o.package_name = "pkg-" + tag;
  o.api_key = "key-" + tag;
  o.app_id = "app-" + tag;
  o.database_url = "url-" + tag;
  o.messaging_sender_id = "sender-" + tag;
  o.storage_bucket = "bucket-" + tag;
  o.project_id = "project-" + tag;
  return o;
}

// `text` padded with blanks to exactly `size` bytes.
std::string PaddedTo(std::string text, std::size_t size) {
  // resize would cut a text longer than `size`; the sizes used here are far above the text's
  // length. Blanks behind the closing brace are JSON white space and do not disturb the parse.
  text.resize(size, ' ');
  return text;
}

class ConfigFileTest : public ::testing::Test {
 protected:
  // WriteFile is static and gets a bare file name, so it depends on this member having set up the
  // working directory first.
  TempWorkingDir dir_;
  test::LogCapture capture_;
};

TEST_F(ConfigFileTest, DesktopFileComesFirst) {
  TempWorkingDir::WriteFile(kDesktopFile, ConfigText("desktop"));
  // The plain file is just as usable, so a wrong search order would show up as its tag in the
  // record.
  TempWorkingDir::WriteFile(kPlainFile, ConfigText("plain"));
  AppOptions options;
  EXPECT_TRUE(LoadDefaultOptions(&options, capture_.logger()));
  EXPECT_EQ(Describe(options), Describe(ConfigOptions("desktop")));
  EXPECT_THAT(capture_.lines(), IsEmpty());
}

TEST_F(ConfigFileTest, PlainFileAloneIsUsed) {
  TempWorkingDir::WriteFile(kPlainFile, ConfigText("plain"));
  AppOptions options;
  EXPECT_TRUE(LoadDefaultOptions(&options, capture_.logger()));
  EXPECT_EQ(Describe(options), Describe(ConfigOptions("plain")));
  // The missing desktop file leaves no message: absence alone is not an error while the other file
  // can be used.
  EXPECT_THAT(capture_.lines(), IsEmpty());
}

TEST_F(ConfigFileTest, FileOfExactlyTheLimitIsParsedAndOneByteMoreIsSkippedSilently) {
  // 512000 bytes is the largest size still read, and the padding brings the text exactly there.
  TempWorkingDir::WriteFile(kDesktopFile, PaddedTo(ConfigText("desktop"), 512000));
  AppOptions options;
  EXPECT_TRUE(LoadDefaultOptions(&options, capture_.logger()));
  EXPECT_EQ(Describe(options), Describe(ConfigOptions("desktop")));
  EXPECT_THAT(capture_.lines(), IsEmpty());

  TempWorkingDir::WriteFile(kDesktopFile, PaddedTo(ConfigText("desktop"), 512001));
  // The plain file is made too large as well; otherwise the load would succeed with it instead of
  // failing.
  TempWorkingDir::WriteFile(kPlainFile, PaddedTo(ConfigText("plain"), 512001));
  // A failed load leaves the record untouched, so without this reset the values of the first half
  // would still be there.
  options = AppOptions();
  EXPECT_FALSE(LoadDefaultOptions(&options, capture_.logger()));
  EXPECT_EQ(Describe(options), Describe(AppOptions()));
  // One line for two oversized files: neither gets a message of its own.
  EXPECT_THAT(capture_.lines(), ElementsAre(kNoFileUsable));
}

TEST_F(ConfigFileTest, BytesAfterANulAreIgnored) {
  // The NUL is added as a string of length one, because the literal "\0" alone would be taken as
  // an empty C string. The text behind it would fail the parse if it were read.
  TempWorkingDir::WriteFile(kDesktopFile,
                            ConfigText("desktop") + std::string(1, '\0') + "{ not json ]]");
  AppOptions options;
  EXPECT_TRUE(LoadDefaultOptions(&options, capture_.logger()));
  EXPECT_EQ(Describe(options), Describe(ConfigOptions("desktop")));
  EXPECT_THAT(capture_.lines(), IsEmpty());
}

TEST_F(ConfigFileTest, MalformedDesktopFileIsReportedAndThePlainFileUsed) {
  // The text breaks off where the value of project_id should begin, so the parser rejects it as a
  // whole.
  TempWorkingDir::WriteFile(kDesktopFile, R"({"project_info": {"project_id": )");
  TempWorkingDir::WriteFile(kPlainFile, ConfigText("plain"));
  AppOptions options;
  EXPECT_TRUE(LoadDefaultOptions(&options, capture_.logger()));
  EXPECT_EQ(Describe(options), Describe(ConfigOptions("plain")));
  EXPECT_THAT(capture_.lines(), ElementsAre(StartsWith(kParseFailedStart)));
}

// A file that fails part-way leaves nothing behind: the second file's record
// stands alone, and its warnings speak of it alone.
TEST_F(ConfigFileTest, FileThatFailsPartWayLeavesNothingForTheNextFile) {
  // This is valid JSON that gives two values and then fails for want of a client array. The plain
  // file lacks exactly these two, so a carried-over value would appear in the record and suppress
  // a warning.
  TempWorkingDir::WriteFile(kDesktopFile, R"({"project_info": {"project_id": "from-desktop",
                                                   "storage_bucket": "bucket-desktop"}})");
  TempWorkingDir::WriteFile(kPlainFile, R"({"project_info": {"firebase_url": "url-plain"},
      "client": [{"client_info": {"mobilesdk_app_id": "app-plain",
                                  "android_client_info": {"package_name": "pkg-plain"}},
                  "api_key": [{"current_key": "key-plain"}]}]})");
  AppOptions options;
  EXPECT_TRUE(LoadDefaultOptions(&options, capture_.logger()));
  AppOptions expected;
  expected.package_name = "pkg-plain";
  expected.api_key = "key-plain";
  expected.app_id = "app-plain";
  expected.database_url = "url-plain";
  EXPECT_EQ(Describe(options), Describe(expected));
  EXPECT_THAT(capture_.lines(),
              ElementsAre(
                  // The desktop file, as it stood when it failed.
                  "ERROR: 'client' data (oauth client ID, API key etc.) not found in Firebase "
                  "config.",
                  "WARNING: Database URL not set in the Firebase config.",
                  "WARNING: API key not set in the Firebase config.",
                  "WARNING: App ID not set in the Firebase config.",
                  // The plain file alone.
                  "WARNING: Storage bucket not set in the Firebase config.",
                  "WARNING: Project ID not set in the Firebase config."));

  // So the completion step cannot take the failed file's project_id.
  capture_.Clear();
  // project_id is the only gap. The plain file loads again but has no project_id either, so the
  // options are refused.
  AppOptions incomplete;
  incomplete.api_key = "caller-key";
  incomplete.app_id = "caller-app";
  EXPECT_FALSE(FillMissingOptions(&incomplete, capture_.logger()));
  EXPECT_EQ(incomplete.project_id, "");
  EXPECT_EQ(capture_.lines().back(), kRequiredMissing);
}

TEST_F(ConfigFileTest, FailedFilesLeaveTheCallersRecordAsItWas) {
  TempWorkingDir::WriteFile(kDesktopFile, R"({"project_info": {"project_id": "from-desktop"}})");
  TempWorkingDir::WriteFile(kPlainFile, "not json");
  AppOptions options;
  options.api_key = "caller-key";
  AppOptions before = options;
  EXPECT_FALSE(LoadDefaultOptions(&options, capture_.logger()));
  // The two files fail differently, one for its missing client and one on syntax. ParseConfig by
  // itself leaves project_info values in its record when the client is missing, so this comparison
  // would expose a load that parsed straight into the caller's record.
  EXPECT_EQ(Describe(options), Describe(before));
  EXPECT_EQ(capture_.lines().back(), kNoFileUsable);
}

TEST_F(ConfigFileTest, NeitherFileUsable) {
  struct Case {
    const char* name;
    const char* desktop;  // null: no such file
    const char* plain;
  };
  const Case cases[] = {
      {"both missing", nullptr, nullptr},
      {"both empty", "", ""},
      {"only project_info in each", R"({"project_info": {}})", R"({"project_info": {}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory for each case keeps it from seeing the files of the case before.
    TempWorkingDir dir;
    if (c.desktop != nullptr) TempWorkingDir::WriteFile(kDesktopFile, c.desktop);
    if (c.plain != nullptr) TempWorkingDir::WriteFile(kPlainFile, c.plain);
    // The capture belongs to the fixture and lives through the loop, so the lines of the previous
    // case must go.
    capture_.Clear();
    AppOptions options;
    EXPECT_FALSE(LoadDefaultOptions(&options, capture_.logger()));
    EXPECT_EQ(Describe(options), Describe(AppOptions()));
    // back() on an empty vector is undefined, so the test has to stop here if nothing was logged.
    ASSERT_FALSE(capture_.lines().empty());
    EXPECT_EQ(capture_.lines().back(), kNoFileUsable);
    // Missing files are passed over silently, which leaves the closing line alone. Files that
    // exist but fail add lines of their own, so for them only the last line is checked.
    if (c.desktop == nullptr) {
      EXPECT_EQ(capture_.lines().size(), 1u);
    }
  }
}

TEST_F(ConfigFileTest, DirectoryInPlaceOfAFileIsSkipped) {
  // The name exists but cannot be read as a file. The search must treat that like a missing file:
  // go on to the plain one and log nothing.
  std::filesystem::create_directory(kDesktopFile);
  TempWorkingDir::WriteFile(kPlainFile, ConfigText("plain"));
  AppOptions options;
  EXPECT_TRUE(LoadDefaultOptions(&options, capture_.logger()));
  EXPECT_EQ(Describe(options), Describe(ConfigOptions("plain")));
  EXPECT_THAT(capture_.lines(), IsEmpty());
}

#if defined(_WIN32)
// Another process may hold the file open for writing while it is read.
TEST_F(ConfigFileTest, FileOpenForWritingElsewhereIsStillRead) {
  TempWorkingDir::WriteFile(kDesktopFile, ConfigText("desktop"));
  // This handle shares reading and writing, so it does not shut the loader out. Windows checks the
  // other direction as well: the loader's own open must share writing, or it fails with a sharing
  // violation while this write handle is open.
  const HANDLE writer =
      CreateFileW(L"google-services-desktop.json", GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE) << GetLastError();
  AppOptions options;
  // The result is stored so that the handle stays open during the load and is closed before any
  // check.
  const bool loaded = LoadDefaultOptions(&options, capture_.logger());
  CloseHandle(writer);
  EXPECT_TRUE(loaded);
  EXPECT_EQ(Describe(options), Describe(ConfigOptions("desktop")));
}
#endif

TEST_F(ConfigFileTest, CompleteOptionsTouchNoFile) {
  // This file gives a read away: opening it would add a parse error to the log, which is expected
  // to be empty.
  TempWorkingDir::WriteFile(kDesktopFile, "{ malformed");
  AppOptions options;
  // With these three set nothing counts as missing; the other options may be empty without causing
  // a load.
  options.api_key = "k";
  options.app_id = "a";
  options.project_id = "p";
  const AppOptions before = options;
  EXPECT_TRUE(FillMissingOptions(&options, capture_.logger()));
  EXPECT_EQ(Describe(options), Describe(before));
  EXPECT_THAT(capture_.lines(), IsEmpty());
}

TEST_F(ConfigFileTest, OnlyTheEmptyRequiredFieldsAreTakenFromTheFile) {
  TempWorkingDir::WriteFile(kDesktopFile, ConfigText("desktop"));
  AppOptions options;
  options.api_key = "caller-key";
  options.database_url = "caller-url";
  EXPECT_TRUE(FillMissingOptions(&options, capture_.logger()));
  // The file also offers a sender, a bucket and a package name, but those fields stay empty.
  // "caller-url" is kept over the file's "url-desktop".
  AppOptions expected;
  expected.api_key = "caller-key";
  expected.database_url = "caller-url";
  expected.app_id = "app-desktop";
  expected.project_id = "project-desktop";
  EXPECT_EQ(Describe(options), Describe(expected));
}

TEST_F(ConfigFileTest, EmptyValueFromTheFileLeavesTheFieldMissing) {
  // The file is structurally complete and therefore loads; only the text of its key is empty.
  TempWorkingDir::WriteFile(kDesktopFile, R"({"project_info": {"project_id": "p"},
      "client": [{"client_info": {"mobilesdk_app_id": "a",
                                  "android_client_info": {"package_name": "pkg"}},
                  "api_key": [{"current_key": ""}]}]})");
  AppOptions options;
  EXPECT_FALSE(FillMissingOptions(&options, capture_.logger()));
  EXPECT_EQ(options.api_key, "");
  // app_id was filled although the call returned false. A refusal does not undo the fields already
  // completed, so callers cannot count on an unchanged record.
  EXPECT_EQ(options.app_id, "a");
  EXPECT_EQ(capture_.lines().back(), kRequiredMissing);
}

TEST_F(ConfigFileTest, NoUsableFileRefusesIncompleteOptions) {
  AppOptions options;
  options.api_key = "k";
  options.app_id = "a";
  EXPECT_FALSE(FillMissingOptions(&options, capture_.logger()));
  // The lines run from the inner step to the outer one: the load fails, the filling reports it,
  // and the final check refuses the options.
  EXPECT_THAT(capture_.lines(), ElementsAre(kNoFileUsable, kFillFailed, kRequiredMissing));
}

// Through the component: a refused app leaves nothing behind, and complete
// options then create it.
TEST_F(ConfigFileTest, CreateAppRefusesIncompleteOptionsAndCompletesFromTheFile) {
  AppRegistry registry(capture_.logger(), AppRegistry::Heartbeats::kNotRecorded);
  AppOptions incomplete;
  incomplete.api_key = "caller-key";
  EXPECT_EQ(registry.CreateApp(incomplete, "refused"), nullptr);
  EXPECT_EQ(registry.FindApp("refused"), nullptr);
  EXPECT_THAT(capture_.lines(), ElementsAre(kNoFileUsable, kFillFailed, kRequiredMissing));

  TempWorkingDir::WriteFile(kPlainFile, ConfigText("plain"));
  // Name and options are the same as in the refused call; only the file is new. The options the
  // caller left out are looked up at each creation, so a file added later is enough.
  const std::shared_ptr<App> app = registry.CreateApp(incomplete, "refused");
  ASSERT_NE(app, nullptr);
  AppOptions expected;
  expected.api_key = "caller-key";
  expected.app_id = "app-plain";
  expected.project_id = "project-plain";
  EXPECT_EQ(Describe(app->options()), Describe(expected));
  // `app` still holds a reference at this point; deleting by name succeeds all the same.
  EXPECT_TRUE(registry.DeleteApp("refused"));
}

}  // namespace
}  // namespace firebase
