// The configuration file and the component's log lines seen from outside:
// Quillet.exe under Wine answers initializeApp and initializeCore in a working
// folder that holds the test's configuration files, and its standard output
// carries the component's messages.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/encodable_value.h"
#include "client/standard_message_codec.h"
#include "system/unique_handle.h"
#include "tests/support/core_messages.h"
#include "tests/support/quillet_process.h"

namespace {

using core_messages::HeartbeatFolder;
using core_messages::kInitializeApp;
using core_messages::kInitializeCore;
using flutter::EncodableList;
using flutter::EncodableValue;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Builds initializeApp and initializeCore requests as hex text, has Quillet.exe replay them beside
// chosen configuration files, and compares the decoded replies and standard output with expected
// text. Run passes the requests in order, and a reply is found again by that position:
// DescribeCreated and DescribeListed call Reply, which decodes one output line through ReplyCodec,
// and then Describe, which flattens an app into one line. SetUp must record the existing heartbeat
// files before the program starts, because TearDown deletes those added since. The last test
// bypasses Run, as each of its cases needs its own program folder.
constexpr char kRequiredMissing[] =
    "ERROR: App ID, API key, and Project ID must be specified in App options.";
// What an app with a required option missing logs when no file can be used.
constexpr char kNoFileUsable[] =
    "ERROR: Unable to load Firebase app options ([google-services-desktop.json, "
    "google-services.json] are missing or malformed)";
// Follows kNoFileUsable when required options are missing. If a file did load but lacks the
// option, this line stays away and only kRequiredMissing closes the log, as the test with the
// partly read desktop file shows.
constexpr char kNoDefaults[] =
    "ERROR: Failed to load default options when attempting to populate missing fields";

// The request options this test sets: positions 0 to 3, 5 and 6.
struct RequestOptions {
  // A missing option is written here as an empty string; it still travels as text, not as null.
  std::string api_key, app_id, messaging_sender_id, project_id;
  // An unset optional travels as null, while one that holds "" travels as an empty string, so a
  // test can send either form.
  std::optional<std::string> database_url, storage_bucket;
};

std::string HexOf(const std::vector<uint8_t>& bytes) { return quillet_test::Hex(bytes); }

// initializeApp: [name, the options as custom record 128 over its 14-element list].
std::string InitializeApp(const std::string& name, const RequestOptions& o) {
  // New elements are null, so positions 4 and 7 to 13, which nothing below sets, are sent as null.
  // The list keeps its full length because an option is known by its position alone.
  EncodableList fields(14);
  fields[0] = EncodableValue(o.api_key);
  fields[1] = EncodableValue(o.app_id);
  fields[2] = EncodableValue(o.messaging_sender_id);
  fields[3] = EncodableValue(o.project_id);
  // The test is for presence, not for text: an optional holding "" passes it and is sent as an
  // empty string.
  if (o.database_url) fields[5] = EncodableValue(*o.database_url);
  if (o.storage_bucket) fields[6] = EncodableValue(*o.storage_bucket);
  const auto& codec = flutter::StandardMessageCodec::GetInstance();
  // The name and the options are encoded apart because the standard codec cannot write a custom
  // record; the record's type byte has to be put between them by hand.
  const auto name_bytes = codec.EncodeMessage(EncodableValue(name));
  const auto option_bytes = codec.EncodeMessage(EncodableValue(fields));
  // In the hex, 0c marks a list and 02 is its length. Then come the encoded name, 80 (128 in hex)
  // as the record's type byte, and the encoded option list. Both encoded parts already begin with
  // their own type byte, so they are joined without anything between them.
  return std::string(kInitializeApp) + " 0c02" + HexOf(*name_bytes) + "80" + HexOf(*option_bytes);
}

// 0c00 is an encoded list of length zero: the call has no arguments but still sends its argument
// list.
std::string InitializeCore() { return std::string(kInitializeCore) + " 0c00"; }

// The quotes keep an empty string apart from an absent value, and an unexpected type appears as
// <other> in the compared text instead of throwing.
std::string TextOrNull(const EncodableValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return "\"" + *text + "\"";
  return value.IsNull() ? "null" : "<other>";
}

// One app description (a 4-element response list) as a line of text.
std::string Describe(const EncodableValue& response) {
  // Type and length are checked before an element is read, so a reply of the wrong shape turns
  // into a marker text that fails the comparison readably.
  const auto* fields = std::get_if<EncodableList>(&response);
  if (fields == nullptr || fields->size() != 4) return "<not a response>";
  // Element 0 is the app's name and element 1 its options. Elements 2 and 3 are counted but not
  // examined.
  const auto* options = std::get_if<EncodableList>(&(*fields)[1]);
  if (options == nullptr || options->size() != 14) return "<no options>";
  std::string text = TextOrNull((*fields)[0]) + ":";
  // Nulls are printed too, so a word's place gives the option's position: the fifth word after the
  // colon is position 4.
  for (const EncodableValue& option : *options) text += " " + TextOrNull(option);
  return text;
}

// Reads the records 128 and 129 as the plain lists that follow their type
// bytes, so replies can be taken apart without the plugin's own codec.
class RecordsAsListsSerializer : public flutter::StandardCodecSerializer {
 public:
  EncodableValue ReadValueOfType(uint8_t type, flutter::ByteStreamReader* stream) const override {
    // ReadValue takes the next type byte and its value, which here is the list behind the record's
    // byte. Nested values pass through this override again, so a record inside another record is
    // unwrapped as well.
    if (type == 128 || type == 129) return ReadValue(stream);
    return flutter::StandardCodecSerializer::ReadValueOfType(type, stream);
  }
};

const flutter::StandardMessageCodec& ReplyCodec() {
  // The codec keeps a pointer to its serializer, so the serializer must outlive every use of the
  // codec; a static local does.
  static const RecordsAsListsSerializer serializer;
  return flutter::StandardMessageCodec::GetInstance(&serializer);
}

// The reply line of request `index` (0-based) in the replay output.
std::optional<EncodableValue> Reply(const quillet_test::QuilletResult& result, std::size_t index) {
  // Line 0 is "args ...".
  if (index + 1 >= result.replay_lines.size()) return std::nullopt;
  const std::string& line = result.replay_lines[index + 1];
  // The encoded reply is the last word of the line and hex contains no blanks, so a search from
  // the end finds it whatever stands before it.
  const std::size_t blank = line.rfind(' ');
  if (blank == std::string::npos) return std::nullopt;
  const std::string hex = line.substr(blank + 1);
  // These words stand where the hex would be when there is no reply to decode, so they have to be
  // caught before Unhex.
  if (hex == "-" || hex == "timeout") return std::nullopt;
  const auto decoded = ReplyCodec().DecodeMessage(quillet_test::Unhex(hex));
  if (!decoded) return std::nullopt;
  return *decoded;
}

// initializeApp's success reply: [response].
std::string DescribeCreated(const quillet_test::QuilletResult& result, std::size_t index) {
  // Each failure yields a marker in angle brackets. A real description begins with a quoted name,
  // so a marker cannot be mistaken for one.
  const auto reply = Reply(result, index);
  if (!reply) return "<no reply>";
  const auto* list = std::get_if<EncodableList>(&*reply);
  if (list == nullptr || list->size() != 1) return "<not one element>";
  return Describe((*list)[0]);
}

// initializeCore's reply: [[response...]].
std::vector<std::string> DescribeListed(const quillet_test::QuilletResult& result,
                                        std::size_t index) {
  const auto reply = Reply(result, index);
  // Failures give a vector with one marker, not an empty vector. Empty means that the program
  // answered with no apps, so a test expecting IsEmpty() cannot pass on a lost reply.
  if (!reply) return {"<no reply>"};
  const auto* list = std::get_if<EncodableList>(&*reply);
  if (list == nullptr || list->size() != 1) return {"<not one element>"};
  // Two lists are unwrapped: the outer one is the reply's envelope with a single element, the
  // inner one has an element for each app.
  const auto* apps = std::get_if<EncodableList>(&(*list)[0]);
  if (apps == nullptr) return {"<not a list>"};
  std::vector<std::string> described;
  for (const EncodableValue& app : *apps) described.push_back(Describe(app));
  return described;
}

std::set<std::filesystem::path> HeartbeatFiles() {
  std::set<std::filesystem::path> files;
  std::error_code error;
  // With an error_code, a folder that cannot be opened gives an empty range instead of an
  // exception, so the set is simply empty where no heartbeat was written yet.
  for (const auto& entry : std::filesystem::directory_iterator(HeartbeatFolder(), error)) {
    files.insert(entry.path());
  }
  return files;
}

// A configuration file of the console's format whose values carry `tag`.
std::string ConfigText(const std::string& tag) {
  // The raw strings break off inside a value so that the tag can be spliced in: tag "desktop"
  // gives "project-desktop" and "key-desktop". An expected value therefore tells which file it
  // came from. The package name is the same for every tag.
  return R"({"project_info": {"project_number": "sender-)" + tag + R"(",
       "firebase_url": "https://)" +
         tag + R"(.firebaseio.com", "project_id": "project-)" + tag +
         R"(", "storage_bucket": "bucket-)" + tag + R"("},
     "client": [{"client_info": {"mobilesdk_app_id": "app-)" +
         tag + R"(",
                                 "android_client_info": {"package_name": "zz.quillet.e2e"}},
                 "oauth_client": [{"client_id": "id", "client_type": 3}],
                 "api_key": [{"current_key": "key-)" +
         tag + R"("}],
                 "services": {"appinvite_service": {"status": 1}}}],
     "configuration_version": "1"})";
}

