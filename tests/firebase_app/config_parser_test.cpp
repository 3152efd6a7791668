// Reading a configuration text into app options: field mapping, entry
// selection, failures and the warnings that follow every parse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "firebase_app/app_options.h"
#include "firebase_app/config_parser.h"
#include "tests/firebase_app/log_capture.h"
#include "tests/firebase_app/options_text.h"

namespace firebase {
namespace {

using test::Describe;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Matcher;
using ::testing::Not;
using ::testing::StartsWith;

// Stands for the parse-failure line, whose middle is the library's own text.
constexpr char kParseFailed[] = "<parse failed>";
// Feeds configuration texts to ParseConfig and checks its return value, the record afterwards and
// the exact log lines. ParseCases lists the inputs with their expected outcome, and the Cases test
// runs them, using LineMatchers to allow for the library's own wording. There are three outcomes
// to keep apart: a text that does not parse logs one error and leaves the record alone, a text
// without project_info or a usable client returns false but still gets the warnings, and a
// successful parse returns true with a warning for each checked value that is empty.
constexpr char kClientMissing[] =
    "ERROR: 'client' data (oauth client ID, API key etc.) not found in Firebase config.";
// Takes precedence over the missing client: an empty object lacks both, yet logs this error alone,
// followed by the five warnings.
constexpr char kProjectInfoMissing[] = "ERROR: 'project_info' not found in Firebase config.";
// The warnings are logged in the order of these five constants. They look at the record after the
// parse, not at the text, so a value that the caller had already set suppresses its warning.
constexpr char kNoDatabaseUrl[] = "WARNING: Database URL not set in the Firebase config.";
constexpr char kNoStorageBucket[] = "WARNING: Storage bucket not set in the Firebase config.";
constexpr char kNoProjectId[] = "WARNING: Project ID not set in the Firebase config.";
constexpr char kNoApiKey[] = "WARNING: API key not set in the Firebase config.";
constexpr char kNoAppId[] = "WARNING: App ID not set in the Firebase config.";

std::vector<Matcher<std::string>> LineMatchers(const std::vector<std::string>& lines) {
  std::vector<Matcher<std::string>> matchers;
  for (const std::string& line : lines) {
    if (line == kParseFailed) {
      // Start and end are fixed while the middle varies. The exclusion is needed because the
      // integrity check's message has the same start and end; without it, a case expecting a
      // syntax error would accept that other failure.
      matchers.push_back(
          AllOf(StartsWith("ERROR: Failed to parse Firebase config: "),
                EndsWith(". Check the config string passed to App::CreateFromJsonConfig()"),
                Not(HasSubstr("integrity check failed"))));
    } else {
      // A plain string becomes a matcher for equality, so these lines must agree in full.
      matchers.push_back(line);
    }
  }
  return matchers;
}

// A file as the Firebase console writes it for an Android app.
constexpr char kConsoleFile[] = R"json({
  "project_info": {
    "project_number": "123456789012",
    "firebase_url": "https://quillet-demo-default-rtdb.firebaseio.com",
    "project_id": "quillet-demo",
    "storage_bucket": "quillet-demo.appspot.com"
  },
  "client": [
    {
      "client_info": {
        "mobilesdk_app_id": "1:123456789012:android:0a1b2c3d4e5f6789",
        "android_client_info": {
          "package_name": "zz.quillet"
        }
      },
      "oauth_client": [
        {
          "client_id": "123456789012-abcdefg.apps.googleusercontent.com",
          "client_type": 1,
          "android_info": {
            "package_name": "zz.quillet",
            "certificate_hash": "0123456789abcdef0123456789abcdef01234567"
          }
        },
        {
          "client_id": "123456789012-hijklmn.apps.googleusercontent.com",
          "client_type": 3
        }
      ],
      "api_key": [
        {
          "current_key": "AIzaSyA-demo-key-0123456789"
        }
      ],
      "services": {
        "analytics_service": {
          "status": 2,
          "analytics_property": {
            "tracking_id": "UA-12345678-1"
          }
        },
        "appinvite_service": {
          "status": 2,
          "other_platform_oauth_client": [
            {
              "client_id": "123456789012-hijklmn.apps.googleusercontent.com",
              "client_type": 3
            }
          ]
        },
        "ads_service": {
          "status": 2
        }
      }
    }
  ],
  "configuration_version": "1"
})json";

