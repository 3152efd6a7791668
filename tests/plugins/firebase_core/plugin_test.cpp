// The plugin with the real Firebase App component, driven through its
// channels with raw request bytes: registration, the request checks, the
// replies, and what each request does to the component.
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "firebase_app/app_registry.h"
#include "plugins/firebase_core/firebase_core_plugin.h"
#include "tests/plugins/firebase_core/core_test_support.h"
#include "tests/support/core_channel_names.h"
#include "tests/support/temp_working_dir.h"

namespace {

using core_test::Bytes;
using core_test::ErrorReplyHex;
using core_test::FakeMessenger;
using core_test::FromHex;
using core_test::TextHex;
using core_test::ToHex;
using namespace firebase_core;

// Runs the plugin in-process behind a fake registrar and messenger: a test delivers a request
// written as hex to one channel, compares the reply as hex, then looks straight into the
// AppRegistry the plugin was given to see what the request did there. The fixture registers the
// plugin before each test body, because registration is what gives the channels their handlers.
// Small helpers assemble the byte strings. Options records have 14 positions, four required ones
// and then the ten nulls of this constant unless a test fills them.
constexpr char kAbsent10[] = "00 00 00 00 00 00 00 00 00 00";

// Registers the plugin the way PluginRegistrarWindows does, and notes what
// the component's library registry held when the plugin was handed over.
class FakeRegistrar {
 public:
  explicit FakeRegistrar(const firebase::AppRegistry& registry) : registry_(registry) {}
  flutter::BinaryMessenger* messenger() { return &messenger_; }
  // Both notes are taken before the plugin is stored, so they show the state at the moment of the
  // handover. The registration test derives the order of the steps from them.
  void AddPlugin(std::unique_ptr<flutter::Plugin> plugin) {
    handlers_when_added_ = messenger_.handler_changes().size();
    user_agent_when_added_ = registry_.GetUserAgent();
    plugins_.push_back(std::move(plugin));
  }

  const firebase::AppRegistry& registry_;
  FakeMessenger messenger_;
  // Declared after the messenger, so the plugins are destroyed while the messenger still exists.
  std::vector<std::unique_ptr<flutter::Plugin>> plugins_;
  size_t handlers_when_added_ = 0;
  std::string user_agent_when_added_;
};

std::vector<std::string> AppNamesOf(const firebase::AppRegistry& registry) {
  std::vector<std::string> names;
  for (const auto& app : registry.ListApps()) names.push_back(app->name());
  return names;
}

// [name, options] with the options as a 128 record of `positions` (14 values, hex).
std::string InitializeAppRequest(const std::string& name, const std::string& positions) {
  // 0c 02 is a list of two: the name as text, then type byte 80 with its content, a list (0c) of
  // 0e = 14 values. The caller must supply exactly 14, or the count no longer matches the bytes.
  return "0c 02 " + TextHex(name) + " 80 0c 0e " + positions;
}

// Positions 0 to 3 of an options record. An empty argument becomes 07 00, a present text of length
// zero, and not a null.
std::string Required(const std::string& api_key, const std::string& app_id,
                     const std::string& sender, const std::string& project) {
  return TextHex(api_key) + " " + TextHex(app_id) + " " + TextHex(sender) + " " + TextHex(project);
}

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override { FirebaseCorePlugin::RegisterWithRegistrar(&registrar_, registry_); }

  // A channel that gives no reply yields words that no hex text can equal, so the comparison fails
  // with a readable message instead of reading a missing reply.
  std::string Reply(const std::string& channel, const std::string& request_hex) {
    const auto reply = registrar_.messenger_.Deliver(channel, FromHex(request_hex));
    return reply ? ToHex(*reply) : "no reply";
  }
  // Brings an expected text into the form Reply returns, so that comparisons depend on the bytes
  // and not on how a literal is spaced.
  static std::string Hex(const std::string& hex) { return ToHex(FromHex(hex)); }

  std::vector<std::string> AppNames() const { return AppNamesOf(registry_); }

  // The configuration file is looked for in the working directory, so a fresh one keeps a file
  // from elsewhere out of the replies. Being the first member, it is set up before the registry
  // and removed after it.
  quillet_test::TempWorkingDir dir_;
  // The plugin's own apps, none recording a heartbeat; it outlives the plugin.
  firebase::AppRegistry registry_{firebase::GlobalLogger(),
                                  firebase::AppRegistry::Heartbeats::kNotRecorded};
  FakeRegistrar registrar_{registry_};
};