// Each test runs Quillet.exe once in a fresh working folder, and removes the
// heartbeat files that its apps left behind.
class ConfigFileE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    working_dir_ = quillet_test::NewTempDir();
    // This has to be read before the program runs; later, old and new files could no longer be
    // told apart.
    heartbeats_before_ = HeartbeatFiles();
  }
  void TearDown() override {
    for (const auto& file : HeartbeatFiles()) {
      // Files that were there before the test are kept. The new ones are removed one by one
      // because they lie in the heartbeat folder, which deleting the working folder does not
      // clear.
      if (heartbeats_before_.count(file) == 0) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
      }
    }
    // Cleanup errors are dropped, so a file that cannot be deleted does not turn a passed test
    // into a failed one.
    std::error_code ignored;
    std::filesystem::remove_all(working_dir_, ignored);
  }

  void WriteConfig(const wchar_t* name, const std::string& text) {
    // ASSERT_TRUE returns from this helper only; the calling test records the failure and carries
    // on.
    ASSERT_TRUE(quillet_test::WriteFileBytes(working_dir_ + L"\\" + name, text));
  }

  quillet_test::QuilletResult Run(const std::vector<std::string>& requests) {
    quillet_test::QuilletRun run;
    run.replay = requests;
    run.working_dir = working_dir_;
    quillet_test::QuilletResult result = quillet_test::RunQuillet(run);
    // These are EXPECT checks because ASSERT returns without a value, which a function with a
    // result does not allow. The result is handed back even after a failure, so Reply has to check
    // its index itself.
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0u) << result.err;
    // The extra line is the leading "args" line: two requests give three lines.
    EXPECT_EQ(result.replay_lines.size(), requests.size() + 1);
    return result;
  }

  std::wstring working_dir_;

 private:
  std::set<std::filesystem::path> heartbeats_before_;
};

