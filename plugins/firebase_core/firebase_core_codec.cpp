#include "plugins/firebase_core/firebase_core_codec.h"

#include <any>

#include "plugins/firebase_core/messages.h"

namespace firebase_core {
namespace {

using flutter::CustomEncodableValue;
using flutter::EncodableList;
using flutter::EncodableValue;

template <typename Record>
const Record* CustomRecord(const EncodableValue& value) {
  const auto* custom = std::get_if<CustomEncodableValue>(&value);
  return custom ? std::any_cast<Record>(&custom->value()) : nullptr;
}

}  // namespace

const FirebaseCoreHostApiCodecSerializer& FirebaseCoreHostApiCodecSerializer::GetInstance() {
  // Never destroyed: channel handlers may still decode while statics go away
  // at exit. The initialisation of a local static runs once, thread-safely.
  static const FirebaseCoreHostApiCodecSerializer* const instance =
      new FirebaseCoreHostApiCodecSerializer();
  return *instance;
}

void FirebaseCoreHostApiCodecSerializer::WriteValue(const EncodableValue& value,
                                                    flutter::ByteStreamWriter* stream) const {
  if (const auto* options = CustomRecord<PigeonFirebaseOptions>(value)) {
    stream->WriteByte(kOptionsType);
    WriteValue(EncodableValue(options->ToEncodableList()), stream);
    return;
  }
  if (const auto* response = CustomRecord<PigeonInitializeResponse>(value)) {
    stream->WriteByte(kInitializeResponseType);
    WriteValue(EncodableValue(response->ToEncodableList()), stream);
    return;
  }
  // Includes custom values of any other type: the base reports them.
  StandardCodecSerializer::WriteValue(value, stream);
}

EncodableValue FirebaseCoreHostApiCodecSerializer::ReadValueOfType(
    uint8_t type, flutter::ByteStreamReader* stream) const {
  if (type != kOptionsType && type != kInitializeResponseType) {
    return StandardCodecSerializer::ReadValueOfType(type, stream);
  }
  // A record counts as a nesting level: a run of record bytes alone must not
  // recurse without bound.
  if (!stream->EnterNesting()) return EncodableValue();
  EncodableValue body = ReadValue(stream);
  stream->LeaveNesting();
  if (stream->failed()) return EncodableValue();

  const size_t field_count = type == kOptionsType ? PigeonFirebaseOptions::kFieldCount
                                                  : PigeonInitializeResponse::kFieldCount;
  auto* list = std::get_if<EncodableList>(&body);
  if (list == nullptr || list->size() < field_count) {
    stream->MarkFailed();
    return EncodableValue();
  }
  // The record takes its fields out of the body rather than copying them.
  if (type == kOptionsType) {
    return EncodableValue(
        CustomEncodableValue(PigeonFirebaseOptions::FromEncodableList(std::move(*list))));
  }
  return EncodableValue(
      CustomEncodableValue(PigeonInitializeResponse::FromEncodableList(std::move(*list))));
}

}  // namespace firebase_core
