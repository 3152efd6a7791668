// A messenger that records what the host sends the application on
// "quillet.instance" and plays the application's requests: shared by the
// tests of the hand-over's receiver and of the inbox.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/binary_messenger.h"
#include "client/encodable_value.h"
#include "client/standard_message_codec.h"
#include "runner/instance/launch_message.h"
#include "tests/runner/instance/launch_bytes.h"

namespace quillet::launch_test {

using flutter::EncodableList;
using flutter::EncodableValue;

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

inline constexpr char kDropped[] = "Dropped a launch handed over by another instance: ";

inline HandedLaunch Launch(const Arguments& arguments) { return {"C:\\", arguments}; }

}  // namespace quillet::launch_test
