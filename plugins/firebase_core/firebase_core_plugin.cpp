#include "firebase_core/firebase_core_plugin.h"

#include <memory>
#include <vector>

#include "app.h"
#include "app_options.h"
#include "config_file.h"

namespace firebase_core {
namespace {

// Error texts of the operations that can fail in the component.
constexpr char kAppOptionsIncomplete[] =
    "App ID, API key, and Project ID must be specified in App options.";
constexpr char kNoDefaultOptions[] = "Failed to load default options";
// The message element of every error reply.
constexpr char kErrorMessage[] = "Error";

// Texts reach the component as C strings, so a text ends at its first NUL.
std::string CText(const std::string& text) { return std::string(text.c_str()); }

firebase::AppOptions ToAppOptions(const PigeonFirebaseOptions& request) {
  firebase::AppOptions options;
  options.api_key = CText(request.api_key());
  options.app_id = CText(request.app_id());
  options.messaging_sender_id = CText(request.messaging_sender_id());
  options.project_id = CText(request.project_id());
  if (request.database_url()) options.database_url = CText(*request.database_url());
  if (request.tracking_id()) options.tracking_id = CText(*request.tracking_id());
  if (request.storage_bucket()) options.storage_bucket = CText(*request.storage_bucket());
  return options;
}

std::optional<std::string> UnlessEmpty(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// The four required positions from the component's options.
PigeonFirebaseOptions RequiredOptions(const firebase::AppOptions& options) {
  PigeonFirebaseOptions record;
  record.set_api_key(options.api_key);
  record.set_app_id(options.app_id);
  record.set_messaging_sender_id(options.messaging_sender_id);
  record.set_project_id(options.project_id);
  return record;
}

// The description of an app: positions 5 and 6 only when set, and never
// position 8, whatever the app holds.
PigeonInitializeResponse Describe(const firebase::App& app) {
  PigeonFirebaseOptions options = RequiredOptions(app.options());
  options.set_database_url(UnlessEmpty(app.options().database_url));
  options.set_storage_bucket(UnlessEmpty(app.options().storage_bucket));
  PigeonInitializeResponse response;
  response.set_name(app.name());
  response.set_options(std::move(options));
  return response;
}

}  // namespace

void FirebaseCorePlugin::initializeApp(const std::string& app_name,
                                       const PigeonFirebaseOptions& initialize_app_request,
                                       ResultCallback<PigeonInitializeResponse> result) {
  const std::shared_ptr<firebase::App> app =
      firebase::CreateApp(ToAppOptions(initialize_app_request), app_name.c_str());
  if (!app) {
    result(FlutterError(kAppOptionsIncomplete, kErrorMessage));
    return;
  }
  result(Describe(*app));
}

void FirebaseCorePlugin::initializeCore(ResultCallback<flutter::EncodableList> result) {
  flutter::EncodableList descriptions;
  for (const std::shared_ptr<firebase::App>& app : firebase::ListApps()) {
    descriptions.emplace_back(flutter::CustomEncodableValue(Describe(*app)));
  }
  result(std::move(descriptions));
}

void FirebaseCorePlugin::optionsFromResource(ResultCallback<PigeonFirebaseOptions> result) {
  firebase::AppOptions loaded;
  if (!firebase::LoadDefaultOptions(&loaded)) {
    result(FlutterError(kNoDefaultOptions, kErrorMessage));
    return;
  }
  PigeonFirebaseOptions options = RequiredOptions(loaded);
  options.set_database_url(UnlessEmpty(loaded.database_url));
  options.set_storage_bucket(UnlessEmpty(loaded.storage_bucket));
  options.set_tracking_id(UnlessEmpty(loaded.tracking_id));
  result(std::move(options));
}

// The flags are stored nowhere: the component has no use for them.
void FirebaseCorePlugin::setAutomaticDataCollectionEnabled(const std::string&, bool,
                                                           VoidResultCallback result) {
  result(std::nullopt);
}

void FirebaseCorePlugin::setAutomaticResourceManagementEnabled(const std::string&, bool,
                                                               VoidResultCallback result) {
  result(std::nullopt);
}

void FirebaseCorePlugin::Delete(const std::string& app_name, VoidResultCallback result) {
  // Success whether or not an app of that name existed.
  firebase::DeleteApp(app_name.c_str());
  result(std::nullopt);
}

}  // namespace firebase_core
