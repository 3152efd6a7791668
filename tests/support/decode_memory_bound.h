// How much memory decoding one message may ask of the allocator, in all and
// across every nesting level: a constant per byte the message holds, plus a
// fixed amount. The codec tests and the codec fuzz targets hold the decoders
// to these figures, measured with the allocation probe.
#pragma once

#include <cstddef>

namespace decode_memory_bound {

// The standard codec. Its densest value is a list of nulls: each one-byte
// element becomes a whole EncodableValue (56 bytes in our 64-bit builds). A
// two-byte map entry becomes a tree node of two values (144 bytes), but only
// three keys (null, true, false) are a byte long.
constexpr size_t kStandardBytesPerMessageByte = 80;

// The core plugin's codec adds its records: a seven-byte description record
// becomes its body list and the record object, about 850 bytes.
constexpr size_t kCoreBytesPerMessageByte = 160;

// The decoded value's own box and the small change of one decoding.
constexpr size_t kFixedBytes = 1024;

constexpr size_t Limit(size_t message_size, size_t bytes_per_message_byte) {
  return bytes_per_message_byte * message_size + kFixedBytes;
}

}  // namespace decode_memory_bound
