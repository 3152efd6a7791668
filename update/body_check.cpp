/*
 * Counts and hashes a body piece by piece, then compares both totals with the expected ones.
 */
#include "update/body_check.h"

namespace quillet::update {

BodyCheck::BodyCheck(uint64_t expected_size, const Sha256Digest& expected_sha256)
    : expected_size_(expected_size), expected_sha256_(expected_sha256) {}

Refusal BodyCheck::Take(const uint8_t* bytes, size_t size) {
  // received_ never exceeds expected_size_, so this subtraction cannot wrap, whereas received_ +
  // size could.
  if (size > expected_size_ - received_) return Refusal::kBodyTooLong;
  received_ += size;
  hash_.Add(bytes, size);
  return Refusal::kNone;
}

Refusal BodyCheck::Finish() {
  if (received_ < expected_size_) return Refusal::kBodyTooShort;
  if (!hash_.ready() || hash_.Finish() != expected_sha256_) return Refusal::kHashMismatch;
  return Refusal::kNone;
}

}  // namespace quillet::update
