// The bytes another process hands over as a later launch, fed to the
// receiver's decoding. Contracts:
//  - decoding asks for no more memory than the standard codec's bound allows;
//  - the bytes are taken exactly when they are within the size limit and the
//    standard codec reads them as a list of at least one string, and then the
//    working directory is the first and the arguments are the others, in
//    order;
//  - a refusal gives one of the three reasons, nothing else;
//  - what is taken, sent again by a later launch, is taken again unchanged.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/standard_message_codec.h"
#include "fuzz/fuzz_check.h"
#include "runner/instance/launch_message.h"
#include "tests/support/allocation_probe.h"
#include "tests/support/decode_memory_bound.h"

namespace quillet {
namespace {

using flutter::EncodableList;
using flutter::EncodableValue;
using quillet_fuzz::Hex;

// The strings of a list of strings as the codec reads the bytes; nothing for
// anything else.
std::optional<std::vector<std::string>> PlainTexts(const uint8_t* data, size_t size) {
  if (size == 0) return std::nullopt;
  const auto value = flutter::StandardMessageCodec::GetInstance().DecodeMessage(data, size);
  const auto* list = value ? std::get_if<EncodableList>(value.get()) : nullptr;
  if (list == nullptr) return std::nullopt;
  std::vector<std::string> texts;
  for (const EncodableValue& item : *list) {
    const auto* text = std::get_if<std::string>(&item);
    if (text == nullptr) return std::nullopt;
    texts.push_back(*text);
  }
  return texts;
}

// The launch those strings make: the first is the folder.
std::optional<HandedLaunch> PlainReading(const std::optional<std::vector<std::string>>& texts) {
  if (!texts || texts->empty()) return std::nullopt;
  return HandedLaunch{texts->front(), std::vector<std::string>(texts->begin() + 1, texts->end())};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quillet_fuzz::SilenceStandardErrorStream();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  allocation_probe::Reset();
  const DecodedHandOver decoded = DecodeHandOver(data, size);
  const size_t requested = allocation_probe::Total();
  const std::optional<HandedLaunch>& taken = decoded.launch;
  const std::string& reason = decoded.refusal;
  const size_t limit =
      decode_memory_bound::Limit(size, decode_memory_bound::kStandardBytesPerMessageByte);
  FUZZ_CHECK(!allocation_probe::Counting() || requested <= limit,
             "taking " + Hex(data, size) + " asked for " + std::to_string(requested) +
                 " bytes; the bound is " + std::to_string(limit));

  const bool within_limit = size <= kMaxHandOverBytes;
  const std::optional<std::vector<std::string>> texts =
      within_limit ? PlainTexts(data, size) : std::nullopt;
  const std::optional<HandedLaunch> plain = PlainReading(texts);
  FUZZ_CHECK(taken == plain, "bytes " + Hex(data, size) + (taken ? " taken" : " refused") +
                                 ", but the codec reads " +
                                 (plain ? "a list of strings" : "something else"));
  if (!taken) {
    const std::string expected = !within_limit
                                     ? "more than " + std::to_string(kMaxHandOverBytes) + " bytes"
                                 : texts ? "no working directory"
                                         : "not a list of strings";
    FUZZ_CHECK(reason == expected, "refused " + Hex(data, size) + " with '" + reason + "'");
    return 0;
  }
  FUZZ_CHECK(reason.empty(), "took " + Hex(data, size) + " but gave the reason '" + reason + "'");

  // A later launch with these arguments sends them in canonical form, never
  // longer than what came, so it fits too and is taken as it was.
  const std::vector<uint8_t> again = EncodeHandOver(*taken);
  FUZZ_CHECK(!again.empty() && again.size() <= size, "the arguments of " + Hex(data, size) +
                                                         " re-encode to " +
                                                         std::to_string(again.size()) + " bytes");
  FUZZ_CHECK(DecodeHandOver(again.data(), again.size()).launch == taken,
             "re-encoded " + Hex(again.data(), again.size()) + " is not taken the same way");
  return 0;
}

}  // namespace quillet
