// The hand-over of a later launch in this process: which bytes the receiver
// takes, and what it passes to the application. Across processes it is
// tested through the real program in the end-to-end tests.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cerr_capture.h"
#include "client/encodable_value.h"
#include "client/standard_message_codec.h"
#include "launch_handover.h"

namespace {

using flutter::EncodableList;
using flutter::EncodableValue;
using Bytes = std::vector<uint8_t>;
using Arguments = std::vector<std::string>;

Bytes Encode(const EncodableValue& value) {
  return *flutter::StandardMessageCodec::GetInstance().EncodeMessage(value);
}

EncodableValue TextList(const Arguments& texts) {
  return EncodableValue(EncodableList(texts.begin(), texts.end()));
}

// Records what is sent to the application.
class RecordingMessenger : public flutter::BinaryMessenger {
 public:
  void Send(const std::string& channel, const uint8_t* message, size_t size,
            flutter::BinaryReply) const override {
    sent.push_back({channel, Bytes(message, message + size)});
  }
  void SetMessageHandler(const std::string&, flutter::BinaryMessageHandler) override {}
  mutable std::vector<std::pair<std::string, Bytes>> sent;
};

// A list of one text whose encoding is `total` bytes long (0c 01 07, a
// three-byte length, the text).
Bytes OneTextListOfSize(size_t total) { return Encode(TextList({std::string(total - 6, 'x')})); }

TEST(LaunchHandOverTest, TakesListsOfTextsUpToTheLimitAndNothingElse) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::optional<Arguments> taken;
    const char* reason;
  };
  const Case cases[] = {
      {"texts, one empty, one not ASCII",
       Encode(TextList({"quillet://open?note=7", "",
                        "Gr\xc3\xbc\xc3\x9f"
                        "e"})),
       Arguments{"quillet://open?note=7", "",
                 "Gr\xc3\xbc\xc3\x9f"
                 "e"},
       ""},
      {"no arguments", {0x0c, 0x00}, Arguments{}, ""},
      {"exactly the limit", OneTextListOfSize(kMaxHandOverBytes),
       Arguments{std::string(kMaxHandOverBytes - 6, 'x')}, ""},
      {"one byte more", OneTextListOfSize(kMaxHandOverBytes + 1), std::nullopt,
       "more than 65536 bytes"},
      {"no bytes", {}, std::nullopt, "not a list of strings"},
      {"a text, not a list", Encode(EncodableValue("a")), std::nullopt, "not a list of strings"},
      {"a list holding a number", Encode(EncodableValue(EncodableList{EncodableValue("a"), 7})),
       std::nullopt, "not a list of strings"},
      {"a list of lists", Encode(EncodableValue(EncodableList{TextList({"a"})})), std::nullopt,
       "not a list of strings"},
      {"claims more than it holds",
       {0x0c, 0x02, 0x07, 0x01, 0x61},
       std::nullopt,
       "not a list of strings"},
      {"claims a huge list",
       {0x0c, 0xff, 0xff, 0xff, 0xff, 0x7f},
       std::nullopt,
       "not a list of strings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string reason;
    quillet_test::CerrCapture codec_lines;  // the codec's own complaints
    EXPECT_EQ(DecodeHandOver(c.bytes.data(), c.bytes.size(), &reason), c.taken);
    EXPECT_EQ(reason, c.reason);
  }
}

TEST(LaunchHandOverTest, TheSenderEncodesWhatTheReceiverTakesWithinTheLimit) {
  const Arguments arguments{"a b", "", "\xe2\x82\xac"};
  const Bytes bytes = EncodeHandOver(arguments);
  std::string reason;
  EXPECT_EQ(DecodeHandOver(bytes.data(), bytes.size(), &reason), arguments);
  // Too much for one hand-over: the sender sends nothing.
  EXPECT_EQ(EncodeHandOver({std::string(kMaxHandOverBytes, 'x')}), Bytes());
}

TEST(LaunchHandOverTest, ReceivedLaunchGoesToTheApplicationOnItsChannel) {
  const Bytes bytes = EncodeHandOver({"--open", "x.txt"});
  COPYDATASTRUCT data{kHandOverTag, static_cast<DWORD>(bytes.size()),
                      const_cast<uint8_t*>(bytes.data())};
  RecordingMessenger messenger;
  quillet_test::CerrCapture log;
  EXPECT_EQ(ReceiveHandOver(nullptr, &data, &messenger), TRUE);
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
  struct Case {
    const char* what;
    ULONG_PTR tag;
    const Bytes* bytes;
    bool no_data;
    flutter::BinaryMessenger* to;
    const char* warning;
  };
  const Case cases[] = {
      {"another tag", kHandOverTag + 1, &valid, false, &messenger, "not a hand-over"},
      {"a length without data", kHandOverTag, &valid, true, &messenger, "no data"},
      {"not a list", kHandOverTag, &number, false, &messenger, "not a list of strings"},
      {"before the application runs", kHandOverTag, &valid, false, nullptr,
       "the application is not running"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    COPYDATASTRUCT data{c.tag, static_cast<DWORD>(c.bytes->size()),
                        c.no_data ? nullptr : const_cast<uint8_t*>(c.bytes->data())};
    quillet_test::CerrCapture log;
    EXPECT_EQ(ReceiveHandOver(nullptr, &data, c.to), FALSE);
    EXPECT_EQ(log.text(), std::string("Dropped a launch handed over by another instance: ") +
                              c.warning + ".\n");
  }
  EXPECT_TRUE(messenger.sent.empty());
}

}  // namespace
