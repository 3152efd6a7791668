// SHA-256 and ECDSA P-256 through OpenSSL, for the native builds.
#include "system/crypto.h"

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <vector>

namespace quillet {

// Hashes through one OpenSSL digest context per object and checks raw P-256 signatures by first
// wrapping key and signature in the DER forms OpenSSL reads. The constructor starts the digest,
// Add feeds it and Finish closes it; the ready flag they share drops on the first failure, so
// later calls skip OpenSSL and the digest comes out all zero.
struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  bool ready = false;
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  state_->ready =
      state_->context != nullptr && EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) == 1;
}

// Defined here because State is incomplete in the header, and unique_ptr can only delete a
// complete type.
Sha256::~Sha256() = default;

bool Sha256::ready() const { return state_->ready; }

void Sha256::Add(const uint8_t* bytes, size_t size) {
  if (state_->ready && size > 0 && EVP_DigestUpdate(state_->context, bytes, size) != 1) {
    state_->ready = false;
  }
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (state_->ready && EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1) {
    digest.fill(0);
  }
  // A finalized context takes no more data without a new init, so a second Finish yields zeros.
  state_->ready = false;
  return digest;
}

Sha256Digest Sha256Of(std::string_view bytes) {
  Sha256 hash;
  hash.Add(bytes);
  return hash.Finish();
}

bool VerifyP256Signature(const P256PublicKey& key, const Sha256Digest& digest,
                         const P256Signature& signature) {
  // SubjectPublicKeyInfo of a P-256 key, up to the uncompressed point's X||Y.
  static const uint8_t kPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                    0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                    0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
  // 27 prefix bytes and the key's 64 make the 91 bytes that are parsed.
  std::vector<uint8_t> der(kPrefix, kPrefix + sizeof(kPrefix));
  der.insert(der.end(), key.begin(), key.end());
  const uint8_t* cursor = der.data();
  EVP_PKEY* public_key = d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size()));
  if (public_key == nullptr) return false;

  ECDSA_SIG* parts = ECDSA_SIG_new();
  BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
  bool valid = false;
  if (parts != nullptr && r != nullptr && s != nullptr && ECDSA_SIG_set0(parts, r, s) == 1) {
    r = s = nullptr;  // owned by parts now
    unsigned char* encoded = nullptr;
    // With `encoded` null, OpenSSL allocates the buffer itself, hence the OPENSSL_free below.
    const int encoded_size = i2d_ECDSA_SIG(parts, &encoded);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(public_key, nullptr);
    valid = encoded_size > 0 && context != nullptr && EVP_PKEY_verify_init(context) == 1 &&
            EVP_PKEY_verify(context, encoded, static_cast<size_t>(encoded_size), digest.data(),
                            digest.size()) == 1;
    EVP_PKEY_CTX_free(context);
    OPENSSL_free(encoded);
  }
  // Frees the numbers only when parts did not take them; after the handover both are null, which
  // BN_free ignores.
  BN_free(r);
  BN_free(s);
  ECDSA_SIG_free(parts);
  EVP_PKEY_free(public_key);
  return valid;
}

}  // namespace quillet
