// The core plugin's six channels seen from outside: Quillet.exe under Wine,
// the stand-in application replaying raw requests, the replies as it got
// them.
#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "quillet_process.h"

namespace {

using quillet_test::Describe;
using quillet_test::QuilletResult;
using quillet_test::QuilletRun;

// Channel names spelled out on purpose: a test independent of the product.
constexpr char kInitializeApp[] = "dev.flutter.pigeon.FirebaseCoreHostApi.initializeApp";
constexpr char kInitializeCore[] = "dev.flutter.pigeon.FirebaseCoreHostApi.initializeCore";
constexpr char kOptionsFromResource[] =
    "dev.flutter.pigeon.FirebaseCoreHostApi.optionsFromResource";
constexpr char kSetDataCollection[] =
    "dev.flutter.pigeon.FirebaseAppHostApi.setAutomaticDataCollectionEnabled";
constexpr char kDelete[] = "dev.flutter.pigeon.FirebaseAppHostApi.delete";
// Ten null bytes, two digits each: the options after the first four when none of them is set.
// Together with the four texts of Options they make the 14 elements that the list head "0c0e"
// announces.
constexpr char kAbsent10[] = "00000000000000000000";

// Hex as the replay files write it: lower case, no blanks.
std::string Packed(const std::string& hex) {
  // Just blanks are dropped, so a literal can be spaced into groups: "0c01 810c04" becomes
  // "0c01810c04". Letters keep their case, so literals have to be lower case already.
  std::string packed;
  for (char c : hex) {
    if (c != ' ') packed.push_back(c);
  }
  return packed;
}

// The standard string encoding: type 07, a size byte, then the bytes, so "ab" gives "07026162" and
// an empty text "0700". One size byte is enough for texts under 254 bytes; from there on the codec
// uses a longer size form.
std::string TextHex(const std::string& text) {
  return "07" + quillet_test::Hex({static_cast<uint8_t>(text.size())}) +
         quillet_test::Hex(std::vector<uint8_t>(text.begin(), text.end()));
}

std::string Line(const std::string& channel, const std::string& hex) {
  return channel + " " + Packed(hex);
}

// A list of three: the text, "Error" and null details. A successful reply is a list of one, so the
// second byte already tells them apart.
std::string ErrorReply(const std::string& text) {
  return "0c03" + TextHex(text) + TextHex("Error") + "00";
}

// Gives the four texts without a list head: the caller puts "0c0e" in front and has to add ten
// more elements behind.
std::string Options(const std::string& api_key, const std::string& app_id,
                    const std::string& sender, const std::string& project) {
  return TextHex(api_key) + TextHex(app_id) + TextHex(sender) + TextHex(project);
}

// The requests of one call go into one run, so an app created by an earlier request is still there
// for the later ones.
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
  // The first replay line is not a reply, hence one line more than exchanges and the i + 1 below.
  // The count is asserted because the loop could otherwise index past the end.
  ASSERT_EQ(result.replay_lines.size(), exchanges.size() + 1) << Describe(result);
  for (size_t i = 0; i < exchanges.size(); ++i) {
    EXPECT_EQ(result.replay_lines[i + 1], exchanges[i].reply) << "request " << exchanges[i].request;
  }
}

// The order of the exchanges matters: the second create, the list and the flag need the "ab" of
// the first create, and the last initializeCore finds an empty list because the delete came before
// it.
TEST(CoreChannelsE2eTest, AppsAreCreatedListedAndDeletedThroughTheChannels) {
  const std::string ab = Options("k", "a", "", "p");
  // A created app is answered as record 81 over a list of four: name, options, null and an empty
  // map. The options are a plain list there, without the 80 of the request, and the empty
  // database_url comes back as null. An empty list inside record 80 gets "-"; the same list
  // without the 80 decodes and then fails with "bad variant access".
  const std::vector<Exchange> exchanges = {
      {Line(kInitializeCore, ""), Line(kInitializeCore, "0c010c00")},
      // The request of the format document; database_url present but empty.
      {Line(kInitializeApp,
            "0c02" + TextHex("ab") + "800c0e" + ab + "00" + TextHex("") + "0000000000000000"),
       Line(kInitializeApp, "0c01 810c04" + TextHex("ab") + "0c0e" + ab + kAbsent10 + "00 0d00")},
      // A second request under the same name keeps the first options.
      {Line(kInitializeApp,
            "0c02" + TextHex("ab") + "800c0e" + Options("k2", "a2", "s2", "p2") + kAbsent10),
       Line(kInitializeApp, "0c01 810c04" + TextHex("ab") + "0c0e" + ab + kAbsent10 + "00 0d00")},
      {Line(kInitializeApp,
            "0c02" + TextHex("no") + "800c0e" + Options("", "a", "s", "p") + kAbsent10),
       Line(kInitializeApp,
            ErrorReply("App ID, API key, and Project ID must be specified in App options."))},
      {Line(kInitializeApp, "0c0207016180 0c00"), Line(kInitializeApp, "-")},
      {Line(kInitializeApp, "0c020701610c00"),
       Line(kInitializeApp, ErrorReply("bad variant access"))},
      {Line(kInitializeCore, "0c00"),
       Line(kInitializeCore,
            "0c01 0c01 810c04" + TextHex("ab") + "0c0e" + ab + kAbsent10 + "00 0d00")},
      {Line(kSetDataCollection, "0c02" + TextHex("ab") + "01"), Line(kSetDataCollection, "0c0100")},
      {Line(kSetDataCollection, "0c02" + TextHex("ab") + "0301000000"),
       Line(kSetDataCollection, ErrorReply("bad variant access"))},
      {Line(kDelete, "0c0100"), Line(kDelete, ErrorReply("app_name_arg unexpectedly null."))},
      {Line(kDelete, "0c01" + TextHex("ab")), Line(kDelete, "0c0100")},
      {Line(kInitializeCore, ""), Line(kInitializeCore, "0c010c00")},
      {Line(kOptionsFromResource, ""),
       Line(kOptionsFromResource, ErrorReply("Failed to load default options"))},
  };
  ExpectReplies(exchanges);
}

// Record 80 holds an empty map (0d00) where a list belongs, so decoding fails. The run still has
// to end with exit code 0.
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
    // The ff says that a 32-bit little-endian size follows: 00001000 is 0x100000, the 1,048,576
    // type bytes that the loop adds.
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

  // Other lines on standard error are ignored. Comparing the whole list then checks the number as
  // well as the order: two lines for a flood, not one for each of its bytes.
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
  // Four texts, a null, the database URL and the bucket are seven elements; the seven nulls added
  // below make 14. The file's package name does not appear among them.
  const std::string from_file = Options("k", "a", "s", "p") + "00" + TextHex("u") + TextHex("b");
  // The second request keeps its own sender "x" and takes key, app ID and project from the file.
  // The file's URL and bucket are not added, so the last ten options stay null.
  ExpectReplies(
      {
          {Line(kOptionsFromResource, ""),
           Line(kOptionsFromResource, "0c01 800c0e" + from_file + "00000000000000")},
          // Missing required options are completed from the same file.
          {Line(kInitializeApp,
                "0c02" + TextHex("c") + "800c0e" + Options("", "", "x", "") + kAbsent10),
           Line(kInitializeApp, "0c01 810c04" + TextHex("c") + "0c0e" +
                                    Options("k", "a", "x", "p") + kAbsent10 + "00 0d00")},
      },
      folder);
}

}  // namespace
