// The options of a Firebase app: texts, where an empty text means the option
// is not set. app_id, api_key and project_id are required.
#pragma once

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

// True when app_id, api_key or project_id is not set.
inline bool RequiredOptionMissing(const AppOptions& options) {
  return options.app_id.empty() || options.api_key.empty() || options.project_id.empty();
}

}  // namespace firebase
