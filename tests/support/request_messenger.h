// A messenger whose installed handlers a test calls as the application
// would: it keeps the handlers per channel and plays requests to them.
// Sending to the application records what was sent.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/binary_messenger.h"

namespace quillet_test {

class RequestMessenger : public flutter::BinaryMessenger {
 public:
  using Bytes = std::vector<uint8_t>;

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
  // handler is installed. A handler that never replies leaves `unanswered`.
  std::optional<Bytes> Request(const std::string& channel, const Bytes& request,
                               const Bytes& unanswered = {}) {
    const auto handler = handlers.find(channel);
    if (handler == handlers.end()) return std::nullopt;
    Bytes reply = unanswered;
    handler->second(request.data(), request.size(), [&reply](const uint8_t* data, size_t size) {
      reply.assign(data, data + size);
    });
    return reply;
  }

  mutable std::vector<std::pair<std::string, Bytes>> sent;
  std::map<std::string, flutter::BinaryMessageHandler> handlers;
};

}  // namespace quillet_test
