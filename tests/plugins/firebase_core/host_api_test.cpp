// The host channels over a fake implementation: which handlers SetUp
// installs and removes, how requests reach the operations, how results and
// errors become replies, and what the guard and the codec do on failure.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugins/firebase_core/host_api.h"
#include "tests/plugins/firebase_core/core_test_support.h"
#include "tests/support/core_channel_names.h"

namespace {

using core_test::CerrCapture;
using core_test::ErrorReplyHex;
using core_test::FakeMessenger;
using core_test::FromHex;
using core_test::TableChannels;
using core_test::ToHex;
using namespace firebase_core;

// Records each call; what the operation then does is up to the test.
class FakeApi : public FirebaseCoreHostApi, public FirebaseAppHostApi {
 public:
  // Each operation adds its line before it answers, so an empty list proves that a request never
  // got this far.
  std::vector<std::string> calls;
  // Unless a test replaces them, the hooks answer at once with an empty success.
  // optionsFromResource has no hook and does the same directly.
  std::function<void(ResultCallback<PigeonInitializeResponse>)> on_initialize_app =
      [](ResultCallback<PigeonInitializeResponse> result) { result(PigeonInitializeResponse()); };
  std::function<void(ResultCallback<flutter::EncodableList>)> on_initialize_core =
      [](ResultCallback<flutter::EncodableList> result) { result(flutter::EncodableList()); };
  // One hook serves the three operations that have no result value.
  std::function<void(VoidResultCallback)> on_void = [](VoidResultCallback result) {
    result(std::nullopt);
  };

  void initializeApp(const std::string& app_name, const PigeonFirebaseOptions& request,
                     ResultCallback<PigeonInitializeResponse> result) override {
    // An absent database_url is logged as "absent" and an empty one as nothing, so a line ending
    // in "p," shows that the empty text arrived as a text.
    calls.push_back("initializeApp " + app_name + " " + request.api_key() + "," + request.app_id() +
                    "," + request.messaging_sender_id() + "," + request.project_id() + "," +
                    request.database_url().value_or("absent"));
    on_initialize_app(std::move(result));
  }
  void initializeCore(ResultCallback<flutter::EncodableList> result) override {
    calls.push_back("initializeCore");
    on_initialize_core(std::move(result));
  }
  void optionsFromResource(ResultCallback<PigeonFirebaseOptions> result) override {
    calls.push_back("optionsFromResource");
    result(PigeonFirebaseOptions());
  }
  void setAutomaticDataCollectionEnabled(const std::string& app_name, bool enabled,
                                         VoidResultCallback result) override {
    calls.push_back("setAutomaticDataCollectionEnabled " + app_name + (enabled ? " 1" : " 0"));
    on_void(std::move(result));
  }
  void setAutomaticResourceManagementEnabled(const std::string& app_name, bool enabled,
                                             VoidResultCallback result) override {
    calls.push_back("setAutomaticResourceManagementEnabled " + app_name + (enabled ? " 1" : " 0"));
    on_void(std::move(result));
  }
  void Delete(const std::string& app_name, VoidResultCallback result) override {
    calls.push_back("delete " + app_name);
    on_void(std::move(result));
  }
};

class HostApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Core first, then app: TableChannels lists the names in this order, and the handler log is
    // compared with it.
    FirebaseCoreHostApi::SetUp(&messenger_, &api_);
    FirebaseAppHostApi::SetUp(&messenger_, &api_);
  }

  // Keeps two outcomes apart: "no reply" when the handler did not answer, and an empty string when
  // it answered with zero bytes, as for an undecodable request.
  std::string Reply(const std::string& channel, const std::string& request_hex) {
    const auto reply = messenger_.Deliver(channel, FromHex(request_hex));
    return reply ? ToHex(*reply) : "no reply";
  }

  FakeMessenger messenger_;
  FakeApi api_;
};

// The order counts too: a channel that is renamed, missing or moved in the tables fails the
// comparison.
TEST(ChannelTableTest, TheTablesNameEveryChannelAsTheApplicationDoes) {
  const std::vector<std::string> expected(std::begin(core_messages::kAllChannels),
                                          std::end(core_messages::kAllChannels));
  EXPECT_EQ(TableChannels(), expected);
}

TEST_F(HostApiTest, SetUpInstallsTheTablesChannelsInOrderAndNullRemovesThem) {
  // The fixture has already installed the handlers, so the log starts with a "+" for each channel,
  // and these two calls add a "-" for each in the same order.
  FirebaseCoreHostApi::SetUp(&messenger_, nullptr);
  FirebaseAppHostApi::SetUp(&messenger_, nullptr);
  std::vector<std::string> expected = TableChannels("+");
  const std::vector<std::string> removed = TableChannels("-");
  expected.insert(expected.end(), removed.begin(), removed.end());
  EXPECT_EQ(messenger_.handler_changes(), expected);
}