TEST_F(ConfigFileE2eTest, MissingRequiredOptionsComeFromTheDesktopFile) {
  WriteConfig(L"google-services-desktop.json", ConfigText("desktop"));
  WriteConfig(L"google-services.json", ConfigText("plain"));
  // The fifth value is "" and not nullopt, so position 5 is sent as empty text.
  const auto result = Run({
      InitializeApp("filled", {"caller-key", "", "caller-sender", "", "", "caller-bucket"}),
      InitializeCore(),
  });
  // Only app_id and project_id come from the file; an empty database_url is
  // described as absent.
  const std::string expected =
      "\"filled\": \"caller-key\" \"app-desktop\" \"caller-sender\" \"project-desktop\" null "
      "null \"caller-bucket\" null null null null null null null";
  // The creation reply and the later list must agree, which shows that the app keeps the completed
  // options. The desktop file has a database URL too, but only required options are completed, so
  // position 5 remains null.
  EXPECT_EQ(DescribeCreated(result, 0), expected);
  EXPECT_THAT(DescribeListed(result, 1), ElementsAre(expected));
  EXPECT_THAT(quillet_test::Lines(result.out), IsEmpty());
}

TEST_F(ConfigFileE2eTest, MalformedDesktopFileIsLoggedAndThePlainFileUsed) {
  // The JSON is well formed, but project_id holds an array where text belongs, and that fails the
  // parse.
  WriteConfig(L"google-services-desktop.json", R"({"project_info": {"project_id": ["p"]}})");
  WriteConfig(L"google-services.json", ConfigText("plain"));
  const auto result = Run({InitializeApp("plain", {"", "", "s", "", std::nullopt, std::nullopt})});
  // The three empty required options come from the plain file and the caller's "s" stays.
  // Positions 5 and 6 remain null although the file has values for them.
  EXPECT_EQ(DescribeCreated(result, 0),
            "\"plain\": \"key-plain\" \"app-plain\" \"s\" \"project-plain\" null null null null "
            "null null null null null null");
  const std::vector<std::string> lines = quillet_test::Lines(result.out);
  // The count must be checked before lines[0] is read. It also shows that a failed parse adds no
  // warnings of its own.
  ASSERT_EQ(lines.size(), 1u) << result.out;
  EXPECT_THAT(lines[0], StartsWith("ERROR: Failed to parse Firebase config: "));
}

