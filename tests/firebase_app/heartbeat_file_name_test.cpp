// The heartbeat file's name within Windows' limits: names that fit keep
// their form, longer ones become the same shorter name every time, and the
// temporary file beside it gets a name of its own.
#include <gtest/gtest.h>

#include <string>

#include "firebase_app/heartbeat_file_name.h"
#include "firebase_app/native_path.h"

namespace firebase::heartbeat {
namespace {

NativeString Native(const std::string& text) { return Utf8ToNative(text); }
std::string Utf8(const NativeString& text) { return NativeToUtf8(text); }

// A folder of `length` units, ending in a separator.
NativeString FolderOf(size_t length) { return Native(std::string(length - 1, 'f') + "/"); }

bool IsHashPart(const std::string& text) {
  if (text.size() != 17 || text[0] != '-') return false;
  return text.find_first_not_of("0123456789abcdef", 1) == std::string::npos;
}

TEST(HeartbeatFileNameTest, NamesThatFitKeepTheirFormAndLongerOnesAreCutToTheLimit) {
  const struct {
    const char* what;
    size_t folder, name, reserved;
    size_t expected;  // the name's length; unchanged when equal to `name`
  } cases[] = {
      {"short folder, the longest name Windows takes", 3, 255, 0, 255},
      {"short folder, one unit more", 3, 256, 0, 255},
      {"short folder, far more", 3, 1000, 0, 255},
      {"long folder, the whole path at its limit", 100, 159, 0, 159},
      {"long folder, the whole path one unit over", 100, 160, 0, 159},
      {"room kept for a temporary suffix", 3, 233, 22, 233},
      {"room kept for a temporary suffix, one unit over", 3, 234, 22, 233},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const NativeString name = Native("heartbeats-" + std::string(c.name - 11, 'a'));
    const NativeString fitted = FitName(FolderOf(c.folder), name, c.reserved);
    ASSERT_EQ(fitted.size(), c.expected);
    if (c.expected == c.name) {
      EXPECT_EQ(fitted, name);
      continue;
    }
    // The start of the name, then the hash of all of it.
    EXPECT_EQ(fitted.substr(0, fitted.size() - 17), name.substr(0, fitted.size() - 17));
    EXPECT_TRUE(IsHashPart(Utf8(fitted.substr(fitted.size() - 17)))) << Utf8(fitted);
  }
}

// Files written under a shortened name are found by it in every later run:
// the name must never change with a build, a platform or a version.
TEST(HeartbeatFileNameTest, AShortenedNameIsTheSameEveryTimeAndDiffersWithTheWholeName) {
  const NativeString folder = FolderOf(3);
  const NativeString name = Native("heartbeats-" + std::string(300, 'a'));
  EXPECT_EQ(Utf8(FitName(folder, name)),
            "heartbeats-" + std::string(255 - 11 - 17, 'a') + "-5cbc0d18d74afa83");
  // Names that differ only past the cut still get names of their own.
  const NativeString other = Native("heartbeats-" + std::string(299, 'a') + "b");
  EXPECT_NE(FitName(folder, other), FitName(folder, name));
  EXPECT_EQ(FitName(folder, other).size(), 255u);
}

TEST(HeartbeatFileNameTest, ACutNeverSplitsACharacter) {
  // U+1F600 takes two units; the cut would fall between them.
  const std::string face = "\xf0\x9f\x98\x80";
  const NativeString folder = FolderOf(3);
  const size_t kept = 255 - 17;
  std::string text = "heartbeats-" + std::string(kept - 1 - 11, 'a') + face;
  while (Native(text).size() <= 255) text += face;
  const NativeString fitted = FitName(folder, Native(text));
  ASSERT_EQ(fitted.size(), 254u);
  EXPECT_EQ(Utf8(fitted).substr(0, kept - 1), text.substr(0, kept - 1));
  EXPECT_TRUE(IsHashPart(Utf8(fitted.substr(kept - 1))));
  // A name of whole characters converts back without replacement.
  EXPECT_EQ(Utf8(fitted).find("\xef\xbf\xbd"), std::string::npos);
}

TEST(HeartbeatFileNameTest, AFolderTooLongForAnyNameGetsTheShortestForm) {
  const NativeString fitted = FitName(FolderOf(300), Native("heartbeats-app"));
  EXPECT_TRUE(IsHashPart(Utf8(fitted))) << Utf8(fitted);
}

TEST(HeartbeatFileNameTest, TheTemporaryFileLiesBesideWithANameOfItsOwn) {
  const NativeString suffix = TemporarySuffix(0x1234, 0xdeadbeef);
  EXPECT_EQ(Utf8(suffix), ".00001234-deadbeef.tmp");
  EXPECT_EQ(suffix.size(), kTemporarySuffixLength);
  EXPECT_NE(TemporarySuffix(0x1234, 0xdeadbeee), suffix);
  EXPECT_NE(TemporarySuffix(0x1235, 0xdeadbeef), suffix);

  const struct {
    const char* what;
    std::string path, folder, name_start;
  } cases[] = {
      {"forward slash", "C:\\Users\\u\\AppData\\Local/firebase-heartbeat/heartbeats-app",
       "C:\\Users\\u\\AppData\\Local/firebase-heartbeat/", "heartbeats-app"},
      {"backslash", "C:\\data\\heartbeats-app", "C:\\data\\", "heartbeats-app"},
      {"no folder", "heartbeats-app", "", "heartbeats-app"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TemporaryBase base = TemporaryBaseOf(Native(c.path));
    EXPECT_EQ(Utf8(base.folder), c.folder);
    EXPECT_EQ(Utf8(base.name_start), c.name_start);
  }

  // A name that fits only without the suffix is shortened for it.
  const NativeString folder = FolderOf(3);
  const NativeString name = Native("heartbeats-" + std::string(255 - 11, 'a'));
  const TemporaryBase base = TemporaryBaseOf(folder + name);
  EXPECT_EQ(base.folder, folder);
  EXPECT_EQ(base.name_start, FitName(folder, name, kTemporarySuffixLength));
  EXPECT_EQ(base.name_start.size() + kTemporarySuffixLength, 255u);
}

// Only names of that form are taken for leftovers of the file's writes.
TEST(HeartbeatFileNameTest, TemporaryNamesAreToldFromEveryOtherName) {
  const NativeString start = Native("heartbeats-app");
  const std::pair<const char*, bool> cases[] = {
      {"heartbeats-app.00001234-deadbeef.tmp", true},
      {"heartbeats-app.0000abcd-0000ef01.tmp", true},
      {"heartbeats-app", false},
      {"heartbeats-app.tmp", false},  // an older version's fixed name
      {"heartbeats-appx.00001234-deadbeef.tmp", false},
      {"heartbeats-ap.00001234-deadbeef.tmp", false},
      {"heartbeats-app.00001234-deadbeeg.tmp", false},
      {"heartbeats-app.00001234-DEADBEEF.tmp", false},
      {"heartbeats-app.00001234_deadbeef.tmp", false},
      {"heartbeats-app.00001234-deadbeef.tmq", false},
      {"heartbeats-app.00001234-deadbeef.tmp.tmp", false},
  };
  for (const auto& [name, temporary] : cases) {
    EXPECT_EQ(IsTemporaryName(Native(name), start), temporary) << name;
  }
}

}  // namespace
}  // namespace firebase::heartbeat
