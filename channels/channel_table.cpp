/*
 * Connects a channel to its handler: the message is decoded, the handler runs, and the answer goes
 * back through a reply that works once. The reply is made before decoding, so a failed decode, a
 * normal answer and a caught exception all end in the same object.
 */
#include "channels/channel_table.h"

#include <exception>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace quillet {

// Copies share one state, so the first copy to answer settles the request for all of them.
OnceReply::OnceReply(flutter::BinaryReply reply, const ValueCodec* codec)
    : state_(std::make_shared<State>(State{std::move(reply), codec, false})) {}

void OnceReply::operator()(const flutter::EncodableValue& value) const {
  if (state_->sent) return;
  state_->sent = true;
  // Without a callback the request still counts as answered, and nothing is encoded.
  if (!state_->reply) return;
  const std::unique_ptr<std::vector<uint8_t>> bytes = state_->codec->EncodeMessage(value);
  state_->reply(bytes->data(), bytes->size());
}

void OnceReply::NoAnswer() const {
  if (state_->sent) return;
  state_->sent = true;
  if (state_->reply) state_->reply(nullptr, 0);
}

void InstallChannel(flutter::BinaryMessenger* messenger, const char* channel,
                    const ValueCodec* codec, RequestHandler handler, FailureReply on_failure) {
  // The name is copied into the closure because it is logged long after this call returns; the
  // codec is kept only as a pointer.
  messenger->SetMessageHandler(
      channel, [name = std::string(channel), codec, on_failure, handler = std::move(handler)](
                   const uint8_t* message, size_t size, flutter::BinaryReply binary_reply) {
        const OnceReply reply(std::move(binary_reply), codec);
        std::unique_ptr<flutter::EncodableValue> request;
        try {
          request = codec->DecodeMessage(message, size);
        } catch (...) {
          // Whatever a codec throws (memory refused, a custom reader's own
          // error) leaves the message undecodable, like any other.
        }
        if (!request) {
          std::cerr << "Unable to decode message on channel " << name << std::endl;
          reply.NoAnswer();
          return;
        }
        try {
          handler(*request, reply);
        } catch (const std::exception& error) {
          // A handler may throw after it has replied; the reply it sent stands.
          if (reply.sent()) return;
          if (on_failure == nullptr) {
            reply.NoAnswer();
          } else {
            reply(on_failure(error.what()));
          }
        } catch (...) {
          // No description to give: the request is answered, with nothing.
          reply.NoAnswer();
        }
      });
}

}  // namespace quillet
