// Sends raw messages to the application and installs raw handlers for the
// application's messages, per channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace flutter {

// Sends a reply: at most once, from any thread. Zero bytes mean "no answer".
using BinaryReply = std::function<void(const uint8_t* reply, size_t reply_size)>;
using BinaryMessageHandler =
    std::function<void(const uint8_t* message, size_t message_size, BinaryReply reply)>;

class BinaryMessenger {
 public:
  virtual ~BinaryMessenger() = default;
  virtual void Send(const std::string& channel, const uint8_t* message, size_t message_size,
                    BinaryReply reply = nullptr) const = 0;
  // An empty handler removes the channel's handler; the last one set wins.
  virtual void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;
};

}  // namespace flutter
