// The bytes of a launch handed over to the running instance: the later
// launch's arguments as a standard-codec list of strings, within a size
// limit. Decoding them needs no Windows call, so it is built and fuzzed
// natively too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What one launch may carry: the longest Windows command line (32,767 UTF-16
// units, at most three UTF-8 bytes each) with the codec's own bytes fits.
inline constexpr size_t kMaxHandOverBytes = 128 * 1024;

// The arguments as the standard-codec list of strings; empty when that
// exceeds kMaxHandOverBytes.
std::vector<uint8_t> EncodeHandOver(const std::vector<std::string>& arguments);

// The arguments of a hand-over's bytes; nothing, with the reason, for too
// many bytes or anything but a list of strings.
std::optional<std::vector<std::string>> DecodeHandOver(const uint8_t* data, size_t size,
                                                       std::string* reason);
