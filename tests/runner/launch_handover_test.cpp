// The hand-over of a later launch in this process: how the receiver keeps a
// launch until the application listens, and what it passes on (which bytes
// it takes: launch_message_test.cpp). Across processes it is tested through the real program in the
// end-to-end tests.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cerr_capture.h"
#include "launch_bytes.h"
#include "client/encodable_value.h"
#include "client/standard_message_codec.h"
#include "launch_handover.h"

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
  // The argument lists of the launches sent, oldest first.
  std::vector<Arguments> Launches() const {
    std::vector<Arguments> launches;
    for (const auto& [channel, bytes] : sent) {
      EXPECT_EQ(channel, "quillet.instance");
      const auto value = flutter::StandardMessageCodec::GetInstance().DecodeMessage(bytes);
      const auto& list = std::get<EncodableList>(*value);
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

TEST(LaunchHandOverTest, ReceivedLaunchGoesToTheApplicationOnItsChannel) {
  const Bytes bytes = EncodeHandOver({"--open", "x.txt"});
  COPYDATASTRUCT data{kHandOverTag, static_cast<DWORD>(bytes.size()),
                      const_cast<uint8_t*>(bytes.data())};
  RecordingMessenger messenger;
  LaunchInbox inbox;
  inbox.Attach(&messenger);
  EXPECT_EQ(messenger.Listen(), Encode(EncodableValue(EncodableList{EncodableValue()})));
  quillet_test::CerrCapture log;
  EXPECT_EQ(ReceiveHandOver(nullptr, &data, &inbox), TRUE);
  ASSERT_EQ(messenger.sent.size(), 1u);
  EXPECT_EQ(messenger.sent[0].first, "quillet.instance");
  EXPECT_EQ(messenger.sent[0].second,
            Encode(EncodableValue(
                EncodableList{EncodableValue("launched"), TextList({"--open", "x.txt"})})));
  EXPECT_EQ(log.text(), "");
}

TEST(LaunchHandOverTest, AnythingElseIsDroppedWithAWarning) {
  const Bytes valid = EncodeHandOver({"a"});
  const Bytes number = Encode(EncodableValue(7));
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
  const Bytes valid = EncodeHandOver({"a"});
  COPYDATASTRUCT data{kHandOverTag, static_cast<DWORD>(valid.size()),
                      const_cast<uint8_t*>(valid.data())};
  RecordingMessenger messenger;
  LaunchInbox inbox;
  inbox.Attach(&messenger);
  messenger.Listen();
  inbox.Close();
  quillet_test::CerrCapture log;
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
  EXPECT_TRUE(inbox.Accept({"one"}));
  inbox.Attach(&messenger);
  EXPECT_TRUE(inbox.Accept({"two", ""}));
  EXPECT_TRUE(messenger.sent.empty());
  // Requests other than ["listen"] change nothing and get no answer.
  EXPECT_EQ(messenger.Request("quillet.instance", Encode(TextList({"hear"}))), Bytes());
  {
    quillet_test::CerrCapture codec_lines;  // the codec's own complaint
    EXPECT_EQ(messenger.Request("quillet.instance", {0x0c, 0xff}), Bytes());
  }
  EXPECT_TRUE(messenger.sent.empty());

  EXPECT_EQ(messenger.Listen(), Encode(EncodableValue(EncodableList{EncodableValue()})));
  EXPECT_TRUE(inbox.Accept({"three"}));
  EXPECT_EQ(messenger.Launches(), (std::vector<Arguments>{{"one"}, {"two", ""}, {"three"}}));
  EXPECT_EQ(inbox.waiting(), 0u);
  // Listening again delivers nothing twice.
  messenger.Listen();
  EXPECT_EQ(messenger.sent.size(), 3u);
  EXPECT_EQ(log.text(), "");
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
      EXPECT_TRUE(inbox.Accept({std::to_string(i), std::string(c.argument_size, 'x')}));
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
      inbox.Accept({"a"});
      inbox.Accept({"b"});
      if (closed) {
        inbox.Close();
        EXPECT_FALSE(inbox.Accept({"c"}));
      }
    }
    const std::string line = std::string(kDropped) + "the application ended before it listened.\n";
    EXPECT_EQ(log.text(), line + line);
    EXPECT_TRUE(messenger.sent.empty());
  }
}

}  // namespace
