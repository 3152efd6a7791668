// The configuration parser with its schema as a parameter, so that a test can
// hand it a broken one; ParseConfig passes the embedded schema.
#pragma once

#include "app_options.h"

namespace firebase {

bool ParseConfigWithSchema(const char* schema_text, const char* json_text, AppOptions* options);

}  // namespace firebase
