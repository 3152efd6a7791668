// Each option of an app as the core plugin converts it, described once: the
// component's text, the options record's position, and which of the plugin's
// three conversions carry it. The conversions read this table and nothing
// else, so a new option is one row here (CONTRIBUTING.md: "A new configuration
// option").
#pragma once

#include <cstddef>
#include <iterator>
#include <string>

#include "firebase_app/app_options.h"
#include "plugins/firebase_core/messages.h"

namespace firebase_core {

// The plugin's conversions between the options record and the component's
// options.
enum Conversion : unsigned {
  // initializeApp's request to the options of the app it creates.
  kFromRequest = 1u << 0,
  // A created app's options to the options of its description.
  kIntoDescription = 1u << 1,
  // The options the configuration file completes to optionsFromResource's reply.
  kFromResource = 1u << 2,
};

// A text of the component's options that no record position carries.
inline constexpr size_t kNoPosition = PigeonFirebaseOptions::kFieldCount;

struct OptionRow {
  std::string firebase::AppOptions::*text;
  size_t position;       // in the options record, or kNoPosition
  unsigned conversions;  // the Conversion values that carry it
};

inline constexpr unsigned kEveryConversion = kFromRequest | kIntoDescription | kFromResource;

// One row per text of the component's options. The reserved positions have
// no row: no conversion carries them, and every record this plugin builds
// leaves them absent.
inline constexpr OptionRow kOptionTable[] = {
    {&firebase::AppOptions::api_key, option_position::kApiKey, kEveryConversion},
    {&firebase::AppOptions::app_id, option_position::kAppId, kEveryConversion},
    {&firebase::AppOptions::messaging_sender_id, option_position::kMessagingSenderId,
     kEveryConversion},
    {&firebase::AppOptions::project_id, option_position::kProjectId, kEveryConversion},
    {&firebase::AppOptions::database_url, option_position::kDatabaseUrl, kEveryConversion},
    {&firebase::AppOptions::storage_bucket, option_position::kStorageBucket, kEveryConversion},
    // Kept by the app, but never in its description.
    {&firebase::AppOptions::tracking_id, option_position::kTrackingId,
     kFromRequest | kFromResource},
    // The configuration file's alone: the plugin neither sets nor reads it.
    {&firebase::AppOptions::package_name, kNoPosition, 0},
};

// Exactly one row per text: none missing, none twice.
constexpr bool EachTextHasOneRow() {
  if (std::size(kOptionTable) != std::size(firebase::kAppOptionTexts)) return false;
  for (const auto text : firebase::kAppOptionTexts) {
    size_t rows = 0;
    for (const OptionRow& row : kOptionTable) rows += row.text == text ? 1 : 0;
    if (rows != 1) return false;
  }
  return true;
}
static_assert(EachTextHasOneRow(),
              "every text of the component's options has exactly one row in kOptionTable");

// A row that a conversion carries names a position of the record, and no two
// rows name the same one.
constexpr bool RowsNameTheirOwnPositions() {
  bool taken[kNoPosition] = {};
  for (const OptionRow& row : kOptionTable) {
    if (row.position == kNoPosition) {
      if (row.conversions != 0) return false;
      continue;
    }
    if (row.position > kNoPosition || taken[row.position]) return false;
    taken[row.position] = true;
  }
  return true;
}
static_assert(RowsNameTheirOwnPositions(), "each carried row names a position of its own");

}  // namespace firebase_core
