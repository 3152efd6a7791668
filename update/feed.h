// The update feed: one small file per release channel, signed as a whole
// with an ECDSA P-256 key. Its first line, "quillet-feed-v1 <key-id>
// <signature>", is checked against the keys the build fixed before a byte
// of the body after it is parsed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "system/crypto.h"
#include "update/refusal.h"
#include "update/version_number.h"

namespace quillet::update {

// A feed longer than this is refused unread.
inline constexpr size_t kMaxFeedSize = 64 * 1024;
// "quillet-feed-v1" SP 16 hex SP 128 hex LF.
inline constexpr size_t kFeedFirstLineSize = 162;

// The two public keys the build fixes: the current one and an offline
// backup.
struct TrustedKeys {
  P256PublicKey current;
  P256PublicKey backup;
};

// The first 8 bytes of SHA-256 over the key's X||Y.
using KeyId = std::array<uint8_t, 8>;
KeyId KeyIdOf(const P256PublicKey& key);

// Lowercase hex of exactly 2 * size digits into `out`; false otherwise.
bool ParseHex(std::string_view text, uint8_t* out, size_t size);
std::string HexText(const uint8_t* bytes, size_t size);

struct Feed {
  std::string product;
  std::string channel;
  VersionNumber version{};
  int64_t sequence = 0;
  int64_t expires = 0;  // seconds since 1970, UTC
  std::string installer_url;
  uint64_t installer_size = 0;
  Sha256Digest installer_sha256{};
  std::optional<int> rollout_percent;
  std::string rollout_salt;
  std::string notes_url;
  // Not in the body: the id of the key whose signature ReadFeed verified.
  KeyId signed_by{};
};

// Checks the envelope of `bytes` (size, first line, a key of `keys`, the
// signature over the body), then parses the body into `out`, with the id of
// the key that signed it.
Refusal ReadFeed(std::string_view bytes, const TrustedKeys& keys, Feed* out);

// Parses a body whose signature has been verified. kMalformedFeed for a
// control character, a line without its blank, a name given twice, a
// required name missing or a value out of its form; unknown names are
// skipped.
Refusal ParseFeedBody(std::string_view body, Feed* out);

// The body's text for `feed`, in the order of the table above; parsing it
// gives `feed` again.
std::string FeedBodyText(const Feed& feed);

// "YYYY-MM-DDTHH:MM:SSZ" as seconds since 1970; false for any other form or
// an impossible date.
bool ParseUtcTime(std::string_view text, int64_t* out);
std::string UtcTimeText(int64_t seconds);

}  // namespace quillet::update
