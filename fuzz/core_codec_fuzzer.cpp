// The core plugin's extended codec (records as types 128 and 129) on
// arbitrary bytes. Contracts:
//  - decoding asks for no more memory than the bound allows;
//  - it decodes exactly when a plain reading, which keeps every record's
//    body as the raw list, succeeds and every record body is a list of at
//    least the record's field count;
//  - each decoded record is its raw list taken by the list-to-record rules;
//  - the decoded value re-encodes to bytes that decode to an equal value,
//    and its records re-encode as lists of exactly 14 (options) and 4
//    (description) elements, the description's options as a plain list.
#include <any>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "client/standard_message_codec.h"
#include "fuzz/decode_within_bound.h"
#include "fuzz/encodable_compare.h"
#include "fuzz/fuzz_check.h"
#include "plugins/firebase_core/firebase_core_codec.h"
#include "plugins/firebase_core/messages.h"

namespace {

using firebase_core::FirebaseCoreHostApiCodecSerializer;
using firebase_core::PigeonFirebaseOptions;
using firebase_core::PigeonInitializeResponse;
using flutter::CustomEncodableValue;
using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using quillet_fuzz::Describe;
using quillet_fuzz::Hex;
using quillet_fuzz::SameValue;

// A record as read by the plain reading: its type byte and its body as is.
struct RawRecord {
  uint8_t type;
  EncodableValue body;
};

size_t FieldCount(uint8_t type) {
  return type == FirebaseCoreHostApiCodecSerializer::kOptionsType
             ? PigeonFirebaseOptions::kFieldCount
             : PigeonInitializeResponse::kFieldCount;
}

// Set by the plain reading when a record's body is not a list of at least
// its field count. Kept while reading, not looked up in the result: a later
// duplicate map key can drop a malformed record from the value read.
thread_local bool malformed_record = false;

// Reads records without interpreting them, counting the same nesting levels
// as the extension does.
class RawRecordSerializer : public flutter::StandardCodecSerializer {
 public:
  EncodableValue ReadValueOfType(uint8_t type, flutter::ByteStreamReader* stream) const override {
    if (type != FirebaseCoreHostApiCodecSerializer::kOptionsType &&
        type != FirebaseCoreHostApiCodecSerializer::kInitializeResponseType) {
      return StandardCodecSerializer::ReadValueOfType(type, stream);
    }
    if (!stream->EnterNesting()) return EncodableValue();
    EncodableValue body = ReadValue(stream);
    stream->LeaveNesting();
    const auto* list = std::get_if<EncodableList>(&body);
    if (list == nullptr || list->size() < FieldCount(type)) malformed_record = true;
    return EncodableValue(CustomEncodableValue(RawRecord{type, std::move(body)}));
  }
};

const RawRecordSerializer& RawSerializer() {
  static const RawRecordSerializer instance;
  return instance;
}

template <typename T>
const T* Holding(const CustomEncodableValue& custom) {
  return std::any_cast<T>(&custom.value());
}

// Visits every custom value inside `value`, map keys included.
template <typename Visit>
bool EveryCustom(const EncodableValue& value, const Visit& visit) {
  if (const auto* custom = std::get_if<CustomEncodableValue>(&value)) return visit(*custom);
  if (const auto* list = std::get_if<EncodableList>(&value)) {
    for (const EncodableValue& element : *list) {
      if (!EveryCustom(element, visit)) return false;
    }
  }
  if (const auto* map = std::get_if<EncodableMap>(&value)) {
    for (const auto& [key, element] : *map) {
      if (!EveryCustom(key, visit) || !EveryCustom(element, visit)) return false;
    }
  }
  return true;
}

// The list-to-record rules, written out independently of the plugin.
const EncodableValue& At(const EncodableList& list, size_t index) {
  static const EncodableValue kNull;
  return index < list.size() ? list[index] : kNull;
}

std::string TextOrEmpty(const EncodableValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  return text ? *text : std::string();
}

// An options record in list form as the rules make it from `list`.
EncodableList ExpectedOptionsList(const EncodableList& list) {
  EncodableList expected;
  for (size_t i = 0; i < 4; ++i) expected.emplace_back(TextOrEmpty(At(list, i)));
  for (size_t i = 4; i < PigeonFirebaseOptions::kFieldCount; ++i) {
    const auto* text = std::get_if<std::string>(&At(list, i));
    expected.push_back(text ? EncodableValue(*text) : EncodableValue());
  }
  return expected;
}

bool MatchesRaw(const CustomEncodableValue& decoded, const CustomEncodableValue& raw_custom);

// Values of the extended reading against values of the raw reading.
bool SameAsRaw(const EncodableValue& decoded, const EncodableValue& raw) {
  return SameValue(decoded, raw, MatchesRaw);
}

bool MatchesRaw(const CustomEncodableValue& decoded, const CustomEncodableValue& raw_custom) {
  const RawRecord* raw = Holding<RawRecord>(raw_custom);
  if (raw == nullptr) return false;
  const auto& list = std::get<EncodableList>(raw->body);
  if (const auto* options = Holding<PigeonFirebaseOptions>(decoded)) {
    return raw->type == FirebaseCoreHostApiCodecSerializer::kOptionsType &&
           SameValue(EncodableValue(options->ToEncodableList()),
                     EncodableValue(ExpectedOptionsList(list)));
  }
  const auto* response = Holding<PigeonInitializeResponse>(decoded);
  if (response == nullptr ||
      raw->type != FirebaseCoreHostApiCodecSerializer::kInitializeResponseType) {
    return false;
  }
  const auto* options_list = std::get_if<EncodableList>(&At(list, 1));
  const EncodableList expected_options =
      ExpectedOptionsList(options_list ? *options_list : EncodableList());
  const auto* flag = std::get_if<bool>(&At(list, 2));
  const auto* values = std::get_if<EncodableMap>(&At(list, 3));
  // app_values may hold records of its own: those compare against the raw ones.
  return response->name() == TextOrEmpty(At(list, 0)) &&
         SameValue(EncodableValue(response->options().ToEncodableList()),
                   EncodableValue(expected_options)) &&
         response->app_flag() == (flag ? std::optional<bool>(*flag) : std::nullopt) &&
         SameAsRaw(EncodableValue(response->app_values()),
                   values ? EncodableValue(*values) : EncodableValue(EncodableMap()));
}

// Two decoded records hold the same fields.
bool SameRecord(const CustomEncodableValue& a, const CustomEncodableValue& b) {
  if (const auto* x = Holding<PigeonFirebaseOptions>(a)) {
    const auto* y = Holding<PigeonFirebaseOptions>(b);
    return y &&
           SameValue(EncodableValue(x->ToEncodableList()), EncodableValue(y->ToEncodableList()));
  }
  const auto* x = Holding<PigeonInitializeResponse>(a);
  const auto* y = Holding<PigeonInitializeResponse>(b);
  return x && y &&
         SameValue(EncodableValue(x->ToEncodableList()), EncodableValue(y->ToEncodableList()),
                   SameRecord);
}

std::string DescribeRecord(const CustomEncodableValue& custom) {
  if (const auto* options = Holding<PigeonFirebaseOptions>(custom)) {
    return "options" + Describe(EncodableValue(options->ToEncodableList()));
  }
  if (const auto* response = Holding<PigeonInitializeResponse>(custom)) {
    return "response" + Describe(EncodableValue(response->ToEncodableList()), DescribeRecord);
  }
  if (const auto* raw = Holding<RawRecord>(custom)) {
    return "raw" + std::to_string(raw->type) + Describe(raw->body, DescribeRecord);
  }
  return "custom?";
}

// Records as the encoder writes them: exactly the field count, and the
// description's options as a plain 14-element list.
bool WrittenRecordsExact(const EncodableValue& value) {
  return EveryCustom(value, [](const CustomEncodableValue& custom) {
    const RawRecord* raw = Holding<RawRecord>(custom);
    const auto* list = raw ? std::get_if<EncodableList>(&raw->body) : nullptr;
    if (list == nullptr || list->size() != FieldCount(raw->type)) return false;
    if (raw->type == FirebaseCoreHostApiCodecSerializer::kInitializeResponseType) {
      const auto* options = std::get_if<EncodableList>(&(*list)[1]);
      if (options == nullptr || options->size() != PigeonFirebaseOptions::kFieldCount) {
        return false;
      }
    }
    return WrittenRecordsExact(raw->body);
  });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quillet_fuzz::SilenceStandardErrorStream();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& codec = flutter::StandardMessageCodec::GetInstance(
      &FirebaseCoreHostApiCodecSerializer::GetInstance());
  const auto& raw_codec = flutter::StandardMessageCodec::GetInstance(&RawSerializer());

  const auto decoded = quillet_fuzz::DecodeWithinBound(
      codec, data, size, decode_memory_bound::kCoreBytesPerMessageByte);
  malformed_record = false;
  const auto raw = raw_codec.DecodeMessage(data, size);
  const bool should_decode = raw != nullptr && !malformed_record;
  FUZZ_CHECK((decoded != nullptr) == should_decode,
             std::string("decoded: ") + (decoded ? "yes" : "no") +
                 ", expected: " + (should_decode ? "yes" : "no") +
                 (raw ? ", raw " + Describe(*raw, DescribeRecord) : std::string(", raw failed")));
  if (!decoded) return 0;
  FUZZ_CHECK(SameAsRaw(*decoded, *raw), "decoded " + Describe(*decoded, DescribeRecord) +
                                            "\n  raw " + Describe(*raw, DescribeRecord));

  const auto encoded = codec.EncodeMessage(*decoded);
  const auto again = codec.DecodeMessage(*encoded);
  FUZZ_CHECK(again != nullptr,
             "re-encoded bytes " + Hex(encoded->data(), encoded->size()) + " do not decode");
  FUZZ_CHECK(SameValue(*decoded, *again, SameRecord),
             "decoded " + Describe(*decoded, DescribeRecord) + "\n  after a round " +
                 Describe(*again, DescribeRecord));
  const auto written = raw_codec.DecodeMessage(*encoded);
  FUZZ_CHECK(written != nullptr && WrittenRecordsExact(*written),
             "records written as " + (written ? Describe(*written, DescribeRecord) : "nothing"));
  return 0;
}
