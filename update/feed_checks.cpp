/*
 * Judges a parsed feed against what this copy expects and returns the first test it fails, so the
 * order of the tests decides which refusal is reported. The rollout test hashes the salt and the
 * machine's lot into a bucket and so gives the same answer at every check of one release.
 * RaisesSequence then sorts the verdicts for the caller that records sequences.
 */
#include "update/feed_checks.h"

#include "update/address.h"

namespace quillet::update {

bool RolloutReached(int percent, std::string_view salt, uint64_t lot) {
  if (percent >= 100) return true;
  if (percent <= 0) return false;
  std::string input(salt);
  input.push_back('\n');
  // Highest byte first, so the bucket does not depend on the processor's byte order.
  for (int shift = 56; shift >= 0; shift -= 8) {
    input.push_back(static_cast<char>((lot >> shift) & 0xff));
  }
  const Sha256Digest digest = Sha256Of(input);
  uint64_t draw = 0;
  for (size_t i = 0; i < 8; ++i) draw = draw << 8 | digest[i];
  return static_cast<int>(draw % 100) < percent;
}

Refusal CheckFeed(const Feed& feed, const FeedExpectations& expected) {
  if (feed.product != expected.product) return Refusal::kOtherProduct;
  if (feed.channel != expected.channel) return Refusal::kOtherChannel;
  if (feed.expires <= expected.now) return Refusal::kExpired;
  // The same sequence again is the same feed fetched again.
  if (feed.sequence < expected.highest_sequence) return Refusal::kReplayed;
  if (!(expected.running < feed.version)) return Refusal::kNotNewer;
  if (feed.rollout_percent &&
      !RolloutReached(*feed.rollout_percent, feed.rollout_salt, expected.machine_lot)) {
    return Refusal::kRolloutNotReached;
  }
  Address address;
  if (!ParseAllowedAddress(feed.installer_url, expected.plain_http, &address)) {
    return Refusal::kInsecureAddress;
  }
  return Refusal::kNone;
}

}  // namespace quillet::update

namespace quillet::update {

// Each verdict listed is one CheckFeed reaches after its sequence test; moving a test across that
// point there means changing this list too.
bool RaisesSequence(Refusal refusal) {
  return refusal == Refusal::kNone || refusal == Refusal::kNotNewer ||
         refusal == Refusal::kRolloutNotReached || refusal == Refusal::kInsecureAddress;
}

}  // namespace quillet::update
