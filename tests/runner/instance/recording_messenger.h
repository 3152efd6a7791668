// A messenger that records what the host sends the application on
// "quillet.instance" and plays the application's requests: shared by the
// tests of the hand-over's receiver and of the inbox.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/binary_messenger.h"
#include "client/encodable_value.h"
#include "client/standard_message_codec.h"
#include "runner/instance/launch_message.h"
#include "tests/runner/instance/launch_bytes.h"
#include "tests/support/request_messenger.h"

namespace quillet::launch_test {

using flutter::EncodableList;
using flutter::EncodableValue;

// Records what is sent to the application, and lets a test send it the
// application's requests.
class RecordingMessenger : public quillet_test::RequestMessenger {
 public:
  std::optional<Bytes> Listen() {
    return Request("quillet.instance", Encode(TextList({"listen"})));
  }
  std::optional<Bytes> ListenWithFolders() {
    return Request("quillet.instance", Encode(TextList({"listen", "withWorkingDirectory"})));
  }
  // The argument lists of the launches sent, oldest first.
  std::vector<Arguments> Launches() const {
    std::vector<Arguments> launches;
    for (const auto& [channel, bytes] : sent) {
      EXPECT_EQ(channel, "quillet.instance");
      const auto value = flutter::StandardMessageCodec::GetInstance().DecodeMessage(bytes);
      const auto& list = std::get<EncodableList>(*value);
      EXPECT_EQ(list.size(), 2u);
      EXPECT_EQ(list.at(0), EncodableValue("launched"));
      Arguments arguments;
      for (const EncodableValue& item : std::get<EncodableList>(list.at(1))) {
        arguments.push_back(std::get<std::string>(item));
      }
      launches.push_back(arguments);
    }
    return launches;
  }
};

inline constexpr char kDropped[] = "Dropped a launch handed over by another instance: ";

inline HandedLaunch Launch(const Arguments& arguments) { return {"C:\\", arguments}; }

}  // namespace quillet::launch_test
