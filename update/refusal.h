// Why an update stops: each refusal keeps the installed version and is told
// in one log line naming the reason, never a key, an address's query or the
// feed's text.
#pragma once

namespace quillet::update {

enum class Refusal {
  kNone,
  // The feed's envelope and signature.
  kFeedTooLarge,
  kNoSignature,
  kUnknownKey,
  kBadSignature,
  // The feed's body.
  kMalformedFeed,
  kOtherProduct,
  kOtherChannel,
  kExpired,
  kReplayed,
  kNotNewer,
  kRolloutNotReached,
  kInsecureAddress,
  // The answers of the servers.
  kInsecureRedirect,
  kTooManyRedirects,
  kBodyTooLong,
  kBodyTooShort,
  kHashMismatch,
};

// The reason as the log line and the channel's "failed" state give it, e.g.
// "the feed's signature does not verify".
const char* RefusalText(Refusal refusal);

}  // namespace quillet::update
