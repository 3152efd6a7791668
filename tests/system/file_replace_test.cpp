// How a finished heartbeat file takes the old one's place on Windows: which
// of the two system calls runs, and what their failures mean to the store.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/file_replace.h"
#include "tests/support/quillet_process.h"

namespace {

namespace fs = quillet::file_access;
namespace replace = quillet::file_replace;

// What the fake calls return, and which of them ran.
DWORD posix_result = ERROR_SUCCESS;
DWORD classic_result = ERROR_SUCCESS;
// Neither read-only nor a folder, so with this value a denied access counts as passing, kInUse,
// and not as kFailed.
DWORD target_attributes = FILE_ATTRIBUTE_ARCHIVE;
std::vector<std::string> calls_made;

// The fakes ignore both paths and touch no file. They keep their state in the variables above,
// which each row of the table must set anew.
DWORD FakePosixRename(const quillet::NativeString&, const quillet::NativeString&) {
  calls_made.push_back("posix");
  return posix_result;
}
DWORD FakeClassicMove(const quillet::NativeString&, const quillet::NativeString&) {
  calls_made.push_back("classic");
  return classic_result;
}
// INVALID_FILE_ATTRIBUTES has every bit set, the read-only and folder bits too, so code that tests
// those bits must rule this value out first, or the unreadable target would come out as kFailed.
DWORD FakeAttributes(const quillet::NativeString&) { return target_attributes; }

TEST(FileReplaceTest, APosixRenameFirstAndTheClassicMoveWhereItIsRefused) {
  struct Case {
    const char* what;
    DWORD posix, classic;
    std::vector<std::string> calls;
    fs::MoveOutcome outcome;
    // Last and with a default, so that rows about an ordinary target can leave it out.
    DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;  // of the target
  };
  using Calls = std::vector<std::string>;
  // Where the classic move must not run, its result is ERROR_SUCCESS: a wrong fallback would then
  // show as kMoved as well as in the calls. In the third row the rename gives ERROR_NOT_SUPPORTED,
  // the classic move runs and gives ERROR_SHARING_VIOLATION, and that second error decides:
  // kInUse.
  const Case cases[] = {
      {"the POSIX rename replaces", ERROR_SUCCESS, ERROR_SUCCESS, Calls{"posix"},
       fs::MoveOutcome::kMoved},
      {"the flag is refused (older Windows)", ERROR_INVALID_PARAMETER, ERROR_SUCCESS,
       Calls{"posix", "classic"}, fs::MoveOutcome::kMoved},
      {"a file system without it, the target held open", ERROR_NOT_SUPPORTED,
       ERROR_SHARING_VIOLATION, Calls{"posix", "classic"}, fs::MoveOutcome::kInUse},
      {"a holder not sharing deletion", ERROR_SHARING_VIOLATION, ERROR_SUCCESS, Calls{"posix"},
       fs::MoveOutcome::kInUse},
      {"access denied, as while a holder is closing", ERROR_ACCESS_DENIED, ERROR_SUCCESS,
       Calls{"posix"}, fs::MoveOutcome::kInUse},
      {"both fail for good", ERROR_INVALID_FUNCTION, ERROR_PATH_NOT_FOUND,
       Calls{"posix", "classic"}, fs::MoveOutcome::kFailed},
      // Access denied that no retry changes.
      {"a read-only target", ERROR_ACCESS_DENIED, ERROR_SUCCESS, Calls{"posix"},
       fs::MoveOutcome::kFailed, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
      {"a folder at the target's name", ERROR_ACCESS_DENIED, ERROR_SUCCESS, Calls{"posix"},
       fs::MoveOutcome::kFailed, FILE_ATTRIBUTE_DIRECTORY},
      {"a read-only target, older Windows", ERROR_INVALID_PARAMETER, ERROR_ACCESS_DENIED,
       Calls{"posix", "classic"}, fs::MoveOutcome::kFailed, FILE_ATTRIBUTE_READONLY},
      {"a folder at the target's name, older Windows", ERROR_INVALID_PARAMETER, ERROR_ACCESS_DENIED,
       Calls{"posix", "classic"}, fs::MoveOutcome::kFailed, FILE_ATTRIBUTE_DIRECTORY},
      // A target about to be deleted cannot even be looked at; it passes.
      {"access denied, the target's attributes unreadable", ERROR_ACCESS_DENIED, ERROR_SUCCESS,
       Calls{"posix"}, fs::MoveOutcome::kInUse, INVALID_FILE_ATTRIBUTES},
      {"a sharing conflict on a read-only target", ERROR_SHARING_VIOLATION, ERROR_SUCCESS,
       Calls{"posix"}, fs::MoveOutcome::kInUse, FILE_ATTRIBUTE_READONLY},
  };
  const replace::ReplaceCalls fake{FakePosixRename, FakeClassicMove, FakeAttributes};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    posix_result = c.posix;
    classic_result = c.classic;
    target_attributes = c.attributes;
    // Without this the second row would find "posix", "posix", "classic".
    calls_made.clear();
    EXPECT_EQ(replace::MoveIntoPlaceWith(fake, L"from", L"to"), c.outcome);
    // Compares the order too: the POSIX rename comes before the classic move.
    EXPECT_EQ(calls_made, c.calls);
  }
}

TEST(FileReplaceTest, TheSystemsCallsReplaceAFileNoOneHolds) {
  wchar_t folder[MAX_PATH] = {};
  // GetTempPathW returns 0 on failure; the path it gives ends in a backslash, so the name is
  // appended directly.
  ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
  const std::wstring to = std::wstring(folder) + L"quillet-replace-test.bin";
  // Beside the target, so the rename stays on one volume.
  const std::wstring from = to + L".tmp";
  ASSERT_TRUE(quillet_test::WriteFileBytes(to, "old"));
  ASSERT_TRUE(quillet_test::WriteFileBytes(from, "new"));
  EXPECT_EQ(fs::MoveIntoPlace(from, to), fs::MoveOutcome::kMoved);
  EXPECT_EQ(quillet_test::ReadFileBytes(to), "new");
  // The old name must be gone: a copy would pass the check of the contents but leave the source
  // behind.
  EXPECT_EQ(GetFileAttributesW(from.c_str()), INVALID_FILE_ATTRIBUTES);
  DeleteFileW(to.c_str());
}

}  // namespace
