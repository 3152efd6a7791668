/*
 * Makes a throwaway P-256 key pair and signs feed bodies with it, turning OpenSSL's DER encodings
 * into the fixed 64-byte keys and signatures that the feed reader takes. SignedFeed joins both: it
 * derives the key id from the public key and puts it with the signature, in hex, on a line before
 * the body.
 */
#include "tests/update/test_feed_key.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <vector>

#include "update/feed.h"

namespace quillet_test {

struct TestFeedKey::State {
  EVP_PKEY* key = nullptr;
  ~State() { EVP_PKEY_free(key); }
};

TestFeedKey::TestFeedKey() : state_(std::make_unique<State>()) {
  state_->key = EVP_EC_gen("P-256");
}
// Defaulted here, where State is complete, as the unique_ptr needs to delete it.
TestFeedKey::~TestFeedKey() = default;
TestFeedKey::TestFeedKey(TestFeedKey&&) noexcept = default;

quillet::P256PublicKey TestFeedKey::PublicKey() const {
  unsigned char* der = nullptr;
  const int size = i2d_PUBKEY(state_->key, &der);
  // A P-256 key encodes to 91 bytes, so the copy takes bytes 27 to 90.
  quillet::P256PublicKey key{};
  // The SubjectPublicKeyInfo ends in the uncompressed point's X||Y.
  std::memcpy(key.data(), der + size - 64, 64);
  OPENSSL_free(der);
  return key;
}

quillet::P256Signature TestFeedKey::Sign(std::string_view body) const {
  const quillet::Sha256Digest digest = quillet::Sha256Of(body);
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(state_->key, nullptr);
  size_t size = 0;
  // No digest is set on the context: the input is already the SHA-256. The first sign call only
  // asks for the largest size, the second sets the actual one.
  EVP_PKEY_sign_init(context);
  EVP_PKEY_sign(context, nullptr, &size, digest.data(), digest.size());
  std::vector<unsigned char> der(size);
  EVP_PKEY_sign(context, der.data(), &size, digest.data(), digest.size());
  EVP_PKEY_CTX_free(context);
  const unsigned char* cursor = der.data();
  ECDSA_SIG* parts = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(size));
  quillet::P256Signature signature{};
  // Padding to 32 bytes keeps r and s in their fixed halves when a number has leading zero bytes.
  BN_bn2binpad(ECDSA_SIG_get0_r(parts), signature.data(), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(parts), signature.data() + 32, 32);
  ECDSA_SIG_free(parts);
  return signature;
}

std::string SignedFeed(const TestFeedKey& key, std::string_view body) {
  const quillet::P256PublicKey public_key = key.PublicKey();
  const quillet::update::KeyId id = quillet::update::KeyIdOf(public_key);
  const quillet::P256Signature signature = key.Sign(body);
  // The signature covers the body alone, not this first line.
  return "quillet-feed-v1 " + quillet::update::HexText(id.data(), id.size()) + " " +
         quillet::update::HexText(signature.data(), signature.size()) + "\n" + std::string(body);
}

}  // namespace quillet_test
