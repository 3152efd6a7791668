// The hand-over of a later launch in this process: how the sender decides,
// through the seams of its system calls (the answers of another user's guard
// or of an instance running as administrator cannot be produced under Wine),
// and what the receiver passes on (which bytes it takes:
// launch_message_test.cpp; how it keeps them: launch_inbox_test.cpp).
// Across processes it is tested through the real program in the end-to-end
// tests.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "runner/instance/launch_handover.h"
#include "runner/instance/single_instance_guard.h"
#include "system/unique_handle.h"
#include "tests/runner/instance/fake_hand_over.h"
#include "tests/runner/instance/launch_bytes.h"
#include "tests/runner/instance/recording_messenger.h"
#include "tests/support/cerr_capture.h"

namespace quillet {
namespace {

using flutter::EncodableList;
using flutter::EncodableValue;
using namespace launch_test;

TEST(LaunchHandOverTest, ReceivedLaunchGoesToTheApplicationOnItsChannel) {
  const Bytes bytes = EncodeHandOver({"C:\\notes", {"--open", "x.txt"}});
  COPYDATASTRUCT data{kHandOverTag, static_cast<DWORD>(bytes.size()),
                      const_cast<uint8_t*>(bytes.data())};
  RecordingMessenger messenger;
  LaunchInbox inbox;
  inbox.Attach(&messenger);
  ASSERT_EQ(messenger.handlers.count("quillet.instance"), 1u);
  EXPECT_EQ(messenger.ListenWithFolders(), Encode(EncodableValue(EncodableList{EncodableValue()})));
  quillet_test::CerrCapture log;
  EXPECT_EQ(ReceiveHandOver(nullptr, &data, &inbox), TRUE);
  ASSERT_EQ(messenger.sent.size(), 1u);
  EXPECT_EQ(messenger.sent[0].first, "quillet.instance");
  EXPECT_EQ(
      messenger.sent[0].second,
      Encode(EncodableValue(EncodableList{EncodableValue("launched"), TextList({"--open", "x.txt"}),
                                          EncodableValue("C:\\notes")})));
  EXPECT_EQ(log.text(), "");
}

TEST(LaunchHandOverTest, AnythingElseIsDroppedWithAWarning) {
  const Bytes valid = EncodeHandOver({"C:\\", {"a"}});
  const Bytes number = Encode(EncodableValue(7));
  const Bytes no_folder = Encode(TextList({}));
  RecordingMessenger messenger;
  LaunchInbox inbox;
  inbox.Attach(&messenger);
  messenger.Listen();
  struct Case {
    const char* what;
    ULONG_PTR tag;
    const Bytes* bytes;
    bool no_data;
    const char* warning;
  };
  const Case cases[] = {
      {"another tag", kHandOverTag + 1, &valid, false, "not a hand-over"},
      // An earlier release's hand-over: it goes only to its own executable,
      // so it never comes here but from something else.
      {"the tag without a folder", kHandOverTagWithoutFolder, &valid, false, "not a hand-over"},
      {"no folder", kHandOverTag, &no_folder, false, "no working directory"},
      {"a length without data", kHandOverTag, &valid, true, "no data"},
      {"not a list", kHandOverTag, &number, false, "not a list of strings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    COPYDATASTRUCT data{c.tag, static_cast<DWORD>(c.bytes->size()),
                        c.no_data ? nullptr : const_cast<uint8_t*>(c.bytes->data())};
    quillet_test::CerrCapture log;
    EXPECT_EQ(ReceiveHandOver(nullptr, &data, &inbox), FALSE);
    EXPECT_EQ(log.text(), std::string(kDropped) + c.warning + ".\n");
  }
  EXPECT_TRUE(messenger.sent.empty());
}

TEST(LaunchHandOverTest, AClosingInstanceRefusesSilentlySoTheSenderTriesAgain) {
  const Bytes valid = EncodeHandOver({"C:\\", {"a"}});
  COPYDATASTRUCT data{kHandOverTag, static_cast<DWORD>(valid.size()),
                      const_cast<uint8_t*>(valid.data())};
  RecordingMessenger messenger;
  LaunchInbox inbox;
  inbox.Attach(&messenger);
  messenger.Listen();
  inbox.Close();
  quillet_test::CerrCapture log;
  EXPECT_EQ(ReceiveHandOver(nullptr, &data, &inbox), FALSE);
  // Whatever it is sent, such as the sender's second try for an earlier
  // release.
  data.dwData = kHandOverTagWithoutFolder;
  EXPECT_EQ(ReceiveHandOver(nullptr, &data, &inbox), FALSE);
  EXPECT_EQ(ReceiveHandOver(nullptr, &data, nullptr), FALSE);
  EXPECT_EQ(log.text(), "");
  EXPECT_TRUE(messenger.sent.empty());
  EXPECT_TRUE(messenger.handlers.empty()) << "the closed inbox still serves its channel";
}

// Access denied, on the guard or on the message, ends the launch at once
// with its own reason; never a wait for the time limit.
TEST(LaunchSenderTest, EachAnswerOfTheSystemGivesItsRouteAndReason) {
  const quillet::UniqueWindow instance = FakeInstanceWindow();
  ASSERT_TRUE(instance);
  const HandedLaunch launch{"C:\\typed here", {"notes\\today.md"}};
  struct Case {
    const char* what;
    DWORD guard_error;
    bool guard_made;
    std::map<ULONG_PTR, std::tuple<bool, DWORD_PTR, DWORD>> answers;
    bool instance_above;
    LaunchRoute route;
    std::vector<ULONG_PTR> tags;
    std::string failure;
  };
  const std::map<ULONG_PTR, std::tuple<bool, DWORD_PTR, DWORD>> denied = {
      {kHandOverTag, {false, FALSE, ERROR_ACCESS_DENIED}}};
  const Case cases[] = {
      {"the guard is free", ERROR_SUCCESS, true, {}, true, LaunchRoute::kInstance, {}, ""},
      {"another user's instance holds the guard",
       ERROR_ACCESS_DENIED,
       false,
       {},
       true,
       LaunchRoute::kFailed,
       {},
       std::string(kUnreached) +
           "Quillet is already running for another user or in another session, or as "
           "administrator, and this launch may not reach it."},
      {"another kind of object has the guard's name",
       ERROR_INVALID_HANDLE,
       false,
       {},
       true,
       LaunchRoute::kFailed,
       {},
       std::string(kUnreached) + "its single-instance guard cannot be made (error 6)."},
      {"the instance takes the launch",
       ERROR_ALREADY_EXISTS,
       true,
       {{kHandOverTag, {true, TRUE, ERROR_SUCCESS}}},
       true,
       LaunchRoute::kHandedOver,
       {kHandOverTag},
       ""},
      {"the instance runs as administrator",
       ERROR_ALREADY_EXISTS,
       true,
       denied,
       true,
       LaunchRoute::kFailed,
       {kHandOverTag},
       std::string(kUnreached) +
           "the running instance runs as administrator, and Windows keeps this launch, which "
           "does not, from reaching it."},
      // Denied by a window not above this launch: not that reason, so the
      // launch waits out its time as for any window that does not answer.
      {"denied, but the instance does not run above this launch",
       ERROR_ALREADY_EXISTS,
       true,
       denied,
       false,
       LaunchRoute::kFailed,
       {kHandOverTag},
       std::string(kUnreached) + "the running instance did not answer within 2 seconds."},
      {"an earlier release takes the arguments alone",
       ERROR_ALREADY_EXISTS,
       true,
       {{kHandOverTagWithoutFolder, {true, TRUE, ERROR_SUCCESS}}},
       true,
       LaunchRoute::kHandedOver,
       {kHandOverTag, kHandOverTagWithoutFolder},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstanceGuard guard(L"Local\\quillet-sender-test");
    fake = FakeSystem{};
    fake.guard_error = c.guard_error;
    fake.guard_made = c.guard_made;
    fake.instance = instance.get();
    fake.answers = c.answers;
    fake.instance_above = c.instance_above;
    const HandOverResult result = TakeGuardOrHandOver(launch, FakeApi(), 2000, guard);
    EXPECT_EQ(result.route, c.route);
    EXPECT_EQ(result.failure, c.failure);
    EXPECT_EQ(fake.sent_tags, c.tags);
    if (c.instance_above) {
      EXPECT_EQ(fake.guard_calls, 1) << "tried the guard again instead of ending";
    }
    if (!c.tags.empty()) {
      EXPECT_EQ(fake.sent_bytes[0], EncodeHandOver(launch));
    }
    if (c.tags.size() > 1) {
      EXPECT_EQ(fake.sent_bytes[1], EncodeHandOverWithoutFolder(launch.arguments));
    }
  }
}

}  // namespace
}  // namespace quillet
