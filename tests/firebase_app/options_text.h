// Test helper: an AppOptions record as one readable line, so a failed
// comparison shows every field of both records.
#pragma once

#include <string>

#include "firebase_app/app_options.h"

namespace firebase::test {

inline std::string Describe(const AppOptions& o) {
  return "package_name=\"" + o.package_name + "\" api_key=\"" + o.api_key + "\" app_id=\"" +
         o.app_id + "\" database_url=\"" + o.database_url + "\" tracking_id=\"" + o.tracking_id +
         "\" messaging_sender_id=\"" + o.messaging_sender_id + "\" storage_bucket=\"" +
         o.storage_bucket + "\" project_id=\"" + o.project_id + "\"";
}

}  // namespace firebase::test
