// Native stand-ins for the known-folder lookup and directory creation:
// the XDG data folder plays the local application data folder.
#include "system/local_app_data.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdlib>

namespace quillet {

BaseFolder LocalAppDataFolder() {
  BaseFolder folder;
  if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && *data_home) {
    folder.found = true;
    folder.path = Utf8ToNative(data_home);
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    folder.found = true;
    folder.path = Utf8ToNative(std::string(home) + "/.local/share");
  } else {
    folder.status = -ENOENT;
  }
  return folder;
}

namespace local_app_data_system {

CreateOutcome CreateOneDirectory(const NativeString& path) {
  if (::mkdir(NativeToUtf8(path).c_str(), 0777) == 0) return CreateOutcome::kCreated;
  return errno == EEXIST ? CreateOutcome::kAlreadyExists : CreateOutcome::kFailed;
}

PathKind GetPathKind(const NativeString& path) {
  struct stat info;
  if (::stat(NativeToUtf8(path).c_str(), &info) != 0) return PathKind::kUnreadable;
  return S_ISDIR(info.st_mode) ? PathKind::kDirectory : PathKind::kOther;
}

}  // namespace local_app_data_system
}  // namespace quillet
