// A named channel of EncodableValues over a binary messenger and a codec.
#pragma once

#include <functional>
#include <string>

#include "client/binary_messenger.h"
#include "client/encodable_value.h"
#include "client/message_codec.h"

namespace flutter {

using MessageReply = std::function<void(const EncodableValue& reply)>;
using MessageHandler =
    std::function<void(const EncodableValue& message, const MessageReply& reply)>;

class BasicMessageChannel {
 public:
  // The messenger and the codec must outlive the channel's handler.
  BasicMessageChannel(BinaryMessenger* messenger, std::string name,
                      const MessageCodec<EncodableValue>* codec)
      : messenger_(messenger), name_(std::move(name)), codec_(codec) {}

  const std::string& name() const { return name_; }

  void Send(const EncodableValue& message, BinaryReply reply = nullptr) const;

  // Installs `handler` (or removes the channel's handler when empty). A
  // message that cannot be decoded, or whose decoding throws, never reaches
  // it: the channel writes "Unable to decode message on channel <name>" to
  // standard error and replies with zero bytes.
  void SetMessageHandler(const MessageHandler& handler) const;

 private:
  BinaryMessenger* messenger_;
  std::string name_;
  const MessageCodec<EncodableValue>* codec_;
};

}  // namespace flutter
