// The inbox of launches handed over: each waits for the application to
// listen, arrives once and in order, with its working directory when the
// application asks for it, and within its bounds; what is dropped is said.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/instance/launch_inbox.h"
#include "tests/runner/instance/recording_messenger.h"
#include "tests/support/cerr_capture.h"

namespace quillet {
namespace {

using namespace launch_test;

// The inbox's channels, spelled out apart from the product, in the table's
// order: a new row of LaunchInbox's table is added here too.
const std::vector<std::string> kInboxChannels = {"quillet.instance"};

TEST(LaunchInboxTest, ItsTableIsItsChannelsEachInstalledOnAttachAndRemovedOnClose) {
  std::vector<std::string> rows;
  for (const auto& row : LaunchInbox::Channels()) rows.emplace_back(row.name);
  EXPECT_EQ(rows, kInboxChannels);
  EXPECT_STREQ(LaunchInbox::kLaunchChannel, "quillet.instance");
  RecordingMessenger messenger;
  LaunchInbox inbox;
  inbox.Attach(&messenger);
  EXPECT_EQ(messenger.handlers.size(), kInboxChannels.size());
  for (const std::string& channel : kInboxChannels)
    EXPECT_EQ(messenger.handlers.count(channel), 1u);
  inbox.Close();
  EXPECT_TRUE(messenger.handlers.empty());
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

}  // namespace
}  // namespace quillet