TEST_F(ConfigFileE2eTest, RefusedAppLeavesNothingAndCompleteOptionsCreateIt) {
  // No file is written, so the first request cannot be completed. The third reuses its name: had
  // the refusal left an app behind, that request would meet an existing app and not apply its
  // options.
  const auto result = Run({
      InitializeApp("later", {"k", "", "s", "p", std::nullopt, std::nullopt}),
      InitializeCore(),
      InitializeApp("later", {"k", "a", "s", "p", std::nullopt, std::nullopt}),
      InitializeCore(),
  });
  EXPECT_THAT(DescribeListed(result, 1), IsEmpty());
  const std::string created =
      "\"later\": \"k\" \"a\" \"s\" \"p\" null null null null null null null null null null";
  EXPECT_EQ(DescribeCreated(result, 2), created);
  EXPECT_THAT(DescribeListed(result, 3), ElementsAre(created));
  // These three lines belong to the first request. The complete request needs no file and logs
  // nothing.
  EXPECT_THAT(quillet_test::Lines(result.out),
              ElementsAre(kNoFileUsable, kNoDefaults, kRequiredMissing));
}

// The first file fails after its project_info was read; the second file
// stands alone, so its missing project_id is not taken from the first.
TEST_F(ConfigFileE2eTest, FileThatFailsPartWayLendsNothingToTheNextFile) {
  // The empty client array makes this file fail after project_id was read. If that value leaked,
  // the plain file's key and app id would complete the set and the app would be created.
  WriteConfig(L"google-services-desktop.json",
              R"({"project_info": {"project_id": "from-desktop"}, "client": []})");
  WriteConfig(L"google-services.json",
              R"({"project_info": {"firebase_url": "u", "storage_bucket": "b"},
                  "client": [{"client_info": {"mobilesdk_app_id": "app-plain",
                                              "android_client_info": {"package_name": "p"}},
                              "api_key": [{"current_key": "key-plain"}]}]})");
  const auto result = Run(
      {InitializeApp("partial", {"", "", "", "", std::nullopt, std::nullopt}), InitializeCore()});
  EXPECT_THAT(DescribeListed(result, 1), IsEmpty());
  // The first five lines speak of the desktop file, which sets only project_id among the values
  // warned about. The sixth speaks of the plain file, where only that value is missing.
  // kNoDefaults is absent because the plain file did load.
  EXPECT_THAT(
      quillet_test::Lines(result.out),
      ElementsAre(
          "ERROR: 'client' data (oauth client ID, API key etc.) not found in Firebase config.",
          "WARNING: Database URL not set in the Firebase config.",
          "WARNING: Storage bucket not set in the Firebase config.",
          "WARNING: API key not set in the Firebase config.",
          "WARNING: App ID not set in the Firebase config.",
          "WARNING: Project ID not set in the Firebase config.", kRequiredMissing));
}

TEST_F(ConfigFileE2eTest, SecondCreationUnderTheSameNameKeepsTheFirstOptions) {
  const auto result = Run({
      InitializeApp("twice", {"k1", "a1", "s1", "p1", "u1", std::nullopt}),
      InitializeApp("twice", {"k2", "a2", "s2", "p2", "u2", "b2"}),
  });
  // The second request is answered with the existing app. Its "b2" is not merged in either,
  // although the first request left position 6 unset.
  const std::string first =
      "\"twice\": \"k1\" \"a1\" \"s1\" \"p1\" null \"u1\" null null null null null null null null";
  EXPECT_EQ(DescribeCreated(result, 0), first);
  EXPECT_EQ(DescribeCreated(result, 1), first);
  EXPECT_THAT(quillet_test::Lines(result.out),
              ElementsAre("ERROR: App twice already created, options will not be applied."));
}

