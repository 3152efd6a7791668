// The one listing of a folder, and the file names read from it, on each
// platform's own file system.
#include "system/file_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quillet::file_access {
namespace {

namespace fs = std::filesystem;

class FileAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ =
        fs::temp_directory_path() / ("quillet-file-access-" + std::to_string(CurrentProcessId()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "heartbeats-folder.json");
    for (const char* name : {"heartbeats-a.json", "heartbeats-b.json.tmp", "other.json"}) {
      std::ofstream(root_ / name) << "x";
    }
  }
  void TearDown() override { fs::remove_all(root_); }

  NativeString Folder() const { return Utf8ToNative(root_.u8string()) + NativeChar('/'); }

  fs::path root_;
};

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FileAccessTest, AFolderListsItsEntriesWithoutTheDotsAndSaysWhichAreFolders) {
  std::vector<std::string> files, folders;
  for (const FolderEntry& entry : FolderEntries(Folder())) {
    (entry.is_folder ? folders : files).push_back(NativeToUtf8(entry.name));
    EXPECT_FALSE(entry.is_link) << NativeToUtf8(entry.name);
    EXPECT_NE(entry.written, 0u) << NativeToUtf8(entry.name);
  }
  EXPECT_EQ(Sorted(files),
            (std::vector<std::string>{"heartbeats-a.json", "heartbeats-b.json.tmp", "other.json"}));
  EXPECT_EQ(folders, std::vector<std::string>{"heartbeats-folder.json"});
  EXPECT_TRUE(FolderEntries(Folder() + Utf8ToNative("missing/")).empty());
}

// Only files, with both ends: never the folder of a matching name, nor a
// name that merely holds the ending.
TEST_F(FileAccessTest, FileNamesTakeOnlyFilesWithTheStartAndTheEnd) {
  std::vector<std::string> names;
  for (const NativeString& name :
       FileNamesIn(Folder(), Utf8ToNative("heartbeats-"), Utf8ToNative(".json"))) {
    names.push_back(NativeToUtf8(name));
  }
  EXPECT_EQ(names, std::vector<std::string>{"heartbeats-a.json"});
}

}  // namespace
}  // namespace quillet::file_access
