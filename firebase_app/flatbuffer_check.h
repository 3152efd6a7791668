// The check every FlatBuffers buffer passes before it is read: the component
// (configuration, heartbeat file), its tests and fuzz targets use these limits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flatbuffers/verifier.h"

namespace firebase {

inline constexpr flatbuffers::uoffset_t kVerifierMaxDepth = 64;
inline constexpr flatbuffers::uoffset_t kVerifierMaxTables = 1000000;

// True when `data` holds a root offset that points inside it and a
// well-formed, aligned Root table there.
template <typename Root>
bool BufferHolds(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size <= sizeof(flatbuffers::uoffset_t)) return false;
  const auto root = flatbuffers::ReadScalar<std::int32_t>(data);
  if (root <= 0 || static_cast<std::size_t>(root) >= size) return false;
  flatbuffers::Verifier verifier(data, size, kVerifierMaxDepth, kVerifierMaxTables,
                                 /*check_alignment=*/true);
  return verifier.VerifyBuffer<Root>(nullptr);
}

}  // namespace firebase
