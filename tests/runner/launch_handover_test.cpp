// The hand-over of a later launch in this process: how the sender decides,
// through the seams of its system calls (the answers of another user's guard
// or of an instance running as administrator cannot be produced under Wine),
// how the receiver keeps a launch until the application listens, and what it
// passes on (which bytes it takes: launch_message_test.cpp). Across
// processes it is tested through the real program in the end-to-end tests.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>
#include <optional>
#include <string>
#include <vector>

#include "client/encodable_value.h"
#include "client/standard_message_codec.h"
#include "runner/instance/instance.h"
#include "runner/instance/launch_handover.h"
#include "runner/instance/single_instance_guard.h"
#include "system/unique_handle.h"
#include "tests/runner/launch_bytes.h"
#include "tests/support/cerr_capture.h"

namespace quillet {
namespace {

using flutter::EncodableList;
using flutter::EncodableValue;
using launch_test::Arguments;
using launch_test::Bytes;
using launch_test::Encode;
using launch_test::TextList;

// Records what is sent to the application, and lets a test send it the
// application's requests.
class RecordingMessenger : public flutter::BinaryMessenger {
 public:
  void Send(const std::string& channel, const uint8_t* message, size_t size,
            flutter::BinaryReply) const override {
    sent.push_back({channel, Bytes(message, message + size)});
  }
  void SetMessageHandler(const std::string& channel,
                         flutter::BinaryMessageHandler handler) override {
    if (handler) {
      handlers[channel] = std::move(handler);
    } else {
      handlers.erase(channel);
    }
  }
  // The reply to `request` from the application on `channel`; nothing when no
  // handler is installed.
  std::optional<Bytes> Request(const std::string& channel, const Bytes& request) {
    const auto handler = handlers.find(channel);
    if (handler == handlers.end()) return std::nullopt;
    Bytes reply;
    handler->second(request.data(), request.size(), [&reply](const uint8_t* data, size_t size) {
      reply.assign(data, data + size);
    });
    return reply;
  }
  std::optional<Bytes> Listen() {
    return Request("quillet.instance", Encode(TextList({"listen"})));
  }
  std::optional<Bytes> ListenWithFolders() {
    return Request("quillet.instance", Encode(TextList({"listen", "withWorkingDirectory"})));
  }
  // The argument lists of the launches sent, oldest first.
  std::vector<Arguments> Launches() const {
    std::vector<Arguments> launches;
    for (const auto& [channel, bytes] : sent) {
      EXPECT_EQ(channel, "quillet.instance");
      const auto value = flutter::StandardMessageCodec::GetInstance().DecodeMessage(bytes);
      const auto& list = std::get<EncodableList>(*value);
      EXPECT_EQ(list.size(), 2u);
      EXPECT_EQ(list.at(0), EncodableValue("launched"));
      Arguments arguments;
      for (const EncodableValue& item : std::get<EncodableList>(list.at(1))) {
        arguments.push_back(std::get<std::string>(item));
      }
      launches.push_back(arguments);
    }
    return launches;
  }
  mutable std::vector<std::pair<std::string, Bytes>> sent;
  std::map<std::string, flutter::BinaryMessageHandler> handlers;
};

const char kDropped[] = "Dropped a launch handed over by another instance: ";

HandedLaunch Launch(const Arguments& arguments) { return {"C:\\", arguments}; }

TEST(LaunchHandOverTest, ReceivedLaunchGoesToTheApplicationOnItsChannel) {
  const Bytes bytes = EncodeHandOver({"C:\\notes", {"--open", "x.txt"}});
  COPYDATASTRUCT data{kHandOverTag, static_cast<DWORD>(bytes.size()),
                      const_cast<uint8_t*>(bytes.data())};
  RecordingMessenger messenger;
  LaunchInbox inbox;
  inbox.Attach(&messenger);
  // The inbox's table is its one channel, under its exact name.
  ASSERT_EQ(LaunchInbox::Channels().size(), 1u);
  EXPECT_STREQ(LaunchInbox::Channels().begin()->name, "quillet.instance");
  ASSERT_EQ(messenger.handlers.size(), 1u);
  EXPECT_EQ(messenger.handlers.begin()->first, "quillet.instance");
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

TEST(LaunchInboxTest, LaunchesWaitForTheApplicationAndArriveInOrderOnce) {
  RecordingMessenger messenger;
  LaunchInbox inbox;
  quillet_test::CerrCapture log;
  // Before the engine runs, and before the application listens.
  EXPECT_TRUE(inbox.Accept(Launch({"one"})));
  inbox.Attach(&messenger);
  EXPECT_TRUE(inbox.Accept(Launch({"two", ""})));
  EXPECT_TRUE(messenger.sent.empty());
  // Requests other than ["listen"] change nothing and get no answer.
  EXPECT_EQ(messenger.Request("quillet.instance", Encode(TextList({"hear"}))), Bytes());
  {
    quillet_test::CerrCapture codec_lines;
    EXPECT_EQ(messenger.Request("quillet.instance", {0x0c, 0xff}), Bytes());
    // The codec's complaint, then the channel's.
    EXPECT_NE(codec_lines.text().find("Unable to decode message on channel quillet.instance\n"),
              std::string::npos);
  }
  EXPECT_TRUE(messenger.sent.empty());

  EXPECT_EQ(messenger.Listen(), Encode(EncodableValue(EncodableList{EncodableValue()})));
  EXPECT_TRUE(inbox.Accept(Launch({"three"})));
  EXPECT_EQ(messenger.Launches(), (std::vector<Arguments>{{"one"}, {"two", ""}, {"three"}}));
  EXPECT_EQ(inbox.waiting(), 0u);
  // Listening again delivers nothing twice.
  messenger.Listen();
  EXPECT_EQ(messenger.sent.size(), 3u);
  EXPECT_EQ(log.text(), "");
}

// An application that listens as before gets the launch as before; asking
// for the working directory, it gets it last. Listening twice, the last
// request counts.
TEST(LaunchInboxTest, TheWorkingDirectoryArrivesWhenTheApplicationAsksForIt) {
  const HandedLaunch launch{"C:\\Users\\ann", {"notes\\today.md"}};
  const EncodableValue arguments = TextList({"notes\\today.md"});
  const Bytes as_before =
      Encode(EncodableValue(EncodableList{EncodableValue("launched"), arguments}));
  const Bytes with_folder = Encode(EncodableValue(
      EncodableList{EncodableValue("launched"), arguments, EncodableValue("C:\\Users\\ann")}));
  RecordingMessenger messenger;
  LaunchInbox inbox;
  inbox.Attach(&messenger);
  EXPECT_TRUE(inbox.Accept(launch));
  messenger.Listen();
  EXPECT_TRUE(inbox.Accept(launch));
  EXPECT_EQ(messenger.ListenWithFolders(), Encode(EncodableValue(EncodableList{EncodableValue()})));
  EXPECT_TRUE(inbox.Accept(launch));
  messenger.Listen();
  EXPECT_TRUE(inbox.Accept(launch));
  ASSERT_EQ(messenger.sent.size(), 4u);
  EXPECT_EQ(messenger.sent[0].second, as_before);
  EXPECT_EQ(messenger.sent[1].second, as_before);
  EXPECT_EQ(messenger.sent[2].second, with_folder);
  EXPECT_EQ(messenger.sent[3].second, as_before);
  // Any other option is no listen request.
  EXPECT_EQ(messenger.Request("quillet.instance", Encode(TextList({"listen", "folder"}))), Bytes());
  EXPECT_EQ(messenger.Request("quillet.instance",
                              Encode(TextList({"listen", "withWorkingDirectory", "x"}))),
            Bytes());
}

TEST(LaunchInboxTest, BeyondItsBoundsTheOldestIsDroppedWithALine) {
  const std::string bounds = "more than " + std::to_string(kMaxWaitingLaunches) + " launches or " +
                             std::to_string(kMaxWaitingLaunchBytes) +
                             " bytes waited for the application";
  struct Case {
    const char* what;
    size_t launches;
    size_t argument_size;
    size_t kept;
  };
  // A launch with a 100,000-byte argument takes a little more: ten fit.
  const Case cases[] = {
      {"as many launches as allowed", kMaxWaitingLaunches, 1, kMaxWaitingLaunches},
      {"three launches too many", kMaxWaitingLaunches + 3, 1, kMaxWaitingLaunches},
      {"more bytes than allowed", 12, 100000, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingMessenger messenger;
    LaunchInbox inbox;
    inbox.Attach(&messenger);
    quillet_test::CerrCapture log;
    for (size_t i = 0; i < c.launches; ++i) {
      EXPECT_TRUE(inbox.Accept(Launch({std::to_string(i), std::string(c.argument_size, 'x')})));
    }
    messenger.Listen();
    const std::vector<Arguments> launches = messenger.Launches();
    ASSERT_EQ(launches.size(), c.kept);
    // The newest are kept, in order.
    for (size_t i = 0; i < c.kept; ++i) {
      EXPECT_EQ(launches[i].at(0), std::to_string(c.launches - c.kept + i));
    }
    std::string expected;
    for (size_t i = c.kept; i < c.launches; ++i) expected += kDropped + bounds + ".\n";
    EXPECT_EQ(log.text(), expected);
  }
}

TEST(LaunchInboxTest, WhatStillWaitsWhenTheWindowGoesIsDroppedWithALineEach) {
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "destroyed unclosed");
    RecordingMessenger messenger;
    quillet_test::CerrCapture log;
    {
      LaunchInbox inbox;
      inbox.Attach(&messenger);
      inbox.Accept(Launch({"a"}));
      inbox.Accept(Launch({"b"}));
      if (closed) {
        inbox.Close();
        EXPECT_FALSE(inbox.Accept(Launch({"c"})));
      }
    }
    const std::string line = std::string(kDropped) + "the application ended before it listened.\n";
    EXPECT_EQ(log.text(), line + line);
    EXPECT_TRUE(messenger.sent.empty());
  }
}

// What the sender's system calls answer, and what it asked of them.
struct FakeSystem {
  DWORD guard_error = ERROR_SUCCESS;  // ERROR_ALREADY_EXISTS: held elsewhere
  bool guard_made = true;
  HWND instance = nullptr;
  // Per tag sent: answered, the answer, the error when unanswered.
  std::map<ULONG_PTR, std::tuple<bool, DWORD_PTR, DWORD>> answers;
  bool instance_above = true;
  int guard_calls = 0;
  int find_calls = 0;
  std::vector<ULONG_PTR> sent_tags;
  std::vector<Bytes> sent_bytes;
};
FakeSystem fake;

HandOverApi FakeApi() {
  HandOverApi api;
  api.create_guard = [](const wchar_t*, DWORD* error) -> HANDLE {
    ++fake.guard_calls;
    *error = fake.guard_error;
    // A real event, which the guard closes or keeps as it would its own.
    return fake.guard_made ? CreateEventW(nullptr, FALSE, FALSE, nullptr) : nullptr;
  };
  api.find_instance = [](const std::set<HWND>& tried, DWORD* process_id) -> HWND {
    ++fake.find_calls;
    *process_id = GetCurrentProcessId();
    return tried.count(fake.instance) ? nullptr : fake.instance;
  };
  api.send = [](HWND, const COPYDATASTRUCT& data, UINT, DWORD_PTR* answer, DWORD* error) {
    fake.sent_tags.push_back(data.dwData);
    const auto* bytes = static_cast<const uint8_t*>(data.lpData);
    fake.sent_bytes.emplace_back(bytes, bytes + data.cbData);
    const auto found = fake.answers.find(data.dwData);
    if (found == fake.answers.end()) {
      *answer = FALSE;
      return true;
    }
    *answer = std::get<1>(found->second);
    *error = std::get<2>(found->second);
    return std::get<0>(found->second);
  };
  api.runs_above = [](DWORD) { return fake.instance_above; };
  return api;
}

const char kUnreached[] = "This launch of Quillet reached no running instance: ";

// A window of this process that find_instance names as the running instance.
quillet::UniqueWindow FakeInstanceWindow() {
  return quillet::UniqueWindow(CreateWindowExW(0, L"STATIC", L"instance", 0, 0, 0, 10, 10, nullptr,
                                               nullptr, nullptr, nullptr));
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
    std::string failure;
    EXPECT_EQ(TakeGuardOrHandOver(launch, &failure, FakeApi(), 2000, guard), c.route);
    EXPECT_EQ(failure, c.failure);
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

// A restart by Windows that finds the guard held hands nothing over and
// tells no one (the lines go to the log only); one that finds it free is the
// instance, without the marker.
TEST(LaunchSenderTest, ARestartThatFindsTheGuardHeldEndsQuietly) {
  const quillet::UniqueWindow instance = FakeInstanceWindow();
  ASSERT_TRUE(instance);
  struct Case {
    const char* what;
    DWORD guard_error;
    bool guard_made;
    bool instance;
  };
  const Case cases[] = {
      {"the guard is free", ERROR_SUCCESS, true, true},
      {"this user's Quillet runs", ERROR_ALREADY_EXISTS, true, false},
      {"another user's Quillet holds the guard", ERROR_ACCESS_DENIED, false, false},
      {"another kind of object has the guard's name", ERROR_INVALID_HANDLE, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstanceGuard guard(L"Local\\quillet-restart-test");
    fake = FakeSystem{};
    fake.guard_error = c.guard_error;
    fake.guard_made = c.guard_made;
    fake.instance = instance.get();
    fake.answers = {{kHandOverTag, {true, TRUE, ERROR_SUCCESS}}};
    LaunchCommand restart;
    restart.restart = true;
    quillet_test::CerrCapture cerr;
    const std::optional<std::vector<std::string>> arguments =
        StartInstance(restart, FailureNotice::kLinesAndMessageBox, FakeApi(), guard);
    EXPECT_EQ(arguments.has_value(), c.instance);
    if (arguments) {
      EXPECT_TRUE(arguments->empty());
    }
    EXPECT_EQ(fake.guard_calls, 1);
    EXPECT_EQ(fake.find_calls, 0) << "looked for an instance to hand the restart to";
    EXPECT_TRUE(fake.sent_tags.empty());
    EXPECT_EQ(cerr.text(), "");
  }
}

// The process's hold on the guard: taken once, kept, and granted to one
// window only; Create keeps its contract through this.
TEST(LaunchSenderTest, TheGuardIsTakenOnceAndAdmitsOneWindow) {
  const std::wstring name = L"Local\\quillet-guard-test-" + std::to_wstring(GetCurrentProcessId());
  InstanceGuard guard(name);
  EXPECT_EQ(guard.Take().outcome, GuardOutcome::kTaken);
  EXPECT_EQ(guard.Take().outcome, GuardOutcome::kTaken) << "this process holds it";
  // Another holder's view of the same name.
  EXPECT_EQ(AcquireSingleInstanceGuard(name.c_str()).outcome, GuardOutcome::kHeldElsewhere);
  EXPECT_TRUE(guard.AdmitWindowOnce());
  EXPECT_FALSE(guard.AdmitWindowOnce());

  // An object of another kind under the name: the event cannot be made, and
  // no window is admitted.
  const std::wstring taken_name = name + L"-mutex";
  const quillet::UniqueKernelHandle mutex(CreateMutexW(nullptr, FALSE, taken_name.c_str()));
  ASSERT_TRUE(mutex);
  InstanceGuard unusable(taken_name);
  EXPECT_EQ(unusable.Take().outcome, GuardOutcome::kUnusable);
  EXPECT_FALSE(unusable.AdmitWindowOnce());
}

}  // namespace
}  // namespace quillet
