// SHA-256 and ECDSA P-256 through CNG (bcrypt.dll).
#include "system/crypto.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <vector>

#include "system/unique_handle.h"

namespace quillet {

namespace {

// Hashes and verifies through CNG, with the handles of each hash and imported key closed by their
// owners on every return path. The two algorithm providers are opened on first use and shared by
// later calls. A Sha256 object runs constructor, Add, then Finish; a failure on the way clears its
// ready flag, after which the digest is all zero.
struct HashTraits {
  using Type = BCRYPT_HASH_HANDLE;
  static Type Invalid() { return nullptr; }
  static void Close(Type h) { ::BCryptDestroyHash(h); }
};
struct KeyTraits {
  using Type = BCRYPT_KEY_HANDLE;
  static Type Invalid() { return nullptr; }
  static void Close(Type h) { ::BCryptDestroyKey(h); }
};

using UniqueHash = UniqueHandle<HashTraits>;
using UniqueKey = UniqueHandle<KeyTraits>;

// Opened once and kept for the process: a provider serves every thread.
BCRYPT_ALG_HANDLE Provider(const wchar_t* algorithm) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, 0))) {
    return nullptr;
  }
  return handle;
}

BCRYPT_ALG_HANDLE Sha256Provider() {
  // Initialization of a local static is thread-safe and happens once, so a failed open is kept as
  // null too and is not tried again.
  static const BCRYPT_ALG_HANDLE provider = Provider(BCRYPT_SHA256_ALGORITHM);
  return provider;
}

BCRYPT_ALG_HANDLE EcdsaP256Provider() {
  static const BCRYPT_ALG_HANDLE provider = Provider(BCRYPT_ECDSA_P256_ALGORITHM);
  return provider;
}

}  // namespace

struct Sha256::State {
  UniqueHash hash;
  bool ready = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  const BCRYPT_ALG_HANDLE provider = Sha256Provider();
  // The null, zero-sized object buffer leaves CNG to allocate the hash's memory; the next null and
  // zero mean no secret, a plain hash rather than an HMAC.
  state_->ready =
      provider != nullptr &&
      BCRYPT_SUCCESS(::BCryptCreateHash(provider, state_->hash.out(), nullptr, 0, nullptr, 0, 0));
}

Sha256::~Sha256() = default;

bool Sha256::ready() const { return state_->ready; }

void Sha256::Add(const uint8_t* bytes, size_t size) {
  while (state_->ready && size > 0) {
    // BCryptHashData takes a 32-bit length, so larger input goes in pieces of at most 1 GiB: 2.5
    // GiB becomes 1, 1 and 0.5.
    const ULONG piece = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    if (!BCRYPT_SUCCESS(
            ::BCryptHashData(state_->hash.get(), const_cast<PUCHAR>(bytes), piece, 0))) {
      // Ends the loop at its next check, leaving the rest of the input unhashed.
      state_->ready = false;
    }
    bytes += piece;
    size -= piece;
  }
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  if (state_->ready && !BCRYPT_SUCCESS(::BCryptFinishHash(state_->hash.get(), digest.data(),
                                                          static_cast<ULONG>(digest.size()), 0))) {
    digest.fill(0);
  }
  state_->ready = false;
  return digest;
}

bool VerifyP256Signature(const P256PublicKey& key, const Sha256Digest& digest,
                         const P256Signature& signature) {
  const BCRYPT_ALG_HANDLE provider = EcdsaP256Provider();
  if (provider == nullptr) return false;
  // CNG's public key blob is a header followed directly by X and Y: 8 + 64 = 72 bytes here. The 32
  // in the header is the size of one coordinate, not of the whole key.
  std::vector<uint8_t> blob(sizeof(BCRYPT_ECCKEY_BLOB) + key.size());
  BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  std::memcpy(blob.data(), &header, sizeof(header));
  std::memcpy(blob.data() + sizeof(header), key.data(), key.size());
  UniqueKey handle;
  if (!BCRYPT_SUCCESS(::BCryptImportKeyPair(provider, nullptr, BCRYPT_ECCPUBLIC_BLOB, handle.out(),
                                            blob.data(), static_cast<ULONG>(blob.size()), 0))) {
    return false;
  }
  // CNG takes r||s as it stands, with no DER encoding. A mismatch and a failed call both come back
  // as false.
  return BCRYPT_SUCCESS(::BCryptVerifySignature(
      handle.get(), nullptr, const_cast<PUCHAR>(digest.data()), static_cast<ULONG>(digest.size()),
      const_cast<PUCHAR>(signature.data()), static_cast<ULONG>(signature.size()), 0));
}

Sha256Digest Sha256Of(std::string_view bytes) {
  Sha256 hash;
  hash.Add(bytes);
  return hash.Finish();
}

}  // namespace quillet
