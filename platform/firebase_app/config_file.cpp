#include "config_file.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "config_file_read.h"
#include "logger.h"

namespace firebase {
namespace {

// Tried in this order, relative to the working directory.
constexpr const char* kConfigFileNames[] = {"google-services-desktop.json", "google-services.json"};
// Larger files are refused unread.
constexpr std::uint64_t kMaxConfigFileSize = 512000;

// Reads the whole file with a NUL after its last byte. Fails without a
// message: a missing file is the usual case.
bool ReadConfigFile(const char* name, std::vector<char>* text) {
  UniqueFile file = OpenForSharedReading(name);
  if (!file) return false;
  std::uint64_t size = 0;
  if (!SeekToEndForSize(file.get(), &size) || size > kMaxConfigFileSize) return false;
  if (std::fseek(file.get(), 0, SEEK_SET) != 0) return false;
  text->assign(static_cast<std::size_t>(size) + 1, '\0');
  return std::fread(text->data(), 1, static_cast<std::size_t>(size), file.get()) == size;
}

std::string ConfigFileNameList() {
  std::string list;
  for (const char* name : kConfigFileNames) {
    if (!list.empty()) list.append(", ");
    list.append(name);
  }
  return list;
}

bool RequiredOptionMissing(const AppOptions& options) {
  return options.app_id.empty() || options.api_key.empty() || options.project_id.empty();
}

}  // namespace

bool LoadDefaultOptions(AppOptions* options) {
  if (options == nullptr) return false;
  for (const char* name : kConfigFileNames) {
    std::vector<char> text;
    if (!ReadConfigFile(name, &text)) continue;
    // Each file starts again from the caller's record, so a file that fails
    // part-way leaves none of its values behind for the next one.
    AppOptions from_file = *options;
    if (ParseConfig(text.data(), &from_file)) {
      *options = std::move(from_file);
      return true;
    }
  }
  GlobalLogger().LogError("Unable to load Firebase app options ([%s] are missing or malformed)",
                          ConfigFileNameList().c_str());
  return false;
}

bool FillMissingOptions(AppOptions* options) {
  if (options == nullptr) return false;
  if (!RequiredOptionMissing(*options)) return true;
  AppOptions from_file;
  if (LoadDefaultOptions(&from_file)) {
    // Only the three required fields, and only where the caller left them empty.
    if (options->app_id.empty()) options->app_id = from_file.app_id;
    if (options->api_key.empty()) options->api_key = from_file.api_key;
    if (options->project_id.empty()) options->project_id = from_file.project_id;
  } else {
    GlobalLogger().LogError(
        "Failed to load default options when attempting to populate missing fields");
  }
  if (RequiredOptionMissing(*options)) {
    GlobalLogger().LogError("App ID, API key, and Project ID must be specified in App options.");
    return false;
  }
  return true;
}

}  // namespace firebase
