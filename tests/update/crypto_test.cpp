// The system's cryptography as the updater uses it, the same answers from
// CNG (under Wine) and OpenSSL (natively): known SHA-256 digests, and a
// signature made with openssl's command line checked, then refused changed.
#include <gtest/gtest.h>

#include <string>

#include "system/crypto.h"
#include "update/feed.h"

namespace quillet {
namespace {

std::string Hex(const uint8_t* bytes, size_t size) { return update::HexText(bytes, size); }

template <size_t size>
std::array<uint8_t, size> FromHex(const char* text) {
  std::array<uint8_t, size> bytes{};
  EXPECT_TRUE(update::ParseHex(text, bytes.data(), size)) << text;
  return bytes;
}

TEST(CryptoTest, Sha256GivesTheKnownDigestsWhateverThePieces) {
  EXPECT_EQ(Hex(Sha256Of("").data(), 32),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Hex(Sha256Of("abc").data(), 32),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string million(1000000, 'a');
  Sha256 pieces;
  ASSERT_TRUE(pieces.ready());
  for (size_t at = 0; at < million.size(); at += 4093) {
    pieces.Add(std::string_view(million).substr(at, 4093));
  }
  EXPECT_EQ(Hex(pieces.Finish().data(), 32),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// openssl ecparam -name prime256v1 -genkey; openssl dgst -sha256 -sign over
// "quillet signed body\n"; the DER signature's r and s, then X||Y.
constexpr char kKey[] =
    "bd45febb98cd9565db24157d61d555d4c5dc60564787ae62b7e8e4284149278c"
    "a0cb230b909d5ff195e7a6dbd1b11d859b05a84805d8fc0fe3af3bc59228261c";
constexpr char kSignature[] =
    "3d5ff6dd539f3fe5bbec6b6af8d49fc6ba7c73b6751eb51a66a5a4fee9680d3f"
    "4ed264ccbcb455d7c6c4afa6bc867673678f062e63063e5b328308a44bfb20bc";
constexpr char kMessage[] = "quillet signed body\n";

TEST(CryptoTest, AP256SignatureVerifiesOnlyForItsKeyAndMessage) {
  const P256PublicKey key = FromHex<64>(kKey);
  const P256Signature signature = FromHex<64>(kSignature);
  EXPECT_TRUE(VerifyP256Signature(key, Sha256Of(kMessage), signature));
  EXPECT_FALSE(VerifyP256Signature(key, Sha256Of("quillet signed body!\n"), signature));
  P256Signature changed = signature;
  changed[40] ^= 0x80;
  EXPECT_FALSE(VerifyP256Signature(key, Sha256Of(kMessage), changed));
  P256PublicKey other = key;
  other[63] ^= 0x01;  // no longer a point of the curve
  EXPECT_FALSE(VerifyP256Signature(other, Sha256Of(kMessage), signature));
  EXPECT_FALSE(VerifyP256Signature(P256PublicKey{}, Sha256Of(kMessage), signature));
}

}  // namespace
}  // namespace quillet
