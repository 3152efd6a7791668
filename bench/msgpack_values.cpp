/*
 * Walks an EncodableValue depth first and appends each part to one MessagePack buffer. Pack
 * chooses the encoding by the type the value holds and PackList sends every element back to it, so
 * nesting is followed to any depth. Containers write their element count before their contents, so
 * each call of Pack must add exactly one complete object, or a reader would take what follows for
 * the wrong element.
 */
#include "bench/msgpack_values.h"

#include <any>
#include <string>
#include <vector>

#include "plugins/firebase_core/messages.h"

namespace quillet_bench {
namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using Packer = msgpack::packer<msgpack::sbuffer>;

// Declared ahead because PackList and Pack call each other.
void Pack(Packer& packer, const EncodableValue& value);

// For lists of one number type: the elements go straight to the packer, without Pack's type tests.
// An int32 list {1, 2, 3} becomes four bytes, one for the array header and one for each small
// integer.
template <typename T>
void PackArray(Packer& packer, const std::vector<T>& values) {
  packer.pack_array(static_cast<uint32_t>(values.size()));
  for (const T& element : values) packer.pack(element);
}

void PackList(Packer& packer, const EncodableList& list) {
  packer.pack_array(static_cast<uint32_t>(list.size()));
  for (const EncodableValue& element : list) Pack(packer, element);
}

void Pack(Packer& packer, const EncodableValue& value) {
  if (value.IsNull()) {
    packer.pack_nil();
  } else if (const auto* flag = std::get_if<bool>(&value)) {
    packer.pack(*flag);
  } else if (const auto* n32 = std::get_if<int32_t>(&value)) {
    packer.pack(*n32);
  } else if (const auto* n64 = std::get_if<int64_t>(&value)) {
    packer.pack(*n64);
  } else if (const auto* real = std::get_if<double>(&value)) {
    packer.pack_double(*real);
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    packer.pack(*text);
  } else if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&value)) {
    // Written as binary data, a length and then the raw bytes. As an array of integers, each byte
    // of 128 or more would take two.
    packer.pack_bin(static_cast<uint32_t>(bytes->size()));
    packer.pack_bin_body(reinterpret_cast<const char*>(bytes->data()),
                         static_cast<uint32_t>(bytes->size()));
  } else if (const auto* i32s = std::get_if<std::vector<int32_t>>(&value)) {
    PackArray(packer, *i32s);
  } else if (const auto* i64s = std::get_if<std::vector<int64_t>>(&value)) {
    PackArray(packer, *i64s);
  } else if (const auto* f64s = std::get_if<std::vector<double>>(&value)) {
    PackArray(packer, *f64s);
  } else if (const auto* f32s = std::get_if<std::vector<float>>(&value)) {
    PackArray(packer, *f32s);
  } else if (const auto* list = std::get_if<EncodableList>(&value)) {
    PackList(packer, *list);
  } else if (const auto* map = std::get_if<EncodableMap>(&value)) {
    // The header counts pairs, not objects: each entry must add its key and then its value.
    packer.pack_map(static_cast<uint32_t>(map->size()));
    for (const auto& [key, element] : *map) {
      Pack(packer, key);
      Pack(packer, element);
    }
  } else if (const auto* custom = std::get_if<flutter::CustomEncodableValue>(&value)) {
    using firebase_core::PigeonFirebaseOptions;
    using firebase_core::PigeonInitializeResponse;
    // The pointer form of any_cast gives null for another type instead of throwing, so the record
    // types can be tried in turn.
    if (const auto* options = std::any_cast<PigeonFirebaseOptions>(&custom->value())) {
      PackList(packer, options->ToEncodableList());
    } else if (const auto* response = std::any_cast<PigeonInitializeResponse>(&custom->value())) {
      PackList(packer, response->ToEncodableList());
    } else {
      // A record of any other type still has to fill its place in the enclosing container, so it
      // becomes nil.
      packer.pack_nil();
    }
  }
}

}  // namespace

msgpack::sbuffer PackAsMsgpack(const EncodableValue& value) {
  msgpack::sbuffer buffer;
  Packer packer(buffer);
  Pack(packer, value);
  return buffer;
}

}  // namespace quillet_bench