AppOptions ConsoleFileOptions() {
  // These values repeat those in kConsoleFile and must be changed together with them. The file's
  // OAuth clients, certificate hash and service states have no field in this record.
  AppOptions o;
  o.package_name = "zz.quillet";
  o.api_key = "AIzaSyA-demo-key-0123456789";
  o.app_id = "1:123456789012:android:0a1b2c3d4e5f6789";
  o.database_url = "https://quillet-demo-default-rtdb.firebaseio.com";
  // This value lies deepest in the file: services, then analytics_service, then
  // analytics_property.
  o.tracking_id = "UA-12345678-1";
  o.messaging_sender_id = "123456789012";
  o.storage_bucket = "quillet-demo.appspot.com";
  o.project_id = "quillet-demo";
  return o;
}

// `field` is a pointer to member, so one helper can replace any text option: With(minimal,
// &AppOptions::api_key, "") is `minimal` with an empty key. The record is taken by value, so the
// one passed in stays as it was.
AppOptions With(AppOptions o, std::string AppOptions::*field, std::string value) {
  o.*field = std::move(value);
  return o;
}

AppOptions CallerOptions() {
  // Each option gets its own text, and none of these texts occurs in a configuration used here. A
  // field that the parser overwrote, cleared or mixed up with another is therefore visible.
  AppOptions o;
  o.package_name = "caller.package";
  o.api_key = "caller-key";
  o.app_id = "caller-app";
  o.database_url = "caller-url";
  o.tracking_id = "caller-tracking";
  o.messaging_sender_id = "caller-sender";
  o.storage_bucket = "caller-bucket";
  o.project_id = "caller-project";
  return o;
}

// `before` goes in and `after` is expected back, and neither follows from `parsed`: a parse that
// fails for want of a client has still written the project values, and one that succeeds can leave
// caller values in place.
struct ParseCase {
  const char* name;
  std::string json;
  AppOptions before;
  bool parsed;
  AppOptions after;
  std::vector<std::string> lines;
};

