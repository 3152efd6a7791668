// BasicMessageChannel over a fake messenger: decoding with the channel's
// codec, the undecodable-message path, replies, removal and sending.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "client/basic_message_channel.h"
#include "client/standard_message_codec.h"
#include "tests/stand_ins/embedding/client/codec_test_support.h"

namespace {

using codec_test::Bytes;
using codec_test::CerrCapture;
using codec_test::FromHex;
using codec_test::ToHex;
using flutter::BasicMessageChannel;
using flutter::EncodableList;
using flutter::EncodableValue;
using flutter::MessageReply;
using flutter::StandardMessageCodec;

// Stands in for the engine's side of the channel: it stores handlers by channel name, lets a test
// push a message into one with Deliver, and records what comes back and what is sent. Records only
// grow, so indexes into replies() and sent() count from the start of the test.
class FakeMessenger : public flutter::BinaryMessenger {
 public:
  struct Sent {
    std::string channel;
    Bytes bytes;
    bool with_reply;
  };

  void Send(const std::string& channel, const uint8_t* message, size_t message_size,
            flutter::BinaryReply reply) const override {
    // The bytes are copied because the record outlives the call. Only the presence of a reply
    // callback is kept; it is never invoked here.
    sent_.push_back({channel, Bytes(message, message + message_size), reply != nullptr});
  }

  void SetMessageHandler(const std::string& channel,
                         flutter::BinaryMessageHandler handler) override {
    // An empty handler means removal, which is what HasHandler lets a test observe. Setting a
    // handler for a name already present replaces the old one.
    if (handler) {
      handlers_[channel] = std::move(handler);
    } else {
      handlers_.erase(channel);
    }
  }

  bool HasHandler(const std::string& channel) const { return handlers_.count(channel) != 0; }

  // Delivers `message` as the engine would; each reply is recorded.
  void Deliver(const std::string& channel, const Bytes& message) {
    // at() throws for a channel without a handler, so a test that delivers to the wrong name fails
    // instead of passing silently. A reply of zero bytes still adds an entry, an empty one, which
    // tells it apart from no reply.
    handlers_.at(channel)(
        message.data(), message.size(),
        [this](const uint8_t* reply, size_t size) { replies_.emplace_back(reply, reply + size); });
  }

  const std::vector<Bytes>& replies() const { return replies_; }
  const std::vector<Sent>& sent() const { return sent_; }

