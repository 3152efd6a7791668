// The directory helpers under the heartbeat store: AppDataDir, directory
// creation and today's UTC date.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "firebase_app/app_data_dir.h"
#include "firebase_app/date_provider.h"
#include "tests/firebase_app/heartbeat_test_support.h"

namespace firebase {
namespace {

using test::Bytes;
using test::TempFolder;

// The lookup callback sets a flag, which proves that the name is checked before the base folder is
// asked for. Null and empty names share one message, and a backslash is refused wherever it
// stands, even after a valid first piece as in "a/b\".
TEST(AppDataDirTest, RefusedNamesFailBeforeTheFolderIsLookedUp) {
  const std::pair<const char*, const char*> cases[] = {
      {nullptr, "AppDataDir failed: no app_name provided"},
      {"", "AppDataDir failed: no app_name provided"},
      {"a\\b", "AppDataDir failed: app_name should not contain backward slashes"},
      {"a/b\\", "AppDataDir failed: app_name should not contain backward slashes"},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name ? name : "(null)");
    bool looked_up = false;
    std::string error;
    EXPECT_EQ(AppDataDir(name, true, &error,
                         [&] {
                           looked_up = true;
                           return BaseFolder{};
                         }),
              "");
    EXPECT_EQ(error, message);
    EXPECT_FALSE(looked_up);
  }
}

TEST(AppDataDirTest, AFailedLookupGivesItsStatusAndAnEmptyFolderGivesNothing) {
  // The status appears in the message as a signed decimal, so a negative code keeps its minus
  // sign.
  const std::pair<int32_t, const char*> statuses[] = {
      {-2147024894, "(error code: -2147024894)"},
      {5, "(error code: 5)"},
  };
  for (const auto& [status, text] : statuses) {
    BaseFolder failed;
    failed.status = status;
    std::string error;
    EXPECT_EQ(AppDataDir("x", true, &error, [&] { return failed; }), "");
    EXPECT_EQ(error, std::string("Failed to find the local application data directory ") + text);
  }
  // A folder that is found but has an empty path gives an empty result and no error text, so
  // callers must test the returned path and not rely on the error alone.
  BaseFolder empty;
  empty.found = true;
  std::string error;
  EXPECT_EQ(AppDataDir("x", true, &error, [&] { return empty; }), "");
  EXPECT_EQ(error, "");
}

TEST(AppDataDirTest, PiecesAreJoinedWithSlashesAndCreatedInTurn) {
  TempFolder folder;
  std::string error;
  const std::string expected = folder.utf8() + "/a/b c/d";
  EXPECT_EQ(AppDataDir("a/b c/d", true, &error, folder.lookup()), expected);
  EXPECT_EQ(error, "");
  // Each piece becomes one directory level, and the space in "b c" stays part of its name.
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "a" / "b c" / "d"));
  // Directories that exist already count as created.
  EXPECT_EQ(AppDataDir("a/b c/d", true, &error, folder.lookup()), expected);
  EXPECT_EQ(error, "");
  // Without creating, the path is only computed.
  EXPECT_EQ(AppDataDir("e/f", false, &error, folder.lookup()), folder.utf8() + "/e/f");
  // Checking the first piece is enough, since "e/f" cannot exist without "e".
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "e"));
}

TEST(AppDataDirTest, ANonAsciiNameKeepsItsCharacters) {
  TempFolder folder;
  std::string error;
  // The name mixes UTF-8 sequences of two, three and four bytes; the last needs a surrogate pair
  // where native paths are UTF-16.
  const char name[] = "caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80";
  EXPECT_EQ(AppDataDir(name, true, &error, folder.lookup()), folder.utf8() + "/" + name);
  // u8path reads the bytes as UTF-8; a plain narrow string would be taken in the system code page
  // on Windows.
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / std::filesystem::u8path(name)));
}

TEST(AppDataDirTest, DirectoryCreationFailuresNameThePath) {
  TempFolder folder;
  test::WriteBytes(folder.path() / "file", Bytes("x"));
  // Both cases name "/file" because creation stops at the first piece that fails, so "below" is
  // never reached.
  const std::pair<const char*, std::string> cases[] = {
      {"file",
       "Could not create directory " + folder.utf8() + "/file: non-directory already exists"},
      {"file/below",
       "Could not create directory " + folder.utf8() + "/file: non-directory already exists"},
  };
  for (const auto& [name, message] : cases) {
    std::string error;
    EXPECT_EQ(AppDataDir(name, true, &error, folder.lookup()), "");
    EXPECT_EQ(error, message);
  }
  // A base folder that does not exist: creation fails for another reason.
  const std::string missing = folder.utf8() + "/missing";
  // This lookup claims success for a folder that is not on disk. The error then names "missing/x",
  // which shows that only the pieces of the name are created, not the base folder.
  const auto missing_lookup = [&] {
    BaseFolder base;
    base.found = true;
    base.path = Utf8ToNative(missing);
    return base;
  };
  std::string error;
  EXPECT_EQ(AppDataDir("x", true, &error, missing_lookup), "");
  EXPECT_EQ(error, "Could not create directory " + missing + "/x");
  // The failed attempts must leave the file that stood in the way unchanged.
  EXPECT_EQ(test::ReadBytes(folder.path() / "file"), Bytes("x"));
}

TEST(DateProviderTest, TodayIsTheUtcDateInYearMonthDayForm) {
  const std::time_t before = std::time(nullptr);
  const std::string today = heartbeat::DateProviderImpl().CurrentDate();
  const std::time_t after = std::time(nullptr);
  // gmtime returns a shared buffer that the next call may overwrite, so each time is formatted
  // into its own string at once.
  auto utc_date = [](std::time_t t) {
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", std::gmtime(&t));
    return std::string(text);
  };
  // Midnight may pass between the readings.
  EXPECT_THAT(today, ::testing::AnyOf(utc_date(before), utc_date(after)));
}

TEST(DateProviderTest, FormatPadsMonthAndDay) {
  std::tm time{};
  // tm_year counts from 1900 and tm_mon from zero, so 124 and 1 mean February 2024, and both month
  // and day need a leading zero.
  time.tm_year = 2024 - 1900;
  time.tm_mon = 1;
  time.tm_mday = 9;
  EXPECT_EQ(heartbeat::FormatDate(time), "2024-02-09");
}

}  // namespace
}  // namespace firebase
