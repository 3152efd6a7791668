// Completes app options from the optional Firebase configuration file
// ("google-services-desktop.json", then "google-services.json", in the
// working directory, then in the executable's folder), in the Firebase
// console's Android format.
#pragma once

#include "firebase_app/app_options.h"
#include "firebase_app/logger.h"

namespace firebase {

// Both log through `logger`, or, in their first form, through GlobalLogger().

// Fills an empty app_id, api_key or project_id, and only those, from the
// first usable configuration file. True when all three are set afterwards;
// touches no file when they already are.
bool FillMissingOptions(AppOptions* options);
bool FillMissingOptions(AppOptions* options, const Logger& logger);

// Fills `options` from the first configuration file that can be read and
// parsed. A file that fails leaves `options` as it was.
bool LoadDefaultOptions(AppOptions* options);
bool LoadDefaultOptions(AppOptions* options, const Logger& logger);

}  // namespace firebase
