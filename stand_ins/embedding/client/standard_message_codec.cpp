#include "client/standard_message_codec.h"

#include <map>
#include <memory>
#include <mutex>

#include "client/byte_streams.h"

namespace flutter {

const StandardMessageCodec& StandardMessageCodec::GetInstance(
    const StandardCodecSerializer* serializer) {
  if (serializer == nullptr) serializer = &StandardCodecSerializer::GetInstance();
  // Never destroyed, like the serializers they bind: channel handlers may
  // still decode while statics go away at exit.
  static std::mutex* const mutex = new std::mutex();
  static auto* const codecs =
      new std::map<const StandardCodecSerializer*, std::unique_ptr<StandardMessageCodec>>();
  std::lock_guard<std::mutex> lock(*mutex);
  auto it = codecs->find(serializer);
  if (it == codecs->end()) {
    // The constructor is private, so make_unique cannot reach it.
    it = codecs
             ->emplace(serializer,
                       std::unique_ptr<StandardMessageCodec>(new StandardMessageCodec(serializer)))
             .first;
  }
  return *it->second;
}

std::unique_ptr<EncodableValue> StandardMessageCodec::DecodeMessageInternal(const uint8_t* bytes,
                                                                            size_t size) const {
  if (size == 0) return std::make_unique<EncodableValue>();
  ByteBufferStreamReader stream(bytes, size);
  EncodableValue value = serializer_->ReadValue(&stream);
  if (stream.failed()) return nullptr;
  return std::make_unique<EncodableValue>(std::move(value));
}

namespace {
constexpr size_t kInitialCapacity = 512;
}  // namespace

std::unique_ptr<std::vector<uint8_t>> StandardMessageCodec::EncodeMessageInternal(
    const EncodableValue& value) const {
  auto bytes = std::make_unique<std::vector<uint8_t>>();
  if (value.IsNull()) return bytes;
  // Most channel messages fit; growing from nothing would copy them repeatedly.
  bytes->reserve(kInitialCapacity);
  ByteBufferStreamWriter stream(bytes.get());
  serializer_->WriteValue(value, &stream);
  return bytes;
}

}  // namespace flutter