std::vector<ParseCase> ParseCases() {
  const AppOptions empty;
  const AppOptions console = ConsoleFileOptions();
  const AppOptions caller = CallerOptions();
  // A fragment without outer braces, so that a case can join it with a client array or use it
  // alone. The case adds the braces itself.
  const std::string project_info =
      R"("project_info": {"project_number": "9", "firebase_url": "u", "project_id": "p",
                          "storage_bucket": "b"})";
  // What project_info yields by itself. It is also the record expected when no client is usable,
  // because these four values are written even though the parse then returns false.
  AppOptions project_only;
  project_only.messaging_sender_id = "9";
  project_only.database_url = "u";
  project_only.project_id = "p";
  project_only.storage_bucket = "b";
  // The selection cases expect this record. Of the five clients in one of them, the first has no
  // android_client_info, the second no package_name and the third no client_info, so the fourth
  // supplies "app", "pkg" and "key" and the fifth is ignored. Among api_key entries, an empty
  // object is passed over in the same way.
  AppOptions minimal = project_only;
  minimal.package_name = "pkg";
  minimal.app_id = "app";
  minimal.api_key = "key";
  // A complete client array. Without project_info even this is not used: the case that holds it
  // alone expects none of its values in the record.
  const std::string minimal_client =
      R"("client": [{"client_info": {"mobilesdk_app_id": "app",
                                     "android_client_info": {"package_name": "pkg"}},
                     "api_key": [{"current_key": "key"}]}])";
  // A type error keeps the caller's record whole even when a valid project_info stands before it.
  // For single fields, presence decides and not content: an empty current_key in the first api_key
  // entry ends the search, so "later" is not taken, api_key becomes empty and a warning follows.
  // An absent mobilesdk_app_id leaves the caller's app_id, and the warning appears only if that is
  // empty too. A tracking_id counts under services.analytics_service, not deeper inside another
  // service.
  return {
      {"console file", kConsoleFile, empty, true, console, {}},
      {"console file over caller values", kConsoleFile, caller, true, console, {}},
      {"unknown keys at every depth",
       R"({"unknown_top": {"a": [1, {"b": [true, null]}], "c": "d"},
           "project_info": {"project_number": "9", "firebase_url": "u", "project_id": "p",
                            "storage_bucket": "b", "extra": {"x": 1}},
           "client": [{"client_info": {"mobilesdk_app_id": "app", "extra_field": [1, 2],
                                       "android_client_info": {"package_name": "pkg",
                                                               "sha": "x"}},
                       "api_key": [{"current_key": "key", "other": {"y": []}}],
                       "services": {"maps_service": {"api_key": [{"current_key": "no"}]}},
                       "unknown_list": [[], {}]}],
           "trailing_unknown": 3.5})",
       empty,
       true,
       minimal,
       {}},
      {"object where a string belongs",
       "{" + project_info + ", \"client\": [], \"configuration_version\": {\"v\": 1}}",
       caller,
       false,
       caller,
       {kParseFailed}},
      {"object as project_id",
       R"({"project_info": {"project_id": {"id": "p"}}})",
       caller,
       false,
       caller,
       {kParseFailed}},
      {"array as project_id",
       R"({"project_info": {"project_id": ["p"]}})",
       caller,
       false,
       caller,
       {kParseFailed}},
      {"string as a table", R"({"project_info": "p"})", caller, false, caller, {kParseFailed}},
      {"truncated text",
       R"({"project_info": {"project_id": "p")",
       caller,
       false,
       caller,
       {kParseFailed}},
      {"first client with a package name is chosen",
       "{" + project_info + R"(, "client": [
           {"client_info": {"mobilesdk_app_id": "no-android-info"},
            "api_key": [{"current_key": "wrong1"}]},
           {"client_info": {"mobilesdk_app_id": "no-package",
                            "android_client_info": {}},
            "api_key": [{"current_key": "wrong2"}]},
           {"api_key": [{"current_key": "wrong3"}]},
           {"client_info": {"mobilesdk_app_id": "app",
                            "android_client_info": {"package_name": "pkg"}},
            "api_key": [{"current_key": "key"}]},
           {"client_info": {"mobilesdk_app_id": "later",
                            "android_client_info": {"package_name": "later"}},
            "api_key": [{"current_key": "later"}]}]})",
       empty,
       true,
       minimal,
       {}},
      {"first api_key entry with a current_key is used",
       "{" + project_info + R"(, "client": [
           {"client_info": {"mobilesdk_app_id": "app",
                            "android_client_info": {"package_name": "pkg"}},
            "api_key": [{}, {"current_key": "key"}, {"current_key": "later"}]}]})",
       empty,
       true,
       minimal,
       {}},
      {"empty current_key sets an empty api_key",
       "{" + project_info + R"(, "client": [
           {"client_info": {"mobilesdk_app_id": "app",
                            "android_client_info": {"package_name": "pkg"}},
            "api_key": [{"current_key": ""}, {"current_key": "later"}]}]})",
       With(empty, &AppOptions::api_key, "caller-key"),
       true,
       With(minimal, &AppOptions::api_key, ""),
       {kNoApiKey}},
      {"tracking id from analytics",
       "{" + project_info + R"(, "client": [
           {"client_info": {"mobilesdk_app_id": "app",
                            "android_client_info": {"package_name": "pkg"}},
            "api_key": [{"current_key": "key"}],
            "services": {"analytics_service": {"analytics_property": {"tracking_id": "UA-1"}},
                         "ads_service": {"analytics_service": {
                             "analytics_property": {"tracking_id": "UA-ads"}}}}}]})",
       empty,
       true,
       With(minimal, &AppOptions::tracking_id, "UA-1"),
       {}},
      {"project_info without client",
       "{" + project_info + "}",
       empty,
       false,
       project_only,
       {kClientMissing, kNoApiKey, kNoAppId}},
      {"project_info with an empty client array",
       "{" + project_info + ", \"client\": []}",
       empty,
       false,
       project_only,
       {kClientMissing, kNoApiKey, kNoAppId}},
      {"client entries without a package name",
       "{" + project_info + R"(, "client": [{"client_info": {"mobilesdk_app_id": "a"},
                                              "api_key": [{"current_key": "k"}]}]})",
       empty,
       false,
       project_only,
       {kClientMissing, kNoApiKey, kNoAppId}},
      {"no project_info",
       "{" + minimal_client + "}",
       empty,
       false,
       empty,
       {kProjectInfoMissing, kNoDatabaseUrl, kNoStorageBucket, kNoProjectId, kNoApiKey, kNoAppId}},
      {"no project_info, warnings read the caller's values",
       "{" + minimal_client + "}",
       With(empty, &AppOptions::project_id, "caller-project"),
       false,
       With(empty, &AppOptions::project_id, "caller-project"),
       {kProjectInfoMissing, kNoDatabaseUrl, kNoStorageBucket, kNoApiKey, kNoAppId}},
      {"chosen client without mobilesdk_app_id keeps the caller's app_id",
       "{" + project_info + R"(, "client": [
           {"client_info": {"android_client_info": {"package_name": "pkg"}},
            "api_key": [{"current_key": "key"}]}]})",
       With(empty, &AppOptions::app_id, "caller-app"),
       true,
       With(minimal, &AppOptions::app_id, "caller-app"),
       {}},
      {"chosen client without mobilesdk_app_id and no app_id",
       "{" + project_info + R"(, "client": [
           {"client_info": {"android_client_info": {"package_name": "pkg"}},
            "api_key": [{"current_key": "key"}]}]})",
       empty,
       true,
       With(minimal, &AppOptions::app_id, ""),
       {kNoAppId}},
      {"absent fields keep values, present empty strings clear them",
       R"({"project_info": {"firebase_url": "", "project_id": "p"}, )" + minimal_client + "}",
       caller,
       true,
       [&] {
         // Starting from the caller's record shows which fields survive: sender, bucket and
         // tracking id are absent from the text and keep their values. firebase_url is present but
         // empty, so it clears "caller-url" and brings the one warning.
         AppOptions o = caller;
         o.database_url = "";
         o.project_id = "p";
         o.package_name = "pkg";
         o.app_id = "app";
         o.api_key = "key";
         return o;
       }(),
       {kNoDatabaseUrl}},
      {"empty text", "", caller, false, caller, {kParseFailed}},
      {"blank text", " \n ", caller, false, caller, {kParseFailed}},
      {"empty object",
       "{}",
       empty,
       false,
       empty,
       {kProjectInfoMissing, kNoDatabaseUrl, kNoStorageBucket, kNoProjectId, kNoApiKey, kNoAppId}},
  };
}

