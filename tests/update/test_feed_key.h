// Keys the tests make and feeds signed with them (OpenSSL, native only): the
// feed reader's tests sign the bodies they need.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "system/crypto.h"

namespace quillet_test {

class TestFeedKey {
 public:
  TestFeedKey();  // a fresh P-256 key pair
  ~TestFeedKey();
  TestFeedKey(TestFeedKey&&) noexcept;
  quillet::P256PublicKey PublicKey() const;
  quillet::P256Signature Sign(std::string_view body) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// "quillet-feed-v1 <key id> <signature>\n" then `body`.
std::string SignedFeed(const TestFeedKey& key, std::string_view body);

}  // namespace quillet_test
