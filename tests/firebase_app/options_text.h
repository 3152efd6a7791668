// Test helper: an AppOptions record as one readable line, so a failed
// comparison shows every field of both records.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>

#include "firebase_app/app_options.h"

namespace firebase::test {

// The name of each text of kAppOptionTexts, in its order: the build stops
// until a new option has its name here, so no description leaves one out.
inline constexpr const char* kOptionNames[] = {
    "package_name",        "api_key",        "app_id",     "database_url", "tracking_id",
    "messaging_sender_id", "storage_bucket", "project_id",
};
static_assert(std::size(kOptionNames) == std::size(kAppOptionTexts),
              "every text of kAppOptionTexts has its name in kOptionNames");

inline std::string Describe(const AppOptions& o) {
  std::string line;
  for (size_t i = 0; i < std::size(kAppOptionTexts); ++i) {
    if (i > 0) line += ' ';
    line += std::string(kOptionNames[i]) + "=\"" + o.*kAppOptionTexts[i] + "\"";
  }
  return line;
}

}  // namespace firebase::test