TEST(ParseConfigTest, Cases) {
  for (const ParseCase& c : ParseCases()) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so the lines compared below come from this parse alone.
    test::LogCapture capture;
    // The parser writes into the record it is given, so it gets a copy and the case stays
    // unchanged.
    AppOptions options = c.before;
    EXPECT_EQ(ParseConfig(c.json.c_str(), &options, capture.logger()), c.parsed);
    EXPECT_EQ(Describe(options), Describe(c.after));
    // Number and order must match as well, so one warning too many fails the case just like a
    // missing one.
    EXPECT_THAT(capture.lines(), ElementsAreArray(LineMatchers(c.lines)));
  }
}

// The parser also takes schema statements; a text of those alone parses but
// builds no configuration.
// Every option of the component comes from a field of the file: the console's
// file, which sets them all, fills every text. An option added to the
// options but not to the schema and the parser stays empty here.
TEST(ParseConfigTest, TheConsoleFileFillsEveryOption) {
  test::LogCapture capture;
  AppOptions options;
  // After a failed parse every option would be empty and the loop would only repeat that failure,
  // so the test stops here.
  ASSERT_TRUE(ParseConfig(kConsoleFile, &options, capture.logger()));
  // The loop runs over the option table itself, so an entry added there is checked without a
  // change to this test.
  for (size_t i = 0; i < std::size(kAppOptionTexts); ++i) {
    EXPECT_FALSE((options.*kAppOptionTexts[i]).empty()) << "kAppOptionTexts[" << i << "]";
  }
}

