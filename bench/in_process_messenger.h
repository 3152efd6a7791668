// A binary messenger that delivers a request straight to the channel's
// handler on the calling thread, as the engine's platform thread would, and
// hands back the reply bytes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/binary_messenger.h"
#include "client/plugin.h"

namespace quillet_bench {

class InProcessMessenger final : public flutter::BinaryMessenger {
 public:
  void Send(const std::string&, const uint8_t*, size_t, flutter::BinaryReply) const override {}
  void SetMessageHandler(const std::string& channel,
                         flutter::BinaryMessageHandler handler) override {
    handlers_[channel] = std::move(handler);
  }

  // Runs the channel's handler on `request`; the reply lands in `*reply`.
  void Deliver(const std::string& channel, const std::vector<uint8_t>& request,
               std::vector<uint8_t>* reply) const {
    handlers_.at(channel)(
        request.data(), request.size(),
        [reply](const uint8_t* bytes, size_t size) { reply->assign(bytes, bytes + size); });
  }

 private:
  std::map<std::string, flutter::BinaryMessageHandler> handlers_;
};

// What a plugin's registration needs of a registrar.
class InProcessRegistrar {
 public:
  flutter::BinaryMessenger* messenger() { return &messenger_; }
  void AddPlugin(std::unique_ptr<flutter::Plugin> plugin) { plugins_.push_back(std::move(plugin)); }
  const InProcessMessenger& channels() const { return messenger_; }

 private:
  InProcessMessenger messenger_;
  std::vector<std::unique_ptr<flutter::Plugin>> plugins_;
};

}  // namespace quillet_bench
