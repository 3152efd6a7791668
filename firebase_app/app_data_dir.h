// Per-user application data directories: the folder under the user's local
// application data folder where a component keeps its files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "native_path.h"

namespace firebase {

// The outcome of looking up the base folder.
struct BaseFolder {
  bool found = false;
  NativeString path;   // when found; may be empty
  int32_t status = 0;  // the system's status when not found
};

// The user's local application data folder (the Windows known folder
// FOLDERID_LocalAppData).
BaseFolder LocalAppDataFolder();

using BaseFolderLookup = std::function<BaseFolder()>;

// The directory `app_name` (pieces separated by "/") under the user's local
// application data folder, as UTF-8, created piece by piece when
// `should_create`. Empty on failure, with the reason in `*error`.
std::string AppDataDir(const char* app_name, bool should_create, std::string* error);
// The same under the folder that `base_folder` finds (tests use a temporary one).
std::string AppDataDir(const char* app_name, bool should_create, std::string* error,
                       const BaseFolderLookup& base_folder);

// Creates one directory; an existing directory counts as created. On failure
// `*error` gets "Could not create directory <path>", with ": non-directory
// already exists" when something else is in the way.
bool CreateDirectoryIfMissing(const NativeString& path, std::string* error);

// The system calls behind the functions above, one implementation per platform.
namespace app_data_dir_system {
enum class CreateOutcome { kCreated, kAlreadyExists, kFailed };
CreateOutcome CreateOneDirectory(const NativeString& path);
enum class PathKind { kUnreadable, kDirectory, kOther };
PathKind GetPathKind(const NativeString& path);
}  // namespace app_data_dir_system

}  // namespace firebase