TEST(ParseConfigTest, TextsThatBuildNoConfigurationFailTheIntegrityCheck) {
  // Unlike kParseFailed, this line is known in full and can be compared exactly.
  constexpr char kIntegrityFailed[] =
      "ERROR: Failed to parse Firebase config: integrity check failed. Check the config "
      "string passed to App::CreateFromJsonConfig()";
  // Both texts are valid schema statements but hold no JSON object, so the parser accepts them and
  // has no data to return. Only the later check of the built data notices.
  for (const char* text : {"table Extra { a:int; }", "namespace other;\n"}) {
    SCOPED_TRACE(text);
    test::LogCapture capture;
    AppOptions options = CallerOptions();
    EXPECT_FALSE(ParseConfig(text, &options, capture.logger()));
    // The record is untouched and no warnings follow: this failure stops before any field is read,
    // as a syntax error does.
    EXPECT_EQ(Describe(options), Describe(CallerOptions()));
    EXPECT_THAT(capture.lines(), ElementsAre(kIntegrityFailed));
  }
}

// No text reads as an empty one; no record to fill fails before reading.
TEST(ParseConfigTest, AbsentArgumentsFail) {
  test::LogCapture capture;
  AppOptions options = CallerOptions();
  // A null text ends in the same parse failure as "", with the caller's record unchanged.
  EXPECT_FALSE(ParseConfig(nullptr, &options, capture.logger()));
  EXPECT_EQ(Describe(options), Describe(CallerOptions()));
  EXPECT_THAT(capture.lines(), ElementsAreArray(LineMatchers({kParseFailed})));

  capture.Clear();
  // The text is valid here, so the missing record is the only cause of the failure. The empty log
  // shows that neither an error nor a warning is written.
  EXPECT_FALSE(ParseConfig(kConsoleFile, nullptr, capture.logger()));
  EXPECT_THAT(capture.lines(), ElementsAre());
}

TEST(ParseConfigTest, BrokenSchemaIsReportedAsAnAssertion) {
  test::LogCapture capture;
  AppOptions options = CallerOptions();
  // The table is never closed, so the schema itself does not load. The configuration text is a
  // good one, which leaves the schema as the only cause of the failure.
  EXPECT_FALSE(
      ParseConfigWithSchema("table GoogleServices {", kConsoleFile, &options, capture.logger()));
  EXPECT_EQ(Describe(options), Describe(CallerOptions()));
  const std::vector<std::string> lines = capture.lines();
  // Both lines are indexed below, so their number has to be certain first.
  ASSERT_EQ(lines.size(), 2u);
  // The failed check is logged as an error with the name of its condition, and the assertion with
  // the explanation comes second.
  EXPECT_EQ(lines[0], "ERROR: parse_schema_ok");
  // Only start and end are compared, because the text between them is the schema parser's own
  // message.
  EXPECT_THAT(lines[1], StartsWith("ASSERT: Failed to load Firebase resource schema: "));
  EXPECT_THAT(lines[1], EndsWith("."));
  EXPECT_EQ(capture.asserts(), 1);
}

}  // namespace
}  // namespace firebase
