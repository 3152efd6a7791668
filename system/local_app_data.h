// The user's local application data folder, and the directory calls made
// under it; one implementation per platform.
#pragma once

#include <cstdint>

#include "system/text_conversion.h"

namespace quillet {

// The outcome of looking up the folder.
struct BaseFolder {
  bool found = false;
  NativeString path;   // when found; may be empty
  int32_t status = 0;  // the system's status when not found
};

// The Windows known folder FOLDERID_LocalAppData; natively the XDG data folder.
BaseFolder LocalAppDataFolder();

namespace local_app_data_system {
enum class CreateOutcome { kCreated, kAlreadyExists, kFailed };
CreateOutcome CreateOneDirectory(const NativeString& path);
enum class PathKind { kUnreadable, kDirectory, kOther };
PathKind GetPathKind(const NativeString& path);
}  // namespace local_app_data_system

}  // namespace quillet
