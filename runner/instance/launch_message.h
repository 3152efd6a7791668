// The bytes of a launch handed over to the running instance: the later
// launch's working directory, then its arguments, as one standard-codec list
// of strings within a size limit. Decoding them needs no Windows call, so it
// is built and fuzzed natively too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

// What one launch may carry: the longest Windows command line (32,767 UTF-16
// units, at most three UTF-8 bytes each) and a working directory (at most 260
// units) with the codec's own bytes fits.
inline constexpr size_t kMaxHandOverBytes = 128 * 1024;

// A later launch as it travels: UTF-8 texts.
struct HandedLaunch {
  std::string working_directory;
  std::vector<std::string> arguments;

  bool operator==(const HandedLaunch& other) const {
    return working_directory == other.working_directory && arguments == other.arguments;
  }
};

// The launch as [working directory, argument, ...]; empty when that exceeds
// kMaxHandOverBytes.
std::vector<uint8_t> EncodeHandOver(const HandedLaunch& launch);

// The arguments alone as a list of strings, as releases before the working
// directory travelled take them; empty beyond kMaxHandOverBytes.
std::vector<uint8_t> EncodeHandOverWithoutFolder(const std::vector<std::string>& arguments);

// A hand-over's bytes as read: the launch, or nothing and why.
struct DecodedHandOver {
  std::optional<HandedLaunch> launch;
  std::string refusal;  // why there is no launch; empty when there is one
};

// Reads a hand-over's bytes; refuses too many bytes, anything but a list of
// strings, and an empty list.
DecodedHandOver DecodeHandOver(const uint8_t* data, size_t size);

}  // namespace quillet
