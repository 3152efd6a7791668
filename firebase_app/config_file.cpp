#include "firebase_app/config_file.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "firebase_app/config_parser.h"
#include "firebase_app/logger.h"
#include "firebase_app/native_path.h"
#include "system/file_access.h"
#include "system/executable_folder.h"

namespace firebase {
namespace {

// Tried in this order, in each folder of ConfigFolders().
constexpr const char* kConfigFileNames[] = {"google-services-desktop.json", "google-services.json"};

// The working directory first (the empty prefix: names stay relative), then
// the executable's folder, where an installed program keeps its file: started
// from a shortcut, a link or at log-on, the working directory is elsewhere.
// The second is left out when both are the same folder, so no file is read
// twice.
std::vector<NativeString> ConfigFolders() {
  std::vector<NativeString> folders{NativeString()};
  const NativeString executable = quillet::ExecutableFolder();
  if (!executable.empty() &&
      quillet::file_access::FileIdentity(executable) !=
          quillet::file_access::FileIdentity(quillet::file_access::WorkingFolder())) {
    folders.push_back(executable);
  }
  return folders;
}

// Reads the whole file with a NUL after its last byte. Fails without a
// message: a missing file is the usual case.
bool ReadConfigFile(const NativeString& path, std::vector<char>* text) {
  std::vector<std::uint8_t> bytes;
  if (quillet::file_access::ReadWholeFile(path, kMaxFileSize, &bytes) !=
      quillet::file_access::ReadOutcome::kRead) {
    return false;
  }
  text->assign(bytes.begin(), bytes.end());
  text->push_back('\0');
  return true;
}

std::string ConfigFileNameList() {
  std::string list;
  for (const char* name : kConfigFileNames) {
    if (!list.empty()) list.append(", ");
    list.append(name);
  }
  return list;
}

}  // namespace

bool LoadDefaultOptions(AppOptions* options, const Logger& logger) {
  if (options == nullptr) return false;
  for (const NativeString& folder : ConfigFolders()) {
    for (const char* name : kConfigFileNames) {
      std::vector<char> text;
      if (!ReadConfigFile(folder + Utf8ToNative(name), &text)) continue;
      // Each file starts again from the caller's record, so a file that fails
      // part-way leaves none of its values behind for the next one.
      AppOptions from_file = *options;
      if (ParseConfig(text.data(), &from_file, logger)) {
        *options = std::move(from_file);
        return true;
      }
    }
  }
  logger.LogError("Unable to load Firebase app options ([%s] are missing or malformed)",
                  ConfigFileNameList().c_str());
  return false;
}

bool LoadDefaultOptions(AppOptions* options) { return LoadDefaultOptions(options, GlobalLogger()); }

bool FillMissingOptions(AppOptions* options, const Logger& logger) {
  if (options == nullptr) return false;
  if (!RequiredOptionMissing(*options)) return true;
  AppOptions from_file;
  if (LoadDefaultOptions(&from_file, logger)) {
    // Only the three required fields, and only where the caller left them empty.
    if (options->app_id.empty()) options->app_id = from_file.app_id;
    if (options->api_key.empty()) options->api_key = from_file.api_key;
    if (options->project_id.empty()) options->project_id = from_file.project_id;
  } else {
    logger.LogError("Failed to load default options when attempting to populate missing fields");
  }
  if (RequiredOptionMissing(*options)) {
    logger.LogError("App ID, API key, and Project ID must be specified in App options.");
    return false;
  }
  return true;
}

bool FillMissingOptions(AppOptions* options) { return FillMissingOptions(options, GlobalLogger()); }

}  // namespace firebase