// Where the file is looked for: the working directory first, then the
// executable's folder (here a copy of the staged program, which itself holds
// no configuration file).
TEST_F(ConfigFileE2eTest, TheExecutablesFolderIsSearchedAfterTheWorkingDirectory) {
  enum Folder { kWorking, kExecutable };
  struct ConfigFile {
    Folder folder;
    const wchar_t* name;
    std::string text;
  };
  struct Case {
    const char* what;
    std::vector<ConfigFile> files;
    // When true, the working folder and the executable's folder are the same path, so both search
    // steps lead to the same files.
    bool started_in_executable_folder;
    std::string created;  // the app's description; empty when refused
    // The beginnings of the expected output lines, in order; the count must match exactly.
    std::vector<std::string> log;
  };
  // The sender "s" comes from the request, the other three values from the file, and positions 4
  // to 13 are null.
  const auto values_of = [](const std::string& tag) {
    return "\"found\": \"key-" + tag + "\" \"app-" + tag + "\" \"s\" \"project-" + tag +
           "\" null null null null null null null null null null";
  };
  const std::string malformed = R"({"project_info": {"project_id": ["p"]}})";
  const std::string parse_error = "ERROR: Failed to parse Firebase config: ";
  // The folder outranks the file name: in the second case a plain file in the working directory
  // beats a desktop file beside the executable. The fourth case expects parse_error once, as
  // reading the shared folder's file twice would log it twice.
  const Case cases[] = {
      {"only beside the executable",
       {{kExecutable, L"google-services.json", ConfigText("beside")}},
       false,
       values_of("beside"),
       {}},
      {"the working directory's file wins",
       {{kWorking, L"google-services.json", ConfigText("working")},
        {kExecutable, L"google-services-desktop.json", ConfigText("beside")}},
       false,
       values_of("working"),
       {}},
      {"a malformed file in the working directory is logged, then passed over",
       {{kWorking, L"google-services-desktop.json", malformed},
        {kExecutable, L"google-services-desktop.json", ConfigText("beside")}},
       false,
       values_of("beside"),
       {parse_error}},
      {"started in the executable's folder, each file is read once",
       {{kExecutable, L"google-services-desktop.json", malformed}},
       true,
       "",
       {parse_error, kNoFileUsable, kNoDefaults, kRequiredMissing}},
      {"none anywhere", {}, false, "", {kNoFileUsable, kNoDefaults, kRequiredMissing}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A separate copy for each case keeps a file placed beside the executable from being found by
    // the next case.
    const std::wstring app_dir = quillet_test::CopyStagedApp();
    ASSERT_FALSE(app_dir.empty());
    const std::wstring working_dir =
        c.started_in_executable_folder ? app_dir : quillet_test::NewTempDir();
    for (const ConfigFile& file : c.files) {
      const std::wstring folder = file.folder == kWorking ? working_dir : app_dir;
      ASSERT_TRUE(quillet_test::WriteFileBytes(folder + L"\\" + file.name, file.text));
    }
    quillet_test::QuilletRun run;
    run.replay = {InitializeApp("found", {"", "", "s", "", std::nullopt, std::nullopt})};
    run.app_dir = app_dir;
    run.working_dir = working_dir;
    const quillet_test::QuilletResult result = quillet_test::RunQuillet(run);
    ASSERT_EQ(result.exit_code, 0u) << quillet_test::Describe(result);
    if (c.created.empty()) {
      // A refused request must still be answered: the "args" line and one reply line make two.
      EXPECT_EQ(result.replay_lines.size(), 2u) << quillet_test::Describe(result);
    } else {
      EXPECT_EQ(DescribeCreated(result, 0), c.created);
    }
    const std::vector<std::string> lines = quillet_test::Lines(result.out);
    // The loop below indexes both vectors by the same counter, so their sizes must agree first.
    ASSERT_EQ(lines.size(), c.log.size()) << result.out;
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_THAT(lines[i], StartsWith(c.log[i]));
  }
}

}  // namespace
