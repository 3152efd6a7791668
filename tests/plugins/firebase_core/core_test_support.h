// Helpers of the core plugin's tests: hex bytes, a capture of standard
// error, the expected bytes of an error reply, and a fake messenger that
// delivers raw requests and records the raw replies.
#pragma once

#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "client/binary_messenger.h"
#include "plugins/firebase_core/host_api.h"
#include "tests/stand_ins/embedding/client/codec_test_support.h"

namespace core_test {

using codec_test::Bytes;
using codec_test::CerrCapture;
using codec_test::FromHex;
using codec_test::ToHex;

// [text, "Error", null] written out by hand, for texts under 254 bytes.
std::string ErrorReplyHex(const std::string& text);

// The standard string encoding of a short text, as hex.
std::string TextHex(const std::string& text);

class FakeMessenger : public flutter::BinaryMessenger {
 public:
  void Send(const std::string& channel, const uint8_t* message, size_t message_size,
            flutter::BinaryReply reply) const override;
  void SetMessageHandler(const std::string& channel,
                         flutter::BinaryMessageHandler handler) override;

  // "+channel" for each handler installed, "-channel" for each removed.
  const std::vector<std::string>& handler_changes() const { return handler_changes_; }
  bool HasHandler(const std::string& channel) const { return handlers_.count(channel) != 0; }

  // Delivers `request` on `channel`. Returns the reply the handler sent
  // before returning, or nothing when it sent none; fails the test when it
  // replied more than once.
  std::optional<Bytes> Deliver(const std::string& channel, const Bytes& request);

 private:
  std::map<std::string, flutter::BinaryMessageHandler> handlers_;
  std::vector<std::string> handler_changes_;
};

// The names of the product's channel tables, in the order SetUp installs
// them, each with `prefix`.
inline std::vector<std::string> TableChannels(const std::string& prefix = "") {
  std::vector<std::string> names;
  for (const auto& row : firebase_core::FirebaseCoreHostApi::Channels()) {
    names.push_back(prefix + row.name);
  }
  for (const auto& row : firebase_core::FirebaseAppHostApi::Channels()) {
    names.push_back(prefix + row.name);
  }
  return names;
}

}  // namespace core_test
