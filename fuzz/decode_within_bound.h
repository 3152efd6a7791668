// Decoding under the allocation probe: the memory one decoding asks for, in
// all and across every nesting level, must stay within the bound that the
// codec tests hold the decoders to (decode_memory_bound.h), so the fuzzing
// engine searches for a message shape that breaks it. In builds whose probe
// counts nothing (thread sanitizer) only the decoding is left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "client/encodable_value.h"
#include "client/message_codec.h"
#include "fuzz/fuzz_check.h"
#include "tests/support/allocation_probe.h"
#include "tests/support/decode_memory_bound.h"

namespace quillet_fuzz {

inline std::unique_ptr<flutter::EncodableValue> DecodeWithinBound(
    const flutter::MessageCodec<flutter::EncodableValue>& codec, const uint8_t* data, size_t size,
    size_t bytes_per_message_byte) {
  allocation_probe::Reset();
  std::unique_ptr<flutter::EncodableValue> value = codec.DecodeMessage(data, size);
  const size_t requested = allocation_probe::Total();
  const size_t limit = decode_memory_bound::Limit(size, bytes_per_message_byte);
  FUZZ_CHECK(!allocation_probe::Counting() || requested <= limit,
             "decoding " + Hex(data, size) + " asked for " + std::to_string(requested) +
                 " bytes in all; the bound for " + std::to_string(size) + " bytes is " +
                 std::to_string(limit));
  return value;
}

}  // namespace quillet_fuzz
