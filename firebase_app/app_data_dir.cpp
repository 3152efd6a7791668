/*
 * Turns a name such as "a/b" into a path under the user's local data folder. The name is checked
 * first, then the base folder is looked up, and then the path grows piece by piece, each piece
 * being created on the way if asked. Failures are described in the caller's error text, and the
 * finished path is converted to UTF-8.
 */
#include "firebase_app/app_data_dir.h"

#include <cstring>
#include <utility>

namespace firebase {
namespace {

// Creates one directory; an existing directory counts as created. On failure
// `*error` gets "Could not create directory <path>", with ": non-directory
// already exists" when something else is in the way: AppDataDir's reason.
bool CreateDirectoryIfMissing(const NativeString& path, std::string* error) {
  using namespace quillet::local_app_data_system;
  switch (CreateOneDirectory(path)) {
    case CreateOutcome::kCreated:
      return true;
    case CreateOutcome::kAlreadyExists:
      // Something already has this name, but it may be a file, so its kind decides whether that is
      // a success.
      switch (GetPathKind(path)) {
        case PathKind::kDirectory:
          return true;
        case PathKind::kOther:
          *error =
              "Could not create directory " + NativeToUtf8(path) + ": non-directory already exists";
          return false;
        // What is there cannot be told, so the general message below is used.
        case PathKind::kUnreadable:
          break;
      }
      break;
    case CreateOutcome::kFailed:
      break;
  }
  *error = "Could not create directory " + NativeToUtf8(path);
  return false;
}

}  // namespace

std::string AppDataDir(const char* app_name, bool should_create, std::string* error) {
  return AppDataDir(app_name, should_create, error, LocalAppDataFolder);
}

std::string AppDataDir(const char* app_name, bool should_create, std::string* error,
                       const BaseFolderLookup& base_folder) {
  if (app_name == nullptr || *app_name == '\0') {
    *error = "AppDataDir failed: no app_name provided";
    return {};
  }
  // Only "/" splits the name, so a backslash would stay inside a piece.
  if (std::strchr(app_name, '\\') != nullptr) {
    *error = "AppDataDir failed: app_name should not contain backward slashes";
    return {};
  }
  const BaseFolder base = base_folder();
  if (!base.found) {
    *error = "Failed to find the local application data directory (error code: " +
             std::to_string(base.status) + ")";
    return {};
  }
  if (base.path.empty()) return {};

  NativeString path = base.path;
  const std::string_view name(app_name);
  size_t start = 0;
  while (true) {
    const size_t end = name.find('/', start);
    // For "a/bc" the first piece is "a", with the slash at 1; the next starts at 2 and, with no
    // slash left, runs to the end.
    const std::string_view piece =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    path += NativeChar('/');
    path += Utf8ToNative(piece);
    // Parents come before children because each call creates a single level.
    if (should_create && !CreateDirectoryIfMissing(path, error)) return {};
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  quillet::ConvertedText<std::string> utf8 =
      quillet::ConvertNativeToUtf8(path, quillet::InvalidText::kReplace);
  // A conversion error is passed on, yet the converted text is still returned.
  if (!utf8.error.empty()) *error = std::move(utf8.error);
  return std::move(utf8.text);
}

}  // namespace firebase
