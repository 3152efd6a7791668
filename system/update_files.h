// The files and processes of an update on Windows: the installer written as
// it streams into a folder of its own under %LOCALAPPDATA%\Quillet\updates,
// the removal of old folders, and the start of the install helper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "system/text_conversion.h"

namespace quillet {

// A new file that only this process writes; removed again unless Keep() is
// called before it goes.
class NewFile {
 public:
  NewFile();
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Creates `path`, which must not exist.
  bool Create(const NativeString& path);
  bool Write(const uint8_t* bytes, size_t size);
  // Written through to the disk and closed; the file stays.
  bool Keep();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Removes `folder` with everything in it; what is in use stays. A link (to
// a folder or a file) is removed itself, never followed.
void RemoveFolderTree(const NativeString& folder);
// Removes every folder in `updates` (the updater's folder) but `keep`, with
// what is in it. When `updates` is itself a link (a junction or a symbolic
// link), its target is none of Quillet's: the link alone is removed. False
// when it is still a link afterwards (Wine cannot remove one made on the
// Unix side): nothing may be written under it then.
bool ClearUpdateFolders(const NativeString& updates, const NativeString& keep);
bool CopyOneFile(const NativeString& from, const NativeString& to);

// Starts `program` with `arguments` (already quoted), detached: no handle of
// this process is inherited and nothing waits for it. False when it could
// not start.
bool StartDetached(const NativeString& program, const NativeString& arguments);

// This process's id and creation time (100 ns since 1601), which name it for
// the helper even after the id is reused.
uint32_t ThisProcessId();
uint64_t ThisProcessCreationTime();

}  // namespace quillet
