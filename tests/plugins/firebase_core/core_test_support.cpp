/*
 * Builds expected messages as spaced hex and plays the messenger's part in memory.
 * SetMessageHandler keeps one handler per channel and logs each change; Deliver then calls that
 * handler directly with raw bytes and hands back its reply. A channel needs its handler before
 * Deliver, otherwise the test fails and nothing is returned.
 */
#include "tests/plugins/firebase_core/core_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace core_test {

std::string TextHex(const std::string& text) {
  const std::string head = ToHex(Bytes{7, static_cast<uint8_t>(text.size())});
  return text.empty() ? head : head + " " + ToHex(Bytes(text.begin(), text.end()));
}

std::string ErrorReplyHex(const std::string& text) {
  return "0c 03 " + TextHex(text) + " " + TextHex("Error") + " 00";
}

void FakeMessenger::Send(const std::string&, const uint8_t*, size_t, flutter::BinaryReply) const {
  ADD_FAILURE() << "the plugin sends nothing of its own";
}

void FakeMessenger::SetMessageHandler(const std::string& channel,
                                      flutter::BinaryMessageHandler handler) {
  handler_changes_.push_back((handler ? "+" : "-") + channel);
  if (handler) {
    handlers_[channel] = std::move(handler);
  } else {
    handlers_.erase(channel);
  }
}

std::optional<Bytes> FakeMessenger::Deliver(const std::string& channel, const Bytes& request) {
  auto it = handlers_.find(channel);
  if (it == handlers_.end()) {
    ADD_FAILURE() << "no handler on " << channel;
    return std::nullopt;
  }
  // The reply callback refers to this local list, so a handler has to reply before it returns.
  std::vector<Bytes> replies;
  it->second(request.data(), request.size(), [&replies](const uint8_t* reply, size_t size) {
    replies.emplace_back(reply, reply + size);
  });
  EXPECT_LE(replies.size(), 1u) << "replies on " << channel;
  if (replies.empty()) return std::nullopt;
  return replies.front();
}

}  // namespace core_test
