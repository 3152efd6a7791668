#include "plugins/firebase_core/firebase_core_plugin.h"

#include <memory>
#include <vector>

#include "firebase_app/app.h"
#include "firebase_app/app_options.h"
#include "firebase_app/config_file.h"
#include "plugins/firebase_core/option_table.h"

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

// The request's options for the component: each position that the request
// carries, when present; a present but empty text is copied as empty.
firebase::AppOptions ToAppOptions(const PigeonFirebaseOptions& request) {
  firebase::AppOptions options;
  for (const OptionRow& row : kOptionTable) {
    if ((row.conversions & kFromRequest) == 0) continue;
    if (const std::string* text = request.TextAt(row.position)) options.*row.text = CText(*text);
  }
  return options;
}

// The record of the component's options for `conversion`: a required
// position always, an optional one only when its text is not empty. Every
// other position is absent.
PigeonFirebaseOptions ToRecord(const firebase::AppOptions& options, Conversion conversion) {
  PigeonFirebaseOptions record;
  for (const OptionRow& row : kOptionTable) {
    if ((row.conversions & conversion) == 0) continue;
    const std::string& text = options.*row.text;
    if (row.position < option_position::kFirstOptional || !text.empty()) {
      record.SetTextAt(row.position, text);
    }
  }
  return record;
}

PigeonInitializeResponse Describe(const firebase::App& app) {
  PigeonInitializeResponse response;
  response.set_name(app.name());
  response.set_options(ToRecord(app.options(), kIntoDescription));
  return response;
}

}  // namespace

void FirebaseCorePlugin::initializeApp(const std::string& app_name,
                                       const PigeonFirebaseOptions& initialize_app_request,
                                       ResultCallback<PigeonInitializeResponse> result) {
  const std::shared_ptr<firebase::App> app =
      registry_.CreateApp(ToAppOptions(initialize_app_request), app_name.c_str());
  if (!app) {
    result(FlutterError(kAppOptionsIncomplete, kErrorMessage));
    return;
  }
  result(Describe(*app));
}

void FirebaseCorePlugin::initializeCore(ResultCallback<flutter::EncodableList> result) {
  flutter::EncodableList descriptions;
  for (const std::shared_ptr<firebase::App>& app : registry_.ListApps()) {
    descriptions.emplace_back(flutter::CustomEncodableValue(Describe(*app)));
  }
  result(std::move(descriptions));
}

void FirebaseCorePlugin::optionsFromResource(ResultCallback<PigeonFirebaseOptions> result) {
  firebase::AppOptions loaded;
  if (!firebase::LoadDefaultOptions(&loaded, registry_.logger())) {
    result(FlutterError(kNoDefaultOptions, kErrorMessage));
    return;
  }
  result(ToRecord(loaded, kFromResource));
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
  registry_.DeleteApp(app_name.c_str());
  result(std::nullopt);
}

}  // namespace firebase_core
