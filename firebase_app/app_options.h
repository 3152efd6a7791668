// The options of a Firebase app: texts, where an empty text means the option
// is not set. app_id, api_key and project_id are required.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>

namespace firebase {

struct AppOptions {
  std::string package_name;
  std::string api_key;
  std::string app_id;
  std::string database_url;
  std::string tracking_id;
  std::string messaging_sender_id;
  std::string storage_bucket;
  std::string project_id;
};

// Every text of AppOptions, for code that goes over all of them: a new
// option is added here too, or this does not compile.
inline constexpr std::string AppOptions::*kAppOptionTexts[] = {
    &AppOptions::package_name,   &AppOptions::api_key,     &AppOptions::app_id,
    &AppOptions::database_url,   &AppOptions::tracking_id, &AppOptions::messaging_sender_id,
    &AppOptions::storage_bucket, &AppOptions::project_id,
};
// As many entries as texts, none twice: so every text is listed once.
constexpr bool AppOptionTextsDiffer() {
  for (size_t i = 0; i < std::size(kAppOptionTexts); ++i) {
    for (size_t j = i + 1; j < std::size(kAppOptionTexts); ++j) {
      if (kAppOptionTexts[i] == kAppOptionTexts[j]) return false;
    }
  }
  return true;
}
static_assert(sizeof(AppOptions) == std::size(kAppOptionTexts) * sizeof(std::string) &&
                  AppOptionTextsDiffer(),
              "every text of AppOptions is listed in kAppOptionTexts, once");

// True when app_id, api_key or project_id is not set.
inline bool RequiredOptionMissing(const AppOptions& options) {
  return options.app_id.empty() || options.api_key.empty() || options.project_id.empty();
}

}  // namespace firebase
