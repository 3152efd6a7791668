/*
 * Gives each refusal its English words for log lines, as string literals that a caller may keep
 * without owning them.
 */
#include "update/refusal.h"

namespace quillet::update {

// Several texts equal the sentence of the matching row in kReasons word for word. The core drops a
// detail that repeats the row's sentence, so rewording one side alone makes the log say the same
// thing twice.
const char* RefusalText(Refusal refusal) {
  switch (refusal) {
    case Refusal::kNone:
      return "no refusal";
    case Refusal::kFeedTooLarge:
      return "the feed is larger than 64 KiB";
    case Refusal::kNoSignature:
      return "the feed carries no signature line";
    case Refusal::kUnknownKey:
      return "the feed is signed with an unknown key";
    case Refusal::kBadSignature:
      return "the feed's signature does not verify";
    case Refusal::kMalformedFeed:
      return "the feed's body is malformed or lacks a required field";
    case Refusal::kOtherProduct:
      return "the feed is for another product";
    case Refusal::kOtherChannel:
      return "the feed is for another channel";
    case Refusal::kExpired:
      return "the feed has expired";
    case Refusal::kReplayed:
      return "the feed's sequence is lower than one already accepted (an older feed replayed)";
    // This and the next text go into the "nothing to install" line, not into a refusal's.
    case Refusal::kNotNewer:
      return "the feed's version is not newer than the running one";
    case Refusal::kRolloutNotReached:
      return "the release's rollout has not reached this machine yet";
    case Refusal::kInsecureAddress:
      return "an address is not HTTPS";
    case Refusal::kInsecureRedirect:
      return "a redirect leaves HTTPS";
    case Refusal::kTooManyRedirects:
      return "too many redirects";
    case Refusal::kBodyTooLong:
      return "the download is longer than the feed's size";
    case Refusal::kBodyTooShort:
      return "the download is shorter than the feed's size";
    case Refusal::kHashMismatch:
      return "the download's SHA-256 differs from the feed's";
  }
  // No default case above, so a compiler can warn when a new refusal lacks its text.
  return "an unknown refusal";
}

}  // namespace quillet::update
