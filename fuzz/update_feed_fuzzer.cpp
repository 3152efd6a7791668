// What the updater reads from outside: the feed (its envelope and body), the
// addresses it names and a redirect gives, a server's Retry-After, and the
// two small files it keeps. The first byte picks the decoder. Contracts:
//  - an envelope that is not a real signature by a fixed key is refused with
//    an envelope reason, never read;
//  - a body that parses gives, written again, a text that parses to the same
//    text;
//  - a parsed address survives being put together again, its log form
//    carries no path or query, and a mirror's installer stays on the mirror;
//  - a Retry-After is never negative;
//  - the kept record and the install report read back what they write.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "update/address.h"
#include "update/feed.h"
#include "update/schedule.h"
#include "update/update_record.h"

namespace quillet::update {
namespace {

using quillet_fuzz::Hex;

// The key of the committed seeds' signatures; any other bytes verify with
// no key.
TrustedKeys FixedKeys() {
  TrustedKeys keys{};
  ParseHex(
      "bd45febb98cd9565db24157d61d555d4c5dc60564787ae62b7e8e4284149278c"
      "a0cb230b909d5ff195e7a6dbd1b11d859b05a84805d8fc0fe3af3bc59228261c",
      keys.current.data(), keys.current.size());
  keys.backup = keys.current;
  keys.backup[0] ^= 1;
  return keys;
}

void Envelope(std::string_view bytes) {
  static const TrustedKeys keys = FixedKeys();
  Feed feed;
  const Refusal refusal = ReadFeed(bytes, keys, &feed);
  if (refusal == Refusal::kNone) {
    // Only a real signature gets here: then the body is a feed.
    FUZZ_CHECK(FeedBodyText(feed).size() > 0, Hex(std::string(bytes)));
    return;
  }
  FUZZ_CHECK(refusal == Refusal::kFeedTooLarge || refusal == Refusal::kNoSignature ||
                 refusal == Refusal::kUnknownKey || refusal == Refusal::kBadSignature ||
                 refusal == Refusal::kMalformedFeed,
             RefusalText(refusal));
}

void Body(std::string_view bytes) {
  Feed feed;
  if (ParseFeedBody(bytes, &feed) != Refusal::kNone) return;
  const std::string text = FeedBodyText(feed);
  Feed again;
  FUZZ_CHECK(ParseFeedBody(text, &again) == Refusal::kNone, text);
  FUZZ_CHECK(FeedBodyText(again) == text, text + " / " + FeedBodyText(again));
}

void OneAddress(std::string_view bytes) {
  Address address;
  if (!ParseAddress(bytes, &address)) return;
  const std::string log = AddressForLog(address);
  FUZZ_CHECK(log.find('?') == std::string::npos && log.find('/', 8) == std::string::npos, log);
  Address again;
  const std::string whole = std::string(address.https ? "https://" : "http://") + address.host +
                            ":" + std::to_string(address.port) + address.path_and_query;
  FUZZ_CHECK(ParseAddress(whole, &again), whole);
  FUZZ_CHECK(again.https == address.https && again.host == address.host &&
                 again.port == address.port && again.path_and_query == address.path_and_query,
             whole);
  Address redirected;
  ResolveRedirect(address, bytes, &redirected);
  // The installer beside a mirror's feed is an address of the same kind.
  const std::string mirrored = MirroredInstallerUrl(bytes, bytes);
  Address beside;
  FUZZ_CHECK(mirrored.empty() || (ParseAddress(mirrored, &beside) &&
                                  beside.https == address.https && beside.host == address.host),
             mirrored);
}

void RetryAfter(std::string_view bytes) {
  const std::optional<int64_t> seconds = ParseRetryAfter(bytes, 1797528600);
  FUZZ_CHECK(!seconds || *seconds >= 0, std::to_string(*seconds));
}

void Kept(std::string_view bytes) {
  const UpdateRecord record = ParseUpdateRecord(bytes);
  const std::string text = UpdateRecordText(record);
  FUZZ_CHECK(UpdateRecordText(ParseUpdateRecord(text)) == text, text);
  InstallReport report;
  if (ParseInstallReport(bytes, &report)) {
    InstallReport again;
    FUZZ_CHECK(ParseInstallReport(InstallReportText(report), &again) &&
                   InstallReportText(again) == InstallReportText(report),
               InstallReportText(report));
  }
}

}  // namespace
}  // namespace quillet::update

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillet::update;
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      Envelope(bytes);
      break;
    case 1:
      Body(bytes);
      break;
    case 2:
      OneAddress(bytes);
      break;
    case 3:
      RetryAfter(bytes);
      break;
    default:
      Kept(bytes);
      break;
  }
  return 0;
}
