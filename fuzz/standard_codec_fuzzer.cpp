// The standard message codec on arbitrary bytes. Contracts: decoding asks for
// no more memory than the bound allows; whatever decodes re-encodes to bytes
// that decode again to an equal value, and encoding that value again gives
// the same bytes (the encoding is a fixed point after one round). Doubles
// compare by bits, so NaN payloads must survive too.
#include <cstddef>
#include <cstdint>

#include "client/standard_message_codec.h"
#include "fuzz/decode_within_bound.h"
#include "fuzz/encodable_compare.h"
#include "fuzz/fuzz_check.h"

using quillet_fuzz::Describe;
using quillet_fuzz::Hex;
using quillet_fuzz::SameValue;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quillet_fuzz::SilenceStandardErrorStream();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& codec = flutter::StandardMessageCodec::GetInstance();
  const auto decoded = quillet_fuzz::DecodeWithinBound(
      codec, data, size, decode_memory_bound::kStandardBytesPerMessageByte);
  if (!decoded) return 0;

  const auto encoded = codec.EncodeMessage(*decoded);
  FUZZ_CHECK(encoded != nullptr, "encoding " + Describe(*decoded));
  const auto again = codec.DecodeMessage(*encoded);
  FUZZ_CHECK(again != nullptr,
             "re-encoded bytes " + Hex(encoded->data(), encoded->size()) + " do not decode");
  FUZZ_CHECK(SameValue(*decoded, *again),
             "decoded " + Describe(*decoded) + "\n  after a round " + Describe(*again));
  const auto encoded_again = codec.EncodeMessage(*again);
  FUZZ_CHECK(*encoded_again == *encoded, "first " + Hex(encoded->data(), encoded->size()) +
                                             "\n  second " +
                                             Hex(encoded_again->data(), encoded_again->size()));
  return 0;
}
