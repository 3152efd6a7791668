// The system's own cryptography for updates: SHA-256 and the check of an
// ECDSA P-256 signature (CNG on Windows; OpenSSL natively, so the portable
// feed reader is tested with real signatures there too).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace quillet {

using Sha256Digest = std::array<uint8_t, 32>;
// A P-256 public key as X||Y, each coordinate 32 bytes big-endian.
using P256PublicKey = std::array<uint8_t, 64>;
// An ECDSA signature as r||s, each 32 bytes big-endian.
using P256Signature = std::array<uint8_t, 64>;

// SHA-256 over bytes that arrive in pieces; memory stays the same whatever
// their total.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // False when the system's hash could not be set up; Add and Finish then do
  // nothing and give an all-zero digest.
  bool ready() const;
  void Add(const uint8_t* bytes, size_t size);
  void Add(std::string_view bytes) {
    Add(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  // The digest of everything added; the object is spent afterwards.
  Sha256Digest Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

Sha256Digest Sha256Of(std::string_view bytes);

// Whether `signature` is `key`'s ECDSA P-256 signature over `digest`. False
// for a key that is not a point of the curve, too.
bool VerifyP256Signature(const P256PublicKey& key, const Sha256Digest& digest,
                         const P256Signature& signature);

}  // namespace quillet
