#include "client/binary_messenger_impl.h"

#include <atomic>
#include <iostream>
#include <memory>

namespace flutter {
namespace {

// Holds the messenger alive for one response and sends it at most once.
class ReplyManager {
 public:
  ReplyManager(FlutterDesktopMessengerRef messenger,
               const FlutterDesktopMessageResponseHandle* handle)
      : messenger_(FlutterDesktopMessengerAddRef(messenger)), handle_(handle) {}

  // An unanswered request still gets its (empty) answer, so the application
  // never waits for a reply that cannot come.
  ~ReplyManager() {
    if (!sent_.load()) Send(nullptr, 0);
    FlutterDesktopMessengerRelease(messenger_);
  }

  void SendOnce(const uint8_t* data, size_t size) {
    if (sent_.exchange(true)) {
      std::cerr << "Error: Response can be set only once. Ignoring duplicate response."
                << std::endl;
      return;
    }
    Send(data, size);
  }

 private:
  void Send(const uint8_t* data, size_t size) {
    sent_ = true;
    FlutterDesktopMessengerRef locked = FlutterDesktopMessengerLock(messenger_);
    if (FlutterDesktopMessengerIsAvailable(locked)) {
      FlutterDesktopMessengerSendResponse(locked, handle_, data, size);
    }
    FlutterDesktopMessengerUnlock(locked);
  }

  FlutterDesktopMessengerRef messenger_;
  const FlutterDesktopMessageResponseHandle* handle_;
  std::atomic<bool> sent_{false};
};

// The engine calls this through its C interface, so nothing may unwind out of
// it: an exception ends as a line on standard error.
void ForwardToHandler(FlutterDesktopMessengerRef messenger, const FlutterDesktopMessage* message,
                      void* user_data) {
  const auto& handler = *static_cast<const BinaryMessageHandler*>(user_data);
  std::shared_ptr<ReplyManager> reply_manager;
  try {
    reply_manager = std::make_shared<ReplyManager>(messenger, message->response_handle);
    BinaryReply reply = [reply_manager](const uint8_t* data, size_t size) {
      reply_manager->SendOnce(data, size);
    };
    handler(message->message, message->message_size, std::move(reply));
  } catch (...) {
    std::cerr << "Unhandled exception in the handler of channel "
              << (message->channel ? message->channel : "") << std::endl;
    // Without a reply manager no reply can come later: answer now, empty.
    // With one, the request gets its empty answer once the last copy of its
    // reply is gone.
    if (!reply_manager) {
      FlutterDesktopMessengerSendResponse(messenger, message->response_handle, nullptr, 0);
    }
  }
}

struct SendContext {
  BinaryReply reply;
};

// Called through the C interface too; the same holds.
void ForwardReply(const uint8_t* data, size_t size, void* user_data) {
  std::unique_ptr<SendContext> context(static_cast<SendContext*>(user_data));
  try {
    if (context->reply) context->reply(data, size);
  } catch (...) {
    std::cerr << "Unhandled exception in the reply handler of a message sent" << std::endl;
  }
}

}  // namespace

void BinaryMessengerImpl::Send(const std::string& channel, const uint8_t* message,
                               size_t message_size, BinaryReply reply) const {
  auto context = std::make_unique<SendContext>(SendContext{std::move(reply)});
  // Ownership of the context passes to the reply callback when sent.
  if (FlutterDesktopMessengerSendWithReply(messenger_, channel.c_str(), message, message_size,
                                           ForwardReply, context.get())) {
    context.release();
  }
}

void BinaryMessengerImpl::SetMessageHandler(const std::string& channel,
                                            BinaryMessageHandler handler) {
  if (!handler) {
    FlutterDesktopMessengerSetCallback(messenger_, channel.c_str(), nullptr, nullptr);
    handlers_.erase(channel);
    return;
  }
  BinaryMessageHandler& stored = handlers_[channel];
  stored = std::move(handler);
  FlutterDesktopMessengerSetCallback(messenger_, channel.c_str(), ForwardToHandler, &stored);
}

}  // namespace flutter