 private:
  std::map<std::string, flutter::BinaryMessageHandler> handlers_;
  std::vector<Bytes> replies_;
  // Mutable because Send is const in the interface it overrides, yet has to record.
  mutable std::vector<Sent> sent_;
};

class MessageChannelTest : public ::testing::Test {
 protected:
  // Each test gets a fresh messenger, and as a fixture member it outlives the channels that test
  // bodies create with its address.
  FakeMessenger messenger_;
};

TEST_F(MessageChannelTest, HandlerGetsTheDecodedValueAndItsReplyIsEncoded) {
  std::optional<EncodableValue> received;
  {
    // The handler must keep working after the channel object is gone.
    BasicMessageChannel channel(&messenger_, "test.channel", &StandardMessageCodec::GetInstance());
    channel.SetMessageHandler([&](const EncodableValue& message, const MessageReply& reply) {
      received = message;
      reply(EncodableList{EncodableValue(true)});
    });
  }
  // A list (0c) of one element, a string (07) of length 1 holding 61, "a".
  messenger_.Deliver("test.channel", FromHex("0c 01 07 01 61"));

  ASSERT_TRUE(received.has_value());
  EXPECT_TRUE(*received == EncodableValue(EncodableList{EncodableValue("a")}));
  ASSERT_EQ(messenger_.replies().size(), 1u);
  EXPECT_EQ(ToHex(messenger_.replies()[0]), "0c 01 01");
}

TEST_F(MessageChannelTest, ZeroBytesArriveAsNullAndNullRepliesAsZeroBytes) {
  BasicMessageChannel channel(&messenger_, "test.channel", &StandardMessageCodec::GetInstance());
  std::optional<EncodableValue> received;
  channel.SetMessageHandler([&](const EncodableValue& message, const MessageReply& reply) {
    received = message;
    reply(EncodableValue());
  });
  // No bytes at all, unlike the single byte 00 that stands for a null inside a list. The size
  // check on replies() below is what proves that an empty reply was really sent.
  messenger_.Deliver("test.channel", {});

  ASSERT_TRUE(received.has_value());
  EXPECT_TRUE(received->IsNull());
  ASSERT_EQ(messenger_.replies().size(), 1u);
  EXPECT_EQ(ToHex(messenger_.replies()[0]), "");
}

TEST_F(MessageChannelTest, UndecodableMessageNeverReachesTheHandler) {
  BasicMessageChannel channel(&messenger_, "test.channel", &StandardMessageCodec::GetInstance());
  bool called = false;
  channel.SetMessageHandler([&](const EncodableValue&, const MessageReply&) { called = true; });
  CerrCapture cerr;
  // The list claims 5 elements with one byte left, and each element needs at least one, so the
  // codec fails first and the channel then adds its own line. The sender still gets one empty
  // reply.
  messenger_.Deliver("test.channel", FromHex("0c 05 00"));

  EXPECT_FALSE(called);
  EXPECT_EQ(cerr.text(),
            "Invalid read in StandardCodecByteStreamReader\n"
            "Unable to decode message on channel test.channel\n");
  ASSERT_EQ(messenger_.replies().size(), 1u);
  EXPECT_EQ(ToHex(messenger_.replies()[0]), "");
}

// The first and third messages claim 0x100000 elements and hold that many unknown bytes, yet one
// codec line is expected. The second fails only after a good string, so the values already read
// must not reach the handler. In the third, 0x81 is not the Point type either, so PointSerializer
// passes it on to the standard serializer, which reports it.
TEST_F(MessageChannelTest, UnknownTypesGiveOneLineEachFromCodecAndChannel) {
  const struct {
    const char* channel;
    const flutter::MessageCodec<EncodableValue>* codec;
    Bytes message;
    const char* type;
  } cases[] = {
      {"test.plain", &StandardMessageCodec::GetInstance(),
       codec_test::Concat(FromHex("0c ff 00 00 10 00"), codec_test::Repeat(0x0f, 0x100000)), "15"},
      {"test.plain", &StandardMessageCodec::GetInstance(), FromHex("0c 02 07 01 61 80"), "128"},
      {"test.points",
       &StandardMessageCodec::GetInstance(&codec_test::PointSerializer::GetInstance()),
       codec_test::Concat(FromHex("0c ff 00 00 10 00"), codec_test::Repeat(0x81, 0x100000)), "129"},
  };
  for (const auto& c : cases) {
    BasicMessageChannel channel(&messenger_, c.channel, c.codec);
    std::vector<EncodableValue> received;
    // Handlers stay in messenger_ after their channel is gone and refer to that round's
    // `received`. Each round must therefore set its own before delivering, above all the second,
    // which reuses the name test.plain.
    channel.SetMessageHandler([&](const EncodableValue& message, const MessageReply& reply) {
      received.push_back(message);
      reply(message);
    });
    CerrCapture cerr;
    messenger_.Deliver(c.channel, c.message);
    // The channel is free for the next message at once.
    messenger_.Deliver(c.channel, FromHex("0c 01 01"));

    EXPECT_EQ(cerr.text(),
              std::string("Unknown type in StandardCodecSerializer::ReadValueOfType: ") + c.type +
                  "\nUnable to decode message on channel " + c.channel + "\n");
    // One value, not two: only the second delivery got through.
    ASSERT_EQ(received.size(), 1u) << c.channel << " " << c.type;
    EXPECT_TRUE(received[0] == EncodableValue(EncodableList{EncodableValue(true)}));
  }
  // The messenger is shared by all rounds, so 3 cases with 2 deliveries each make 6 replies. Even
  // indexes answer the undecodable messages with nothing, odd ones echo the good list.
  ASSERT_EQ(messenger_.replies().size(), 6u);
  for (size_t i = 0; i < 6; i += 2) {
    EXPECT_EQ(ToHex(messenger_.replies()[i]), "") << i;
    EXPECT_EQ(ToHex(messenger_.replies()[i + 1]), "0c 01 01") << i;
  }
}

// A codec whose decoding throws, as one that is refused memory would.
class ThrowingCodec : public flutter::MessageCodec<EncodableValue> {
 protected:
  std::unique_ptr<EncodableValue> DecodeMessageInternal(const uint8_t*, size_t) const override {
    throw std::bad_alloc();
  }
  std::unique_ptr<std::vector<uint8_t>> EncodeMessageInternal(
      const EncodableValue&) const override {
    // The handler in the test below never replies, so the content of this buffer plays no part
    // there.
    return std::make_unique<std::vector<uint8_t>>();
  }
};

TEST_F(MessageChannelTest, DecodingThatThrowsIsAnUndecodableMessage) {
  const ThrowingCodec codec;
  BasicMessageChannel channel(&messenger_, "test.throwing", &codec);
  bool called = false;
  channel.SetMessageHandler([&](const EncodableValue&, const MessageReply&) { called = true; });
  CerrCapture cerr;
  // These bytes would be a valid empty list to the standard codec, so the failure comes from the
  // exception alone. It must be caught inside the channel, or it would pass through Deliver and
  // fail the test; with no codec line written, only the channel's line is expected.
  messenger_.Deliver("test.throwing", FromHex("0c 00"));

  EXPECT_FALSE(called);
  EXPECT_EQ(cerr.text(), "Unable to decode message on channel test.throwing\n");
  ASSERT_EQ(messenger_.replies().size(), 1u);
  EXPECT_EQ(ToHex(messenger_.replies()[0]), "");
}

TEST_F(MessageChannelTest, ChannelDecodesAndRepliesWithItsOwnCodec) {
  BasicMessageChannel channel(
      &messenger_, "test.points",
      &StandardMessageCodec::GetInstance(&codec_test::PointSerializer::GetInstance()));
  const codec_test::Point* received = nullptr;
  EncodableValue kept;
  channel.SetMessageHandler([&](const EncodableValue& message, const MessageReply& reply) {
    // AsPoint returns a pointer into its argument, so it is taken from the copy in `kept`, which
    // is still alive for the checks after Deliver, and not from `message`, which is only lent to
    // the handler.
    kept = message;
    received = codec_test::AsPoint(kept);
    reply(EncodableValue(flutter::CustomEncodableValue(codec_test::Point{5, 6})));
  });
  // Type byte 128, then x = 1 and y = 2, four bytes each with the low byte first and no padding
  // between.
  messenger_.Deliver("test.points", FromHex("80 01 00 00 00 02 00 00 00"));

  ASSERT_NE(received, nullptr);
  EXPECT_EQ(received->x, 1);
  EXPECT_EQ(received->y, 2);
  ASSERT_EQ(messenger_.replies().size(), 1u);
  EXPECT_EQ(ToHex(messenger_.replies()[0]), "80 05 00 00 00 06 00 00 00");
}

TEST_F(MessageChannelTest, EmptyHandlerRemovesTheChannelsHandler) {
  BasicMessageChannel channel(&messenger_, "test.channel", &StandardMessageCodec::GetInstance());
  channel.SetMessageHandler([](const EncodableValue&, const MessageReply&) {});
  // Without this check the test would also pass if the handler had never been registered.
  ASSERT_TRUE(messenger_.HasHandler("test.channel"));
  channel.SetMessageHandler(nullptr);
  EXPECT_FALSE(messenger_.HasHandler("test.channel"));
}

TEST_F(MessageChannelTest, SendEncodesWithTheChannelsCodec) {
  BasicMessageChannel channel(&messenger_, "test.channel", &StandardMessageCodec::GetInstance());
  channel.Send(EncodableList{EncodableValue(int32_t{1})});
  // A null as the whole message goes out as zero bytes. The callback is there only to make
  // with_reply true; the call above passes none and must be recorded as false.
  channel.Send(EncodableValue(), [](const uint8_t*, size_t) {});

  ASSERT_EQ(messenger_.sent().size(), 2u);
  EXPECT_EQ(messenger_.sent()[0].channel, "test.channel");
  EXPECT_EQ(ToHex(messenger_.sent()[0].bytes), "0c 01 03 01 00 00 00");
  EXPECT_FALSE(messenger_.sent()[0].with_reply);
  EXPECT_EQ(ToHex(messenger_.sent()[1].bytes), "");
  EXPECT_TRUE(messenger_.sent()[1].with_reply);
}

}  // namespace
