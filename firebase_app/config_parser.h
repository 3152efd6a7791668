// The configuration file's parser: its text, in the Firebase console's
// Android format, read against the schema google_services.fbs.
#pragma once

#include "firebase_app/app_options.h"
#include "firebase_app/logger.h"

namespace firebase {

// Fills `options` from a configuration text; fields absent from the text keep
// their values. False when the text does not parse or lacks project_info or a
// usable client entry (fields already assigned then stay assigned). Logs
// through `logger`; the first form through GlobalLogger().
bool ParseConfig(const char* json_text, AppOptions* options);
bool ParseConfig(const char* json_text, AppOptions* options, const Logger& logger);

// The same with the schema as a parameter, so that a test can hand it a
// broken one; ParseConfig passes the embedded schema.
bool ParseConfigWithSchema(const char* schema_text, const char* json_text, AppOptions* options,
                           const Logger& logger);

}  // namespace firebase
