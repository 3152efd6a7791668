// Whether a verified feed's release is one this copy takes: the feed is
// this product's and channel's, current, not replayed, newer than the
// running version, within its rollout, with an installer address that may
// be fetched. The first reason that fails is the refusal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "update/address.h"
#include "update/feed.h"

namespace quillet::update {

struct FeedExpectations {
  std::string product;
  std::string channel;
  int64_t now = 0;               // seconds since 1970, UTC
  int64_t highest_sequence = 0;  // the highest this user has accepted; 0: none yet
  VersionNumber running{};
  uint64_t machine_lot = 0;  // the random value kept on this machine
  PlainHttp plain_http =
      PlainHttp::kRefused;  // whether the installer may be plain HTTP to 127.0.0.1
};

Refusal CheckFeed(const Feed& feed, const FeedExpectations& expected);

// Whether a rollout of `percent` for `salt` includes the machine whose kept
// random value is `lot`: a bucket 0..99 drawn from both, so each release
// draws afresh and the same machine stays on its side of one release.
bool RolloutReached(int percent, std::string_view salt, uint64_t lot);

}  // namespace quillet::update

namespace quillet::update {

// Whether a feed judged `refusal` still counts as accepted for its sequence:
// it is authentic, this product's and channel's, current and not replayed,
// so no older feed may follow it, whatever it offers.
bool RaisesSequence(Refusal refusal);

}  // namespace quillet::update
