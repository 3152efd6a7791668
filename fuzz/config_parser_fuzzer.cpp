// ParseConfig on arbitrary text. Contracts:
//  - it succeeds exactly when it logs no error;
//  - a field it leaves alone keeps whatever the record held: parsing into a
//    record filled with markers changes exactly the fields that parsing
//    into an empty record set, to the same values, and the result is the same;
//  - what it read survives a round: the parsed options written back as a
//    configuration text parse to the same options.
#include <cstddef>
#include <cstdint>
#include <string>

#include "firebase_app/app_options.h"
#include "firebase_app/config_parser.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_log_sink.h"

namespace {

using firebase::AppOptions;

quillet_fuzz::FuzzLogSink& Sink() {
  static quillet_fuzz::FuzzLogSink* const sink = new quillet_fuzz::FuzzLogSink();
  return *sink;
}

// The eight fields with their names, for comparisons and reports.
struct Field {
  const char* name;
  std::string AppOptions::*member;
};
constexpr Field kFields[] = {
    {"package_name", &AppOptions::package_name},
    {"api_key", &AppOptions::api_key},
    {"app_id", &AppOptions::app_id},
    {"database_url", &AppOptions::database_url},
    {"tracking_id", &AppOptions::tracking_id},
    {"messaging_sender_id", &AppOptions::messaging_sender_id},
    {"storage_bucket", &AppOptions::storage_bucket},
    {"project_id", &AppOptions::project_id},
};

std::string DescribeOptions(const AppOptions& options) {
  std::string text;
  for (const Field& field : kFields) {
    text += std::string(field.name) + "=" + quillet_fuzz::Hex(options.*field.member, 48) + " ";
  }
  return text;
}

bool SameOptions(const AppOptions& a, const AppOptions& b) {
  for (const Field& field : kFields) {
    if (a.*field.member != b.*field.member) return false;
  }
  return true;
}

// A JSON string literal holding `bytes` exactly; the parser reads \xNN.
std::string Quoted(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\') {
      text += "\\x";
      text += kDigits[byte >> 4];
      text += kDigits[byte & 0xf];
    } else {
      text += c;
    }
  }
  return text + "\"";
}

// A configuration text that sets every field of `options`.
std::string ConfigText(const AppOptions& o) {
  return "{\"project_info\":{\"project_number\":" + Quoted(o.messaging_sender_id) +
         ",\"firebase_url\":" + Quoted(o.database_url) + ",\"project_id\":" + Quoted(o.project_id) +
         ",\"storage_bucket\":" + Quoted(o.storage_bucket) +
         "},\"client\":[{\"client_info\":{\"mobilesdk_app_id\":" + Quoted(o.app_id) +
         ",\"android_client_info\":{\"package_name\":" + Quoted(o.package_name) +
         "}},\"api_key\":[{\"current_key\":" + Quoted(o.api_key) +
         "}],\"services\":{\"analytics_service\":{\"analytics_property\":{\"tracking_id\":" +
         Quoted(o.tracking_id) + "}}}}]}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The parser takes a NUL-terminated text: whatever follows a NUL is unseen.
  const std::string text(reinterpret_cast<const char*>(data), size);

  Sink().Clear();
  AppOptions fresh;
  const bool parsed = firebase::ParseConfig(text.c_str(), &fresh, Sink().logger());
  FUZZ_CHECK(parsed == (Sink().count(firebase::kLogLevelError) == 0),
             std::string("result ") + (parsed ? "true" : "false") + " with " +
                 std::to_string(Sink().count(firebase::kLogLevelError)) + " error lines:\n" +
                 Sink().Recent());

  AppOptions marked;
  for (const Field& field : kFields) marked.*field.member = std::string("\x01marker-") + field.name;
  const AppOptions before = marked;
  FUZZ_CHECK(firebase::ParseConfig(text.c_str(), &marked, Sink().logger()) == parsed,
             "result depends on the record");
  for (const Field& field : kFields) {
    const std::string& value = marked.*field.member;
    const bool kept = value == before.*field.member;
    // A kept field was absent from the text, unless the text set the marker itself.
    FUZZ_CHECK(kept ? (fresh.*field.member).empty() || fresh.*field.member == value
                    : value == fresh.*field.member,
               std::string(field.name) + ": over markers " + quillet_fuzz::Hex(value, 64) +
                   ", over an empty record " + quillet_fuzz::Hex(fresh.*field.member, 64));
  }

  if (!parsed) return 0;
  const std::string written = ConfigText(fresh);
  AppOptions reread;
  FUZZ_CHECK(firebase::ParseConfig(written.c_str(), &reread, Sink().logger()),
             "written back as " + written + "\n  it does not parse:\n" + Sink().Recent());
  FUZZ_CHECK(SameOptions(reread, fresh),
             "parsed " + DescribeOptions(fresh) + "\n  after a round " + DescribeOptions(reread));
  return 0;
}
