// The host's channels, each described once as a row of its interface's
// table: the channel's exact name, and how it serves a request (checks it,
// calls the interface's operation, frames the reply). Installing and removing
// go over the same table, so every channel installed is also removed.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "client/binary_messenger.h"
#include "client/encodable_value.h"
#include "client/message_codec.h"

namespace quillet {

using ValueCodec = flutter::MessageCodec<flutter::EncodableValue>;

// A request's reply, sent at most once: a value in the channel's codec, or no
// answer at all (zero bytes).
class OnceReply {
 public:
  OnceReply(flutter::BinaryReply reply, const ValueCodec* codec);

  void operator()(const flutter::EncodableValue& value) const;
  void NoAnswer() const;
  bool sent() const { return state_->sent; }

 private:
  struct State {
    flutter::BinaryReply reply;
    const ValueCodec* codec;
    bool sent;
  };
  std::shared_ptr<State> state_;
};

// One channel: its name, and how it serves a request.
template <typename Api>
struct Channel {
  const char* name;
  void (*serve)(Api* api, const flutter::EncodableValue& request, const OnceReply& reply);
};

// One interface's channels, in the order they are installed.
template <typename Api>
struct ChannelTable {
  const Channel<Api>* first;
  const Channel<Api>* last;

  template <size_t count>
  constexpr ChannelTable(const Channel<Api> (&rows)[count]) : first(rows), last(rows + count) {}

  const Channel<Api>* begin() const { return first; }
  const Channel<Api>* end() const { return last; }
  size_t size() const { return static_cast<size_t>(last - first); }
};

// What a request gets when serving it threw before it replied: the value for
// the error's description, or, with no function, no answer.
using FailureReply = flutter::EncodableValue (*)(std::string_view description);

using RequestHandler =
    std::function<void(const flutter::EncodableValue& request, const OnceReply& reply)>;

// Binds `handler` to `channel`. A request the codec cannot decode never
// reaches it: like any channel of the client layer, one line goes to standard
// error and the reply is no answer. Nothing a handler throws reaches the
// engine, whatever its type: a standard exception before a reply gets
// `on_failure`'s value for its description, anything else no answer.
void InstallChannel(flutter::BinaryMessenger* messenger, const char* channel,
                    const ValueCodec* codec, RequestHandler handler, FailureReply on_failure);

// Installs each of `table`'s channels bound to `api`, in order. `api` and
// `codec` must outlive the handlers, until RemoveChannels.
template <typename Api>
void InstallChannels(flutter::BinaryMessenger* messenger, const ValueCodec* codec, Api& api,
                     const ChannelTable<Api>& table, FailureReply on_failure) {
  for (const Channel<Api>& channel : table) {
    InstallChannel(
        messenger, channel.name, codec,
        [api = &api, serve = channel.serve](const flutter::EncodableValue& request,
                                            const OnceReply& reply) { serve(api, request, reply); },
        on_failure);
  }
}

// Removes each of `table`'s channels: what InstallChannels installed.
template <typename Api>
void RemoveChannels(flutter::BinaryMessenger* messenger, const ChannelTable<Api>& table) {
  for (const Channel<Api>& channel : table) messenger->SetMessageHandler(channel.name, nullptr);
}

}  // namespace quillet
