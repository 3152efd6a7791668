// The channel tables: what installing and removing a table does to the
// messenger, and what a request gets whatever its operation throws.
#include "channels/channel_table.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/standard_message_codec.h"
#include "tests/support/request_messenger.h"

namespace quillet {
namespace {

using flutter::EncodableList;
using flutter::EncodableValue;
using Bytes = quillet_test::RequestMessenger::Bytes;

class TableMessenger : public quillet_test::RequestMessenger {
 public:
  // The reply's bytes to a request of `request`; nothing when no handler
  // serves `channel`.
  std::optional<Bytes> Request(const std::string& channel, const EncodableValue& request) {
    return RequestMessenger::Request(channel, *Codec().EncodeMessage(request),
                                     Bytes{0xEE});  // never a reply's bytes
  }
  static const flutter::StandardMessageCodec& Codec() {
    return flutter::StandardMessageCodec::GetInstance();
  }
};

// An interface whose one operation does what the request names.
struct Thrower {
  int served = 0;
  static void Serve(Thrower* api, const EncodableValue& request, const OnceReply& reply) {
    ++api->served;
    const std::string what = std::get<std::string>(request);
    if (what == "reply") reply(EncodableValue("done"));
    if (what == "standard") throw std::runtime_error("out of paper");
    if (what == "reply then throw") {
      reply(EncodableValue("done"));
      throw std::runtime_error("late");
    }
    if (what == "an int") throw 7;
    if (what == "a text") throw "text";
  }
  static constexpr Channel<Thrower> kRows[2] = {{"test.first", Serve}, {"test.second", Serve}};
};

EncodableValue Described(std::string_view description) {
  return EncodableValue(EncodableList{EncodableValue(std::string(description))});
}

Bytes Encoded(const EncodableValue& value) { return *TableMessenger::Codec().EncodeMessage(value); }

TEST(ChannelTableTest, InstallingServesEveryRowAndRemovingLeavesNone) {
  TableMessenger messenger;
  Thrower api;
  messenger.handlers["test.other"] = [](const uint8_t*, size_t, flutter::BinaryReply) {};
  InstallChannels(&messenger, &TableMessenger::Codec(), api, ChannelTable<Thrower>(Thrower::kRows),
                  Described);
  EXPECT_EQ(messenger.handlers.size(), 3u);
  EXPECT_EQ(messenger.Request("test.second", EncodableValue("reply")),
            Encoded(EncodableValue("done")));
  RemoveChannels(&messenger, ChannelTable<Thrower>(Thrower::kRows));
  EXPECT_EQ(messenger.handlers.size(), 1u) << "only the table's own rows go";
  EXPECT_FALSE(messenger.Request("test.first", EncodableValue("reply")));
}

// Nothing a handler throws reaches the engine: a standard exception gets the
// failure's value, anything else no answer (zero bytes), and a request that
// was answered keeps its one answer.
TEST(ChannelTableTest, WhateverAnOperationThrowsTheRequestGetsOneAnswer) {
  struct Case {
    const char* what;
    FailureReply on_failure;
    Bytes reply;
  };
  const Case cases[] = {
      {"standard", Described, Encoded(Described("out of paper"))},
      {"standard", nullptr, Bytes{}},
      {"reply then throw", Described, Encoded(EncodableValue("done"))},
      {"an int", Described, Bytes{}},
      {"a text", Described, Bytes{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableMessenger messenger;
    Thrower api;
    InstallChannels(&messenger, &TableMessenger::Codec(), api,
                    ChannelTable<Thrower>(Thrower::kRows), c.on_failure);
    std::optional<Bytes> reply;
    EXPECT_NO_THROW(reply = messenger.Request("test.first", EncodableValue(c.what)));
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(api.served, 1);
  }
}

}  // namespace
}  // namespace quillet