TEST(PluginRegistrationTest, HandlersFirstThenThePluginThenTheLibrary) {
  // An older version first, so the test sees when the plugin's own arrives.
  firebase::AppRegistry registry(firebase::GlobalLogger(),
                                 firebase::AppRegistry::Heartbeats::kNotRecorded);
  registry.RegisterLibrary(kLibraryName, "0.0.0");
  FakeRegistrar registrar(registry);
  FirebaseCorePlugin::RegisterWithRegistrar(&registrar, registry);

  // Every channel of the tables, whose names a test of their own checks.
  const std::vector<std::string> expected = core_test::TableChannels("+");
  EXPECT_EQ(registrar.messenger_.handler_changes(), expected);
  // The full count was already reached inside AddPlugin, so no handler was set after the handover.
  EXPECT_EQ(registrar.handlers_when_added_, expected.size());
  ASSERT_EQ(registrar.plugins_.size(), 1u);
  // The seeded 0.0.0 is still in place at the handover and 3.14.0 is found only afterwards, which
  // puts the library's registration after AddPlugin.
  EXPECT_NE(registrar.user_agent_when_added_.find("flutter-fire-core/0.0.0"), std::string::npos)
      << registrar.user_agent_when_added_;
  EXPECT_NE(registry.GetUserAgent().find("flutter-fire-core/3.14.0"), std::string::npos)
      << registry.GetUserAgent();

  // Destroying the plugin removes no handler.
  registrar.plugins_.clear();
  EXPECT_EQ(registrar.messenger_.handler_changes(), expected);
}

TEST_F(PluginTest, EveryMalformedRequestGetsItsErrorAndChangesNothing) {
  const std::string options = Required("k", "a", "", "p") + " " + kAbsent10;
  // A complete description record (81), well formed but of the wrong type where an options record
  // belongs. It reaches the cast of the custom value and fails there, while a plain list in that
  // place already fails as the wrong variant.
  const std::string response = "81 0c 04 07 00 0c 0e " + options + " 00 0d 00";
  // The arguments are checked in order and the first problem is the one reported: 0c 01 00
  // complains of the null name, not of the missing second element, while 0c 01 07 01 61 has a good
  // name and so gets as far as the missing element.
  const struct {
    const char* channel;
    std::string request;
    const char* error;
  } cases[] = {
      {core_messages::kInitializeApp, "", "bad variant access"},
      {core_messages::kInitializeApp, "07 01 61", "bad variant access"},
      {core_messages::kInitializeApp, "0c 00", "invalid vector subscript"},
      {core_messages::kInitializeApp, "0c 01 00", "app_name_arg unexpectedly null."},
      {core_messages::kInitializeApp, "0c 02 00 00", "app_name_arg unexpectedly null."},
      {core_messages::kInitializeApp, "0c 02 03 05 00 00 00 00", "bad variant access"},
      {core_messages::kInitializeApp, "0c 01 07 01 61", "invalid vector subscript"},
      {core_messages::kInitializeApp, "0c 02 07 01 61 00",
       "initialize_app_request_arg unexpectedly null."},
      {core_messages::kInitializeApp, "0c 02 07 01 61 0c 0e " + options, "bad variant access"},
      {core_messages::kInitializeApp, "0c 02 07 01 61 " + response, "Bad any_cast"},
      {core_messages::kSetDataCollection, "01", "bad variant access"},
      {core_messages::kSetDataCollection, "0c 00", "invalid vector subscript"},
      {core_messages::kSetDataCollection, "0c 01 00", "app_name_arg unexpectedly null."},
      {core_messages::kSetDataCollection, "0c 02 01 01", "bad variant access"},
      {core_messages::kSetDataCollection, "0c 01 07 01 61", "invalid vector subscript"},
      {core_messages::kSetDataCollection, "0c 02 07 01 61 00", "enabled_arg unexpectedly null."},
      {core_messages::kSetDataCollection, "0c 02 07 01 61 03 01 00 00 00", "bad variant access"},
      {core_messages::kSetResourceManagement, "", "bad variant access"},
      {core_messages::kSetResourceManagement, "0c 00", "invalid vector subscript"},
      {core_messages::kSetResourceManagement, "0c 02 00 01", "app_name_arg unexpectedly null."},
      {core_messages::kSetResourceManagement, "0c 01 07 01 61", "invalid vector subscript"},
      {core_messages::kSetResourceManagement, "0c 02 07 01 61 00",
       "enabled_arg unexpectedly null."},
      {core_messages::kSetResourceManagement, "0c 02 07 01 61 07 01 31", "bad variant access"},
      {core_messages::kDelete, "", "bad variant access"},
      {core_messages::kDelete, "0d 00", "bad variant access"},
      {core_messages::kDelete, "0c 00", "invalid vector subscript"},
      {core_messages::kDelete, "0c 01 00", "app_name_arg unexpectedly null."},
      {core_messages::kDelete, "0c 01 0d 00", "bad variant access"},
  };
  // One app exists before the bad requests, so the final check would notice a removal as well as
  // an addition. The first eight characters are three bytes: a list of one holding a description
  // record, which is the form of a success.
  ASSERT_EQ(
      Reply(core_messages::kInitializeApp, InitializeAppRequest("kept", options)).substr(0, 8),
      "0c 01 81");
  for (const auto& c : cases) {
    EXPECT_EQ(Reply(c.channel, c.request), Hex(ErrorReplyHex(c.error)))
        << c.channel << " " << c.request;
  }
  EXPECT_EQ(AppNames(), std::vector<std::string>{"kept"});
}

