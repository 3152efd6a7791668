// BinaryMessenger over the engine's C messenger. Replies may be sent later,
// from any thread, at most once; a reply after the engine stopped is dropped.
#pragma once

#include <map>
#include <string>

#include "client/binary_messenger.h"
#include "flutter_windows.h"

namespace flutter {

class BinaryMessengerImpl : public BinaryMessenger {
 public:
  explicit BinaryMessengerImpl(FlutterDesktopMessengerRef messenger) : messenger_(messenger) {}
  ~BinaryMessengerImpl() override = default;
  BinaryMessengerImpl(const BinaryMessengerImpl&) = delete;
  BinaryMessengerImpl& operator=(const BinaryMessengerImpl&) = delete;

  void Send(const std::string& channel, const uint8_t* message, size_t message_size,
            BinaryReply reply) const override;
  void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) override;

 private:
  FlutterDesktopMessengerRef messenger_;
  // Handlers live here; the engine holds pointers to them as user data.
  std::map<std::string, BinaryMessageHandler> handlers_;
};

}  // namespace flutter
