/*
 * Turns configuration JSON into app options in two passes of one FlatBuffers parser: the schema
 * teaches it the types, then the JSON is built into a binary buffer. That buffer is verified
 * before the generated accessors read it, and each string found is copied into the caller's
 * options, since the buffer dies with the parser. A failure up to and including the verification
 * leaves the options untouched; a missing section found later is reported while the values already
 * copied stay.
 */
#include "firebase_app/config_parser.h"

#include <cstddef>
#include <cstdint>

#include "firebase_app/flatbuffer_check.h"
#include "firebase_app/logger.h"
#include "flatbuffers/idl.h"
#include "google_services_generated.h"
#include "google_services_schema.h"

namespace firebase {
namespace {

// A null value means the text lacks the field, so the old value stays; a field present but empty
// does overwrite it with an empty string. Passing the size keeps a value with an embedded NUL
// whole.
void AssignIfPresent(const flatbuffers::String* value, std::string* field) {
  if (value != nullptr) field->assign(value->c_str(), value->size());
}

// The first entry that names an Android package. The entries of a table
// vector are never null: each is an offset from its own place.
const fbs::Client* ChooseClient(
    const flatbuffers::Vector<flatbuffers::Offset<fbs::Client>>* clients) {
  if (clients == nullptr) return nullptr;
  for (const fbs::Client* client : *clients) {
    const fbs::ClientInfo* info = client->client_info();
    // Each level is optional in the file, so the checks run from the outside in and stop at the
    // first gap. With three entries, one without client_info, then packages "a" and "b", the
    // second is chosen and the third is never looked at.
    if (info != nullptr && info->android_client_info() != nullptr &&
        info->android_client_info()->package_name() != nullptr) {
      return client;
    }
  }
  return nullptr;
}

// The client must come from ChooseClient: client_info and android_client_info are dereferenced
// here without a check.
void AssignClient(const fbs::Client& client, AppOptions* options) {
  const fbs::ClientInfo& info = *client.client_info();
  AssignIfPresent(info.android_client_info()->package_name(), &options->package_name);
  if (const auto* api_keys = client.api_key()) {
    for (const fbs::ApiKey* api_key : *api_keys) {
      // The first entry that has a current_key wins, and entries without one are passed over. An
      // empty key still counts as present: it is assigned and ends the search.
      if (api_key->current_key() != nullptr) {
        AssignIfPresent(api_key->current_key(), &options->api_key);
        break;
      }
    }
  }
  AssignIfPresent(info.mobilesdk_app_id(), &options->app_id);
  // Analytics is optional at every level; a gap anywhere makes the pointers after it null and
  // leaves tracking_id alone without failing the parse.
  const fbs::Services* services = client.services();
  const fbs::AnalyticsService* analytics =
      services != nullptr ? services->analytics_service() : nullptr;
  const fbs::AnalyticsProperty* property =
      analytics != nullptr ? analytics->analytics_property() : nullptr;
  if (property != nullptr) AssignIfPresent(property->tracking_id(), &options->tracking_id);
}

void WarnIfNotSet(const Logger& logger, const std::string& value, const char* label) {
  // Absent and present-but-empty look the same here, and both are warned about.
  if (value.empty()) logger.LogWarning("%s not set in the Firebase config.", label);
}

}  // namespace

bool ParseConfigWithSchema(const char* schema_text, const char* json_text, AppOptions* options,
                           const Logger& logger) {
  if (options == nullptr) return false;
  flatbuffers::IDLOptions idl_options;
  // Without this the parser would reject the whole text at the first field the schema does not
  // declare.
  idl_options.skip_unexpected_fields_in_json = true;
  flatbuffers::Parser parser(idl_options);
  // Must come before the JSON and on the same parser, which keeps the types and the root type from
  // this pass.
  if (!parser.Parse(schema_text)) {
    logger.LogError("parse_schema_ok");
    logger.LogAssert("Failed to load Firebase resource schema: %s.", parser.error_.c_str());
    return false;
  }
  // A null text is taken as empty: it parses, builds nothing and is refused by the buffer check
  // instead.
  if (!parser.Parse(json_text != nullptr ? json_text : "")) {
    logger.LogError(
        "Failed to parse Firebase config: %s. Check the config string passed to "
        "App::CreateFromJsonConfig()",
        parser.error_.c_str());
    return false;
  }
  // A text without a value (nothing, or declarations only) leaves the builder
  // empty and unfinished, and FlatBuffers forbids asking such a builder for
  // its buffer (a debug build stops there); the check below refuses it.
  const flatbuffers::FlatBufferBuilder& builder = parser.builder_;
  const std::uint8_t* buffer = builder.GetSize() != 0 ? builder.GetCurrentBufferPointer() : nullptr;
  if (!BufferHolds<fbs::GoogleServices>(buffer, builder.GetSize())) {
    logger.LogError(
        "Failed to parse Firebase config: integrity check failed. Check the config string "
        "passed to App::CreateFromJsonConfig()");
    return false;
  }

  // Points into the parser's builder, so it is valid only while the parser lives and parses
  // nothing more.
  const fbs::GoogleServices& config = *fbs::GetGoogleServices(buffer);
  bool parsed = true;
  if (const fbs::ProjectInfo* project_info = config.project_info()) {
    AssignIfPresent(project_info->project_number(), &options->messaging_sender_id);
    AssignIfPresent(project_info->firebase_url(), &options->database_url);
    AssignIfPresent(project_info->project_id(), &options->project_id);
    AssignIfPresent(project_info->storage_bucket(), &options->storage_bucket);
    // The project fields are assigned by now, so a text without a usable client returns false with
    // project_id already replaced but api_key and app_id as they were.
    if (const fbs::Client* client = ChooseClient(config.client())) {
      AssignClient(*client, options);
    } else {
      logger.LogError(
          "'client' data (oauth client ID, API key etc.) not found in Firebase config.");
      parsed = false;
    }
  } else {
    logger.LogError("'project_info' not found in Firebase config.");
    parsed = false;
  }

  // Reported whether or not the parse failed, from the record as it now stands.
  WarnIfNotSet(logger, options->database_url, "Database URL");
  // A value the caller had set beforehand silences the warning even when the text lacks the field.
  WarnIfNotSet(logger, options->storage_bucket, "Storage bucket");
  WarnIfNotSet(logger, options->project_id, "Project ID");
  WarnIfNotSet(logger, options->api_key, "API key");
  WarnIfNotSet(logger, options->app_id, "App ID");
  return parsed;
}

bool ParseConfig(const char* json_text, AppOptions* options, const Logger& logger) {
  return ParseConfigWithSchema(kGoogleServicesSchema, json_text, options, logger);
}

bool ParseConfig(const char* json_text, AppOptions* options) {
  return ParseConfig(json_text, options, GlobalLogger());
}

}  // namespace firebase