TEST_F(PluginTest, InitializeAppRepliesWithTheDescriptionOfTheNewApp) {
  // The request of the format document: database_url present but empty.
  const std::string request =
      "0c 02 07 02 61 62 80 0c 0e 07 01 6b 07 01 61 07 00 07 01 70 00 07 00 "
      "00 00 00 00 00 00 00 00";
  // The reply is a list of one description: the name, the options as a plain list without a
  // leading 80, a null flag and an empty map. The empty database_url sent as 07 00 at position 5
  // comes back as null.
  EXPECT_EQ(Reply(core_messages::kInitializeApp, request),
            Hex("0c 01 81 0c 04 07 02 61 62 0c 0e 07 01 6b 07 01 61 07 00 07 01 70 " +
                std::string(kAbsent10) + " 00 0d 00"));
  const auto app = registry_.FindApp("ab");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->options().api_key, "k");
  EXPECT_EQ(app->options().project_id, "p");
  EXPECT_EQ(app->options().database_url, "");
}

TEST_F(PluginTest, DescriptionKeepsOnlyTheRequiredFieldsDatabaseUrlAndStorageBucket) {
  // Positions 0 to 13 holding "a" to "n".
  std::string letters;
  for (char c = 'a'; c <= 'n'; ++c) letters += TextHex(std::string(1, c)) + " ";
  // Position 4 is described as null, "f" and "g" return at 5 and 6, and of the eight nulls after
  // them seven are positions 7 to 13 and the last is the flag.
  EXPECT_EQ(Reply(core_messages::kInitializeApp, InitializeAppRequest("full", letters)),
            Hex("0c 01 81 0c 04 " + TextHex("full") + " 0c 0e " + Required("a", "b", "c", "d") +
                " 00 " + TextHex("f") + " " + TextHex("g") + " 00 00 00 00 00 00 00 00 0d 00"));

  const auto app = registry_.FindApp("full");
  ASSERT_NE(app, nullptr);
  const firebase::AppOptions& options = app->options();
  EXPECT_EQ(options.api_key, "a");
  EXPECT_EQ(options.app_id, "b");
  EXPECT_EQ(options.messaging_sender_id, "c");
  EXPECT_EQ(options.project_id, "d");
  EXPECT_EQ(options.database_url, "f");
  EXPECT_EQ(options.storage_bucket, "g");
  EXPECT_EQ(options.tracking_id, "i");  // kept, though never described
  // All fourteen positions were filled, so an empty value here shows that none of them is passed
  // on as the package name.
  EXPECT_EQ(options.package_name, "");
}

// Repeating a name is not an error. The existing app is described again and the new options are
// dropped, so both replies and the registry show k1, never k2.
TEST_F(PluginTest, SecondInitializeAppUnderTheSameNameDescribesTheFirstOptions) {
  const std::string first = Required("k1", "a1", "s1", "p1") + " " + kAbsent10;
  const std::string second = Required("k2", "a2", "s2", "p2") + " " + kAbsent10;
  const std::string expected =
      Hex("0c 01 81 0c 04 " + TextHex("same") + " 0c 0e " + first + " 00 0d 00");
  EXPECT_EQ(Reply(core_messages::kInitializeApp, InitializeAppRequest("same", first)), expected);
  EXPECT_EQ(Reply(core_messages::kInitializeApp, InitializeAppRequest("same", second)), expected);
  EXPECT_EQ(registry_.FindApp("same")->options().api_key, "k1");
}

TEST_F(PluginTest, RefusedAppRepliesWithTheComponentsReason) {
  // The request itself is well formed, so it passes the plugin's checks and the refusal comes from
  // the component. The empty working directory offers no file to fill the missing key from.
  const std::string no_api_key = Required("", "a", "s", "p") + " " + kAbsent10;
  EXPECT_EQ(
      Reply(core_messages::kInitializeApp, InitializeAppRequest("refused", no_api_key)),
      Hex(ErrorReplyHex("App ID, API key, and Project ID must be specified in App options.")));
  EXPECT_TRUE(AppNames().empty());
}

