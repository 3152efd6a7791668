// Per-user application data directories: the folder under the user's local
// application data folder where a component keeps its files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "firebase_app/native_path.h"
#include "system/local_app_data.h"

namespace firebase {

using quillet::BaseFolder;
using quillet::LocalAppDataFolder;

using BaseFolderLookup = std::function<BaseFolder()>;

// The directory `app_name` (pieces separated by "/") under the user's local
// application data folder, as UTF-8, created piece by piece when
// `should_create`. Empty on failure, with the reason in `*error`.
std::string AppDataDir(const char* app_name, bool should_create, std::string* error);
// The same under the folder that `base_folder` finds (tests use a temporary one).
std::string AppDataDir(const char* app_name, bool should_create, std::string* error,
                       const BaseFolderLookup& base_folder);

}  // namespace firebase
