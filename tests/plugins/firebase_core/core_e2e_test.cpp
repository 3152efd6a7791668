// The core plugin's channels seen from outside: Quillet.exe under Wine,
// the stand-in application replaying raw requests, the replies as it got
// them. The messages are built by name (core_messages.h).
#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/core_messages.h"
#include "tests/support/quillet_process.h"

namespace {

using namespace core_messages;
using quillet_test::Describe;
using quillet_test::QuilletResult;
using quillet_test::QuilletRun;

// Hex as the replay files write it: lower case, no blanks.
std::string Packed(const std::string& hex) {
  std::string packed;
  for (char c : hex) {
    if (c != ' ') packed.push_back(c);
  }
  return packed;
}

std::string Line(const std::string& channel, const std::string& hex) {
  return channel + " " + Packed(hex);
}

// The options of the app "ab" in the exchanges below.
const Options kAb = Required("k", "a", "", "p");

QuilletResult RunReplay(const std::vector<std::string>& requests,
                        const std::wstring& working_dir = L"") {
  QuilletRun run;
  run.replay = requests;
  run.working_dir = working_dir;
  return quillet_test::RunQuillet(run);
}

struct Exchange {
  std::string request;
  std::string reply;
};

void ExpectReplies(const std::vector<Exchange>& exchanges, const std::wstring& working_dir = L"") {
  std::vector<std::string> requests;
  for (const Exchange& exchange : exchanges) requests.push_back(exchange.request);
  const QuilletResult result = RunReplay(requests, working_dir);
  ASSERT_EQ(result.exit_code, 0u) << Describe(result);
  ASSERT_EQ(result.replay_lines.size(), exchanges.size() + 1) << Describe(result);
  for (size_t i = 0; i < exchanges.size(); ++i) {
    EXPECT_EQ(result.replay_lines[i + 1], exchanges[i].reply) << "request " << exchanges[i].request;
  }
}

TEST(CoreChannelsE2eTest, InitializeCoreListsNoAppsBeforeAnyIsCreated) {
  ExpectReplies({{Line(kInitializeCore, ""), Line(kInitializeCore, List({List({})}))}});
}

TEST(CoreChannelsE2eTest, InitializeAppDescribesTheAppAndKeepsItsFirstOptions) {
  // The request of the format document: database_url present but empty.
  const std::vector<std::string> with_empty_database_url = {
      Text("k"), Text("a"), Text(""), Text("p"), Null(), Text(""), Null(),
      Null(),    Null(),    Null(),   Null(),    Null(), Null(),   Null()};
  ExpectReplies({
      {Line(kInitializeApp, List({Text("ab"), "80" + List(with_empty_database_url)})),
       Line(kInitializeApp, List({Description("ab", kAb)}))},
      // A second request under the same name keeps the first options.
      {Line(kInitializeApp, InitializeAppRequest("ab", Required("k2", "a2", "s2", "p2"))),
       Line(kInitializeApp, List({Description("ab", kAb)}))},
      {Line(kInitializeCore, List({})),
       Line(kInitializeCore, List({List({Description("ab", kAb)})}))},
  });
}

TEST(CoreChannelsE2eTest, RequestsThatFailTheChecksGetTheErrorReply) {
  ExpectReplies({
      {Line(kInitializeApp, InitializeAppRequest("no", Required("", "a", "s", "p"))),
       Line(kInitializeApp, ErrorReply(kRequiredMissing))},
      // A record 128 that holds a list instead of the options' fields.
      {Line(kInitializeApp, List({Text("a"), "80" + List({})})), Line(kInitializeApp, "-")},
      {Line(kInitializeApp, List({Text("a"), List({})})),
       Line(kInitializeApp, ErrorReply("bad variant access"))},
      {Line(kSetDataCollection, List({Text("ab"), Int32(1)})),
       Line(kSetDataCollection, ErrorReply("bad variant access"))},
      {Line(kDelete, List({Null()})), Line(kDelete, ErrorReply("app_name_arg unexpectedly null."))},
  });
}

TEST(CoreChannelsE2eTest, AnAppsFlagIsSetAndTheAppDeleted) {
  ExpectReplies({
      {Line(kInitializeApp, InitializeAppRequest("ab", kAb)),
       Line(kInitializeApp, List({Description("ab", kAb)}))},
      {Line(kSetDataCollection, List({Text("ab"), Bool(true)})),
       Line(kSetDataCollection, NullReply())},
      {Line(kDelete, List({Text("ab")})), Line(kDelete, NullReply())},
      {Line(kInitializeCore, ""), Line(kInitializeCore, List({List({})}))},
  });
}

TEST(CoreChannelsE2eTest, OptionsFromResourceFailWithoutAConfigurationFile) {
  ExpectReplies({{Line(kOptionsFromResource, ""),
                  Line(kOptionsFromResource, ErrorReply("Failed to load default options"))}});
}

TEST(CoreChannelsE2eTest, UndecodableRequestIsReportedOnStandardError) {
  const QuilletResult result = RunReplay({Line(kInitializeApp, "0c02 070161 800d00")});
  ASSERT_EQ(result.exit_code, 0u) << Describe(result);
  ASSERT_EQ(result.replay_lines.size(), 2u) << Describe(result);
  EXPECT_EQ(result.replay_lines[1], Line(kInitializeApp, "-"));
  EXPECT_NE(result.err.find("Unable to decode message on channel "
                            "dev.flutter.pigeon.FirebaseCoreHostApi.initializeApp"),
            std::string::npos)
      << Describe(result);
}

// A list of a million type bytes that the channel's codec does not know:
// 130 on a core channel, 128 on an app channel (whose codec has no records).
// Each request ends at its first unknown byte with one line from the codec
// and one from the channel, and the request after it gets its own reply.
TEST(CoreChannelsE2eTest, UnknownTypesEndTheRequestWithOneLineEach) {
  auto flood = [](const std::string& type_hex) {
    std::string hex = "0cff00001000";
    for (int i = 0; i < 0x100000; ++i) hex += type_hex;
    return hex;
  };
  const QuilletResult result = RunReplay({
      Line(kInitializeApp, flood("82")),
      Line(kInitializeCore, ""),
      Line(kSetDataCollection, flood("80")),
      Line(kInitializeCore, ""),
  });
  ASSERT_EQ(result.exit_code, 0u) << Describe(result);
  const std::vector<std::string> expected_replies = {
      Line(kInitializeApp, "-"), Line(kInitializeCore, "0c010c00"), Line(kSetDataCollection, "-"),
      Line(kInitializeCore, "0c010c00")};
  ASSERT_EQ(result.replay_lines.size(), expected_replies.size() + 1) << Describe(result);
  EXPECT_EQ(std::vector<std::string>(result.replay_lines.begin() + 1, result.replay_lines.end()),
            expected_replies);

  std::vector<std::string> codec_lines;
  for (const std::string& line : quillet_test::Lines(result.err)) {
    if (line.find("Unknown type") != std::string::npos ||
        line.find("Unable to decode") != std::string::npos) {
      codec_lines.push_back(line);
    }
  }
  EXPECT_EQ(codec_lines,
            (std::vector<std::string>{
                "Unknown type in StandardCodecSerializer::ReadValueOfType: 130",
                std::string("Unable to decode message on channel ") + kInitializeApp,
                "Unknown type in StandardCodecSerializer::ReadValueOfType: 128",
                std::string("Unable to decode message on channel ") + kSetDataCollection,
            }));
}

TEST(CoreChannelsE2eTest, OptionsComeFromTheConfigurationFileInTheWorkingFolder) {
  const std::wstring folder = quillet_test::NewTempDir();
  ASSERT_TRUE(quillet_test::WriteFileBytes(folder + L"\\google-services.json", R"({
    "project_info": {"project_number": "s", "firebase_url": "u", "project_id": "p",
                     "storage_bucket": "b"},
    "client": [{"client_info": {"mobilesdk_app_id": "a",
                                "android_client_info": {"package_name": "pkg"}},
                "api_key": [{"current_key": "k"}]}]})"));
  Options from_file = Required("k", "a", "s", "p");
  from_file.database_url = "u";
  from_file.storage_bucket = "b";
  ExpectReplies(
      {
          {Line(kOptionsFromResource, ""),
           Line(kOptionsFromResource, List({OptionsRecord(from_file)}))},
          // Missing required options are completed from the same file.
          {Line(kInitializeApp, InitializeAppRequest("c", Required("", "", "x", ""))),
           Line(kInitializeApp, List({Description("c", Required("k", "a", "x", "p"))}))},
      },
      folder);
}

}  // namespace