TEST_F(HostApiTest, RequestsReachTheOperationsAndResultsAreFramed) {
  // Some requests carry more than the operation needs: initializeCore gets a bare string,
  // setAutomaticResourceManagementEnabled a third element (the integer 1) and delete a trailing
  // null. The surplus is ignored and the normal reply follows.
  const struct {
    const char* channel;
    std::string request;
    std::string call;
    std::string reply;
  } cases[] = {
      {core_messages::kInitializeApp,
       "0c 02 07 02 61 62 80 0c 0e 07 01 6b 07 01 61 07 00 07 01 70 00 07 00 "
       "00 00 00 00 00 00 00 00",
       "initializeApp ab k,a,,p,",
       "0c 01 81 0c 04 07 00 0c 0e 07 00 07 00 07 00 07 00 00 00 00 00 00 00 00 00 00 00 00 0d "
       "00"},
      {core_messages::kInitializeCore, "", "initializeCore", "0c 01 0c 00"},
      {core_messages::kInitializeCore, "07 01 61", "initializeCore", "0c 01 0c 00"},
      {core_messages::kOptionsFromResource, "0c 00", "optionsFromResource",
       "0c 01 80 0c 0e 07 00 07 00 07 00 07 00 00 00 00 00 00 00 00 00 00 00"},
      {core_messages::kSetDataCollection, "0c 02 07 01 61 01",
       "setAutomaticDataCollectionEnabled a 1", "0c 01 00"},
      {core_messages::kSetResourceManagement, "0c 03 07 01 61 02 03 01 00 00 00",
       "setAutomaticResourceManagementEnabled a 0", "0c 01 00"},
      {core_messages::kDelete, "0c 02 07 01 62 00", "delete b", "0c 01 00"},
  };
  for (const auto& c : cases) {
    // The cases share one fixture, so the log is emptied first. Comparing it with a list of one
    // then also catches a second call.
    api_.calls.clear();
    EXPECT_EQ(Reply(c.channel, c.request), ToHex(FromHex(c.reply))) << c.channel;
    EXPECT_EQ(api_.calls, std::vector<std::string>{c.call}) << c.channel;
  }
}

TEST_F(HostApiTest, OperationErrorsBecomeTheErrorTriple) {
  api_.on_initialize_app = [](ResultCallback<PigeonInitializeResponse> result) {
    // Code, message and details keep this order in the reply: "c", "m", then 03 07 00 00 00 for
    // the 32-bit integer 7. The errors below give no details and get a null there.
    result(FlutterError("c", "m", flutter::EncodableValue(int32_t{7})));
  };
  api_.on_initialize_core = [](ResultCallback<flutter::EncodableList> result) {
    result(FlutterError("y", "Error"));
  };
  api_.on_void = [](VoidResultCallback result) { result(FlutterError("x", "Error")); };
  EXPECT_EQ(Reply(core_messages::kInitializeApp,
                  "0c 02 07 01 61 80 0c 0e 07 00 07 00 07 00 07 00 00 00 00 00 00 00 00 00 00 00"),
            "0c 03 07 01 63 07 01 6d 03 07 00 00 00");
  EXPECT_EQ(Reply(core_messages::kInitializeCore, ""), ToHex(FromHex(ErrorReplyHex("y"))));
  EXPECT_EQ(Reply(core_messages::kDelete, "0c 01 07 01 61"), ToHex(FromHex(ErrorReplyHex("x"))));
}

// An operation that reports twice: the channel replies once, with the first.
TEST_F(HostApiTest, OnlyTheFirstResultIsReplied) {
  // The first result is a success, so a reply made from the later error would be a list of three
  // instead of "0c 01 00". Deliver also fails the test if both are sent.
  api_.on_void = [](VoidResultCallback result) {
    result(std::nullopt);
    result(FlutterError("late", "Error"));
  };
  EXPECT_EQ(Reply(core_messages::kDelete, "0c 01 07 01 61"), "0c 01 00");
}

TEST_F(HostApiTest, GuardRepliesWithTheErrorsDescriptionOnlyWhenNothingWasSent) {
  // Nothing is sent before the exception, so the guard replies with the exception's text in first
  // place: "boom", "Error", null.
  api_.on_initialize_core = [](ResultCallback<flutter::EncodableList>) {
    throw std::runtime_error("boom");
  };
  EXPECT_EQ(Reply(core_messages::kInitializeCore, ""), ToHex(FromHex(ErrorReplyHex("boom"))));

  // Here the success is out before the exception, so a reply from the guard would be a second one
  // to the same request.
  api_.on_void = [](VoidResultCallback result) {
    result(std::nullopt);
    throw std::runtime_error("after the reply");
  };
  EXPECT_EQ(Reply(core_messages::kDelete, "0c 01 07 01 61"), "0c 01 00");
}

TEST_F(HostApiTest, UndecodableRequestNeverReachesTheOperation) {
  CerrCapture cerr;
  // Record 80 is followed by a null instead of a list. The type itself is known on this channel,
  // so the channel's line comes without an "Unknown type" line before it.
  EXPECT_EQ(Reply(core_messages::kInitializeApp, "0c 02 07 01 61 80 00"), "");
  EXPECT_TRUE(api_.calls.empty());
  EXPECT_EQ(cerr.text(),
            "Unable to decode message on channel dev.flutter.pigeon.FirebaseCoreHostApi."
            "initializeApp\n");
}

TEST_F(HostApiTest, AppChannelsUseThePlainCodec) {
  // 128 means nothing there: an unknown type, so the request is undecodable.
  CerrCapture cerr;
  // The 80 stands where the bool belongs. The reply is empty rather than an error triple, because
  // decoding fails before the arguments are looked at.
  EXPECT_EQ(Reply(core_messages::kSetDataCollection, "0c 02 07 01 61 80"), "");
  EXPECT_EQ(cerr.text(),
            std::string("Unknown type in StandardCodecSerializer::ReadValueOfType: 128\n"
                        "Unable to decode message on channel ") +
                core_messages::kSetDataCollection + "\n");
  EXPECT_TRUE(api_.calls.empty());
}

}  // namespace
