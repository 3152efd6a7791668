// A download checked as it streams: never more bytes than the feed names,
// hashed on the way, and at the end exactly that size with the feed's
// SHA-256. Memory stays the same however large the body.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/crypto.h"
#include "update/refusal.h"

namespace quillet::update {

class BodyCheck {
 public:
  BodyCheck(uint64_t expected_size, const Sha256Digest& expected_sha256);

  // Takes the next piece; kBodyTooLong (and nothing of the piece) once the
  // body would pass the expected size.
  Refusal Take(const uint8_t* bytes, size_t size);
  // After the last piece: kBodyTooShort, kHashMismatch or kNone.
  Refusal Finish();

  uint64_t received() const { return received_; }

 private:
  uint64_t expected_size_;
  Sha256Digest expected_sha256_;
  uint64_t received_ = 0;
  Sha256 hash_;
};

}  // namespace quillet::update
