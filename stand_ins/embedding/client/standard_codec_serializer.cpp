#include "client/standard_codec_serializer.h"

#include <iostream>
#include <string>
#include <vector>

// Numbers travel little-endian and are copied as they lie in memory.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "The standard codec copies numbers as they lie in memory: a little-endian host is required."
#endif

namespace flutter {
namespace {

// Type bytes of the base format.
enum Type : uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kLargeInt = 5,
  kFloat64 = 6,
  kString = 7,
  kUint8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

// The two longer size forms, announced by their first byte.
constexpr uint8_t kSize16 = 254;
constexpr uint8_t kSize32 = 255;

template <typename T>
T ReadScalar(ByteStreamReader* stream) {
  T value{};
  stream->ReadBytes(reinterpret_cast<uint8_t*>(&value), sizeof(T));
  return value;
}

template <typename T>
void WriteScalar(T value, ByteStreamWriter* stream) {
  stream->WriteBytes(reinterpret_cast<const uint8_t*>(&value), sizeof(T));
}

// Texts (types 5 and 7) and byte lists: a size, then that many bytes.
template <typename Bytes>
Bytes ReadByteRun(const StandardCodecSerializer& serializer, ByteStreamReader* stream) {
  const size_t size = serializer.ReadSize(stream);
  if (!stream->CanRead(size)) return Bytes();
  Bytes bytes(size, 0);
  stream->ReadBytes(reinterpret_cast<uint8_t*>(bytes.data()), size);
  return bytes;
}

// Typed lists align their elements to the element width.
template <typename T>
std::vector<T> ReadTypedList(const StandardCodecSerializer& serializer, ByteStreamReader* stream) {
  const size_t count = serializer.ReadSize(stream);
  if (stream->failed()) return {};
  stream->ReadAlignment(sizeof(T));
  if (!stream->CanRead(count, sizeof(T))) return {};
  std::vector<T> list(count);
  stream->ReadBytes(reinterpret_cast<uint8_t*>(list.data()), count * sizeof(T));
  return list;
}

template <typename T>
void WriteTypedList(const StandardCodecSerializer& serializer, Type type,
                    const std::vector<T>& list, ByteStreamWriter* stream) {
  stream->WriteByte(type);
  serializer.WriteSize(list.size(), stream);
  stream->WriteAlignment(sizeof(T));
  stream->WriteBytes(reinterpret_cast<const uint8_t*>(list.data()), list.size() * sizeof(T));
}

template <typename Bytes>
void WriteByteRun(const StandardCodecSerializer& serializer, Type type, const Bytes& bytes,
                  ByteStreamWriter* stream) {
  stream->WriteByte(type);
  serializer.WriteSize(bytes.size(), stream);
  stream->WriteBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

const StandardCodecSerializer& StandardCodecSerializer::GetInstance() {
  // Never destroyed: channel handlers may still use it while statics go away at exit.
  static const StandardCodecSerializer* const instance = new StandardCodecSerializer();
  return *instance;
}

EncodableValue StandardCodecSerializer::ReadValue(ByteStreamReader* stream) const {
  // A failed stream reads nothing more: the message is undecodable already.
  if (stream->failed()) return EncodableValue();
  const uint8_t type = stream->ReadByte();
  if (stream->failed()) return EncodableValue();
  return ReadValueOfType(type, stream);
}

EncodableValue StandardCodecSerializer::ReadValueOfType(uint8_t type,
                                                        ByteStreamReader* stream) const {
  switch (type) {
    case kNull:
      return EncodableValue();
    case kTrue:
      return EncodableValue(true);
    case kFalse:
      return EncodableValue(false);
    case kInt32:
      return EncodableValue(ReadScalar<int32_t>(stream));
    case kInt64:
      return EncodableValue(ReadScalar<int64_t>(stream));
    case kFloat64:
      stream->ReadAlignment(8);
      if (stream->failed()) return EncodableValue();
      return EncodableValue(ReadScalar<double>(stream));
    case kLargeInt:  // Read like a string: the hexadecimal text itself.
    case kString:
      return EncodableValue(ReadByteRun<std::string>(*this, stream));
    case kUint8List:
      return EncodableValue(ReadByteRun<std::vector<uint8_t>>(*this, stream));
    case kInt32List:
      return EncodableValue(ReadTypedList<int32_t>(*this, stream));
    case kInt64List:
      return EncodableValue(ReadTypedList<int64_t>(*this, stream));
    case kFloat64List:
      return EncodableValue(ReadTypedList<double>(*this, stream));
    case kFloat32List:
      return EncodableValue(ReadTypedList<float>(*this, stream));
    case kList: {
      const size_t count = ReadSize(stream);
      // Every element takes at least its type byte.
      if (!stream->ClaimItems(count, 1) || !stream->EnterNesting()) return EncodableValue();
      EncodableList list;
      list.reserve(count);
      for (size_t i = 0; i < count && !stream->failed(); ++i) {
        stream->ReleaseItem(1);
        list.push_back(ReadValue(stream));
      }
      stream->LeaveNesting();
      return EncodableValue(std::move(list));
    }
    case kMap: {
      const size_t count = ReadSize(stream);
      // Every entry takes at least a key and a value type byte.
      if (!stream->ClaimItems(count, 2) || !stream->EnterNesting()) return EncodableValue();
      EncodableMap map;
      for (size_t i = 0; i < count && !stream->failed(); ++i) {
        stream->ReleaseItem(1);
        EncodableValue key = ReadValue(stream);
        stream->ReleaseItem(1);
        EncodableValue value = ReadValue(stream);
        // Maps written from an ordered map arrive in key order; appending
        // then costs one comparison instead of a search.
        if (map.empty() || map.rbegin()->first < key) {
          map.emplace_hint(map.end(), std::move(key), std::move(value));
        } else {
          map.insert_or_assign(std::move(key), std::move(value));
        }
      }
      stream->LeaveNesting();
      return EncodableValue(std::move(map));
    }
    default:
      // What follows is no value this reader can skip: reading on would take
      // the unknown value's own bytes for values, so the message ends here,
      // with one line however long it is.
      std::cerr << "Unknown type in StandardCodecSerializer::ReadValueOfType: "
                << static_cast<int>(type) << std::endl;
      stream->MarkFailed();
      return EncodableValue();
  }
}

void StandardCodecSerializer::WriteValue(const EncodableValue& value,
                                         ByteStreamWriter* stream) const {
  switch (static_cast<EncodableType>(value.index())) {
    case EncodableType::kNull:
      stream->WriteByte(kNull);
      break;
    case EncodableType::kBool:
      stream->WriteByte(std::get<bool>(value) ? kTrue : kFalse);
      break;
    case EncodableType::kInt32:
      stream->WriteByte(kInt32);
      WriteScalar(std::get<int32_t>(value), stream);
      break;
    case EncodableType::kInt64:
      stream->WriteByte(kInt64);
      WriteScalar(std::get<int64_t>(value), stream);
      break;
    case EncodableType::kDouble:
      stream->WriteByte(kFloat64);
      stream->WriteAlignment(8);
      WriteScalar(std::get<double>(value), stream);
      break;
    case EncodableType::kString:
      WriteByteRun(*this, kString, std::get<std::string>(value), stream);
      break;
    case EncodableType::kUint8List:
      WriteByteRun(*this, kUint8List, std::get<std::vector<uint8_t>>(value), stream);
      break;
    case EncodableType::kInt32List:
      WriteTypedList(*this, kInt32List, std::get<std::vector<int32_t>>(value), stream);
      break;
    case EncodableType::kInt64List:
      WriteTypedList(*this, kInt64List, std::get<std::vector<int64_t>>(value), stream);
      break;
    case EncodableType::kFloat64List:
      WriteTypedList(*this, kFloat64List, std::get<std::vector<double>>(value), stream);
      break;
    case EncodableType::kFloat32List:
      WriteTypedList(*this, kFloat32List, std::get<std::vector<float>>(value), stream);
      break;
    case EncodableType::kList: {
      const auto& list = std::get<EncodableList>(value);
      stream->WriteByte(kList);
      WriteSize(list.size(), stream);
      for (const EncodableValue& element : list) WriteValue(element, stream);
      break;
    }
    case EncodableType::kMap: {
      const auto& map = std::get<EncodableMap>(value);
      stream->WriteByte(kMap);
      WriteSize(map.size(), stream);
      for (const auto& [key, element] : map) {
        WriteValue(key, stream);
        WriteValue(element, stream);
      }
      break;
    }
    case EncodableType::kCustom:
      std::cerr << "Unhandled custom type in StandardCodecSerializer::WriteValue. "
                << "Custom types require codec extensions." << std::endl;
      stream->WriteByte(kNull);
      break;
  }
}

size_t StandardCodecSerializer::ReadSize(ByteStreamReader* stream) const {
  const uint8_t first = stream->ReadByte();
  if (first < kSize16) return first;
  if (first == kSize16) return ReadScalar<uint16_t>(stream);
  return ReadScalar<uint32_t>(stream);
}

void StandardCodecSerializer::WriteSize(size_t size, ByteStreamWriter* stream) const {
  if (size < kSize16) {
    stream->WriteByte(static_cast<uint8_t>(size));
  } else if (size <= 0xffff) {
    stream->WriteByte(kSize16);
    WriteScalar(static_cast<uint16_t>(size), stream);
  } else {
    // The format has no larger form; no message of this system comes near 4 GiB.
    stream->WriteByte(kSize32);
    WriteScalar(static_cast<uint32_t>(size), stream);
  }
}

}  // namespace flutter
