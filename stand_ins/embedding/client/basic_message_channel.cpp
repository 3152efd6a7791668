#include "client/basic_message_channel.h"

#include <iostream>
#include <memory>
#include <utility>
#include <vector>

namespace flutter {

void BasicMessageChannel::Send(const EncodableValue& message, BinaryReply reply) const {
  std::unique_ptr<std::vector<uint8_t>> bytes = codec_->EncodeMessage(message);
  messenger_->Send(name_, bytes->data(), bytes->size(), std::move(reply));
}

void BasicMessageChannel::SetMessageHandler(const MessageHandler& handler) const {
  if (!handler) {
    messenger_->SetMessageHandler(name_, nullptr);
    return;
  }
  // The binary handler outlives this channel object, so it keeps copies.
  const MessageCodec<EncodableValue>* codec = codec_;
  messenger_->SetMessageHandler(
      name_, [handler, codec, name = name_](const uint8_t* message, size_t message_size,
                                            BinaryReply binary_reply) {
        std::unique_ptr<EncodableValue> value;
        try {
          value = codec->DecodeMessage(message, message_size);
        } catch (...) {
          // Whatever a codec throws (memory refused, a custom reader's own
          // error) must not unwind into the engine: the value stays null and
          // the message is undecodable, like any other the codec cannot read.
        }
        if (!value) {
          std::cerr << "Unable to decode message on channel " << name << std::endl;
          if (binary_reply) binary_reply(nullptr, 0);
          return;
        }
        MessageReply reply = [codec, binary_reply =
                                         std::move(binary_reply)](const EncodableValue& response) {
          if (!binary_reply) return;
          std::unique_ptr<std::vector<uint8_t>> bytes = codec->EncodeMessage(response);
          binary_reply(bytes->data(), bytes->size());
        };
        handler(*value, reply);
      });
}

}  // namespace flutter