TEST_F(PluginTest, TextsEndAtTheirFirstNul) {
  // Name "x\0y", api_key "k\0z".
  const std::string request = "0c 02 07 03 78 00 79 80 0c 0e 07 03 6b 00 7a " + TextHex("a") + " " +
                              TextHex("s") + " " + TextHex("p") + " " + kAbsent10;
  EXPECT_EQ(Reply(core_messages::kInitializeApp, request),
            Hex("0c 01 81 0c 04 " + TextHex("x") + " 0c 0e " + Required("k", "a", "s", "p") + " " +
                kAbsent10 + " 00 0d 00"));
  // The app is registered as "x" too, so the name is cut before the app is created and not just in
  // the reply.
  EXPECT_EQ(AppNames(), std::vector<std::string>{"x"});
}

TEST_F(PluginTest, InitializeCoreListsAppsInByteOrderWithTheDefaultAppLast) {
  // The outer list of one carries the result, which is itself an empty list when there are no
  // apps.
  EXPECT_EQ(Reply(core_messages::kInitializeCore, ""), Hex("0c 01 0c 00"));

  const std::string options = Required("k", "a", "s", "p") + " " + kAbsent10;
  for (const char* name : {"b", "__FIRAPP_DEFAULT", "B", "_x", "a"}) {
    ASSERT_EQ(
        Reply(core_messages::kInitializeApp, InitializeAppRequest(name, options)).substr(0, 8),
        "0c 01 81")
        << name;
  }
  std::string expected = "0c 01 0c 05";
  // In byte order B (42) comes before _ (5f), a (61) and b (62). The default name starts with 5f
  // 5f and would fall between "B" and "_x" (5f 78), so its last place is a rule of its own. The
  // apps were created in another order, so creation order cannot pass.
  for (const char* name : {"B", "_x", "a", "b", "__FIRAPP_DEFAULT"}) {
    expected += " 81 0c 04 " + TextHex(name) + " 0c 0e " + options + " 00 0d 00";
  }
  // Any request is accepted, null included.
  EXPECT_EQ(Reply(core_messages::kInitializeCore, ""), Hex(expected));
  EXPECT_EQ(Reply(core_messages::kInitializeCore, "0c 01 07 01 7a"), Hex(expected));
}

TEST_F(PluginTest, OptionsFromResourceRepliesWithTheConfigurationFile) {
  EXPECT_EQ(Reply(core_messages::kOptionsFromResource, ""),
            Hex(ErrorReplyHex("Failed to load default options")));

  quillet_test::TempWorkingDir::WriteFile("google-services.json", R"({
    "project_info": {"project_number": "s", "firebase_url": "u", "project_id": "p",
                     "storage_bucket": "b"},
    "client": [{"client_info": {"mobilesdk_app_id": "a",
                                "android_client_info": {"package_name": "pkg"}},
                "api_key": [{"current_key": "k"}]}]})");
  // The same request failed before the file existed, so a failure is not remembered. The result is
  // an options record (80) directly in the reply list, with positions 4 and 7 to 13 null; the
  // file's package name does not appear in it.
  EXPECT_EQ(Reply(core_messages::kOptionsFromResource, ""),
            Hex("0c 01 80 0c 0e " + Required("k", "a", "s", "p") + " 00 " + TextHex("u") + " " +
                TextHex("b") + " 00 00 00 00 00 00 00"));
  EXPECT_TRUE(AppNames().empty());
}

TEST_F(PluginTest, FlagsChangeNothingAndDeleteRemovesOnlyThatApp) {
  // No app "m" exists yet, and still the reply is a list of one null, the form of a success
  // without a value. Setting a flag neither needs an app nor creates one.
  EXPECT_EQ(Reply(core_messages::kSetDataCollection, "0c 02 07 01 6d 01"), Hex("0c 01 00"));
  EXPECT_EQ(Reply(core_messages::kSetResourceManagement, "0c 02 07 01 6d 02"), Hex("0c 01 00"));
  EXPECT_TRUE(AppNames().empty());

  const std::string options = Required("k", "a", "s", "p") + " " + kAbsent10;
  // "m" is the beginning of "mm", so a deletion that matched by prefix would remove both.
  for (const char* name : {"m", "mm"}) {
    ASSERT_EQ(
        Reply(core_messages::kInitializeApp, InitializeAppRequest(name, options)).substr(0, 8),
        "0c 01 81");
  }
  EXPECT_EQ(Reply(core_messages::kSetDataCollection, "0c 02 07 01 6d 01"), Hex("0c 01 00"));
  EXPECT_EQ(Reply(core_messages::kDelete, "0c 01 07 01 6d"), Hex("0c 01 00"));
  EXPECT_EQ(AppNames(), std::vector<std::string>{"mm"});
  // Deleting a name that is already gone succeeds again and leaves the other app alone.
  EXPECT_EQ(Reply(core_messages::kDelete, "0c 01 07 01 6d"), Hex("0c 01 00"));
  EXPECT_EQ(AppNames(), std::vector<std::string>{"mm"});
}

}  // namespace
