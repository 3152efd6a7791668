// File operations, one implementation per platform: reading a whole file,
// writing a new one and putting it in another's place in one step, and the
// folders a file is looked for in (the app component's configuration and
// heartbeat files use them). Every open of an existing file
// shares reading, writing and deleting with other programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "system/text_conversion.h"

namespace quillet::file_access {

// Opens for appending and closes again: creates an empty file when missing
// and leaves an existing one unchanged.
bool CreateIfMissing(const NativeString& path);
// Creates `folder` and its missing parents; true when it is a folder then.
bool CreateFolders(const NativeString& folder);
enum class ReadOutcome { kRead, kOpenFailed, kSizeUnknown, kTooLarge, kReadFailed };
ReadOutcome ReadWholeFile(const NativeString& path, size_t max_size,
                          std::vector<uint8_t>* contents);
enum class WriteOutcome { kWritten, kExists, kOpenFailed, kWriteFailed };
// Creates `path`, which must not exist yet (kExists: it does, and is left
// alone), and writes `contents` through to the disk. Other programs may only
// read it meanwhile.
WriteOutcome WriteNewFile(const NativeString& path, const std::vector<uint8_t>& contents);
enum class MoveOutcome { kMoved, kInUse, kFailed };
// Puts `from` in the place of `to` in one step. kInUse: another program has
// `to` open in a way that forbids it, which may pass. kFailed: it cannot be
// done, for example because `to` is read-only or a folder.
MoveOutcome MoveIntoPlace(const NativeString& from, const NativeString& to);
// Whether `path` is a read-only file or a folder: what no retry lets a new
// file replace.
bool RefusesReplacement(const NativeString& path);
void RemoveFile(const NativeString& path);
// What is directly in a folder: the name, whether it is a folder, whether it
// is a link (never followed), and when it was last written (100 ns since
// 1601 on Windows, since 1970 elsewhere).
struct FolderEntry {
  NativeString name;
  bool is_folder = false;
  bool is_link = false;
  uint64_t written = 0;
};
// The entries of `folder` (ending in a separator), "." and ".." left out;
// empty when the folder cannot be listed. The one listing of a folder.
std::vector<FolderEntry> FolderEntries(const NativeString& folder);
// The names of the files in `folder` (ending in a separator) that begin with
// `start` and end with `end`; empty when the folder cannot be listed.
std::vector<NativeString> FileNamesIn(const NativeString& folder, NativeStringView start,
                                      NativeStringView end);
// This process's id, which names its temporary files.
uint32_t CurrentProcessId();
// The working directory as a full path ending in a separator; empty when the
// system cannot tell.
NativeString WorkingFolder();
// A key equal for two paths that name the same file in the same way
// (Windows file names ignore case).
NativeString FileIdentity(const NativeString& path);

}  // namespace quillet::file_access
