/*
 * Compares two EncodableValues by structure and renders one as short text for failure messages.
 * SameValue settles the held type first, then the contents, and comes back to itself for list
 * elements and, through SameMap, for map keys and values. Describe hands one string to
 * DescribeInto, which walks nested values in a similar way and appends to it; the length of that
 * string is what ends a long walk. Custom values go to the caller's function at whatever depth
 * they sit.
 */
#include "fuzz/encodable_compare.h"

#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"

namespace quillet_fuzz {
namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableType;
using flutter::EncodableValue;

// Suits only types without padding bytes, such as double and float, because memcmp would also
// compare the padding.
template <typename T>
bool SameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <typename T>
bool SameBitsList(const std::vector<T>& a, const std::vector<T>& b) {
  // The sizes must match first, or memcmp could read past the shorter buffer. Empty lists are
  // split off because data() may then be null, which memcmp must not be given even for zero bytes.
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

bool SameMap(const EncodableMap& a, const EncodableMap& b, const CustomSame& custom) {
  if (a.size() != b.size()) return false;
  bool in_order = true;
  // Only i is tested against its end; the equal sizes checked above keep j in range.
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (!SameValue(i->first, j->first, custom) || !SameValue(i->second, j->second, custom)) {
      in_order = false;
      break;
    }
  }
  if (in_order) return true;
  // Marks the entries of b already claimed, so that two entries of a cannot both match the same
  // one. As the sizes are equal, finding a partner for each entry of a also uses up b, and no
  // second check for leftovers is needed. This pass may take size times size comparisons.
  std::vector<bool> used(b.size(), false);
  for (const auto& [key, value] : a) {
    bool matched = false;
    size_t index = 0;
    for (auto j = b.begin(); j != b.end(); ++j, ++index) {
      if (!used[index] && SameValue(key, j->first, custom) && SameValue(value, j->second, custom)) {
        used[index] = matched = true;
        break;
      }
    }
    if (!matched) return false;
  }
  return true;
}

template <typename T>
void DescribeNumbers(const std::vector<T>& list, std::string* out) {
  *out += "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i != 0) *out += ",";
    *out += std::to_string(list[i]);
  }
  *out += "]";
}

void DescribeInto(const EncodableValue& value, const CustomDescribe& custom, size_t limit,
                  std::string* out) {
  // The length is tested before appending, so one value can carry the text past the limit;
  // Describe trims the excess.
  if (out->size() > limit) return;
  switch (static_cast<EncodableType>(value.index())) {
    case EncodableType::kNull:
      *out += "null";
      break;
    case EncodableType::kBool:
      *out += std::get<bool>(value) ? "true" : "false";
      break;
    case EncodableType::kInt32:
      *out += "i32:" + std::to_string(std::get<int32_t>(value));
      break;
    case EncodableType::kInt64:
      *out += "i64:" + std::to_string(std::get<int64_t>(value));
      break;
    case EncodableType::kDouble: {
      // Shown as its bytes in memory order, which keeps NaN payloads and the sign of zero visible:
      // on a little-endian machine 1.0 reads f64:000000000000f03f.
      const double d = std::get<double>(value);
      *out += "f64:" + Hex(reinterpret_cast<const uint8_t*>(&d), sizeof(d));
      break;
    }
    // Hex keeps quotes, line breaks and invalid UTF-8 out of the one-line text: the string ab
    // reads "6162"(hex).
    case EncodableType::kString:
      *out += "\"" + Hex(std::get<std::string>(value), 64) + "\"(hex)";
      break;
    case EncodableType::kUint8List: {
      const auto& bytes = std::get<std::vector<uint8_t>>(value);
      *out += "u8[" + Hex(bytes.data(), bytes.size(), 64) + "]";
      break;
    }
    case EncodableType::kInt32List:
      *out += "i32";
      DescribeNumbers(std::get<std::vector<int32_t>>(value), out);
      break;
    case EncodableType::kInt64List:
      *out += "i64";
      DescribeNumbers(std::get<std::vector<int64_t>>(value), out);
      break;
    case EncodableType::kFloat64List:
      *out += "f64";
      DescribeNumbers(std::get<std::vector<double>>(value), out);
      break;
    case EncodableType::kFloat32List:
      *out += "f32";
      DescribeNumbers(std::get<std::vector<float>>(value), out);
      break;
    case EncodableType::kList: {
      *out += "[";
      bool first = true;
      for (const EncodableValue& element : std::get<EncodableList>(value)) {
        if (!first) *out += ", ";
        first = false;
        DescribeInto(element, custom, limit, out);
        // Further calls would return at once, but without this break the loop would still add a
        // separator for each remaining element.
        if (out->size() > limit) break;
      }
      *out += "]";
      break;
    }
    case EncodableType::kMap: {
      *out += "{";
      bool first = true;
      for (const auto& [key, element] : std::get<EncodableMap>(value)) {
        if (!first) *out += ", ";
        first = false;
        DescribeInto(key, custom, limit, out);
        *out += ": ";
        DescribeInto(element, custom, limit, out);
        if (out->size() > limit) break;
      }
      *out += "}";
      break;
    }
    case EncodableType::kCustom: {
      const auto& object = std::get<flutter::CustomEncodableValue>(value);
      *out += custom ? custom(object) : std::string("custom:") + object.type().name();
      break;
    }
  }
}

}  // namespace

bool SameValue(const EncodableValue& a, const EncodableValue& b, const CustomSame& custom) {
  // Values of different types are never equal, so an int32 5 differs from an int64 5. Past this
  // line each std::get on b names the type it holds and cannot throw.
  if (a.index() != b.index()) return false;
  switch (static_cast<EncodableType>(a.index())) {
    case EncodableType::kNull:
      return true;
    case EncodableType::kBool:
      return std::get<bool>(a) == std::get<bool>(b);
    case EncodableType::kInt32:
      return std::get<int32_t>(a) == std::get<int32_t>(b);
    case EncodableType::kInt64:
      return std::get<int64_t>(a) == std::get<int64_t>(b);
    case EncodableType::kDouble:
      return SameBits(std::get<double>(a), std::get<double>(b));
    case EncodableType::kString:
      return std::get<std::string>(a) == std::get<std::string>(b);
    case EncodableType::kUint8List:
      return std::get<std::vector<uint8_t>>(a) == std::get<std::vector<uint8_t>>(b);
    case EncodableType::kInt32List:
      return std::get<std::vector<int32_t>>(a) == std::get<std::vector<int32_t>>(b);
    case EncodableType::kInt64List:
      return std::get<std::vector<int64_t>>(a) == std::get<std::vector<int64_t>>(b);
    case EncodableType::kFloat64List:
      return SameBitsList(std::get<std::vector<double>>(a), std::get<std::vector<double>>(b));
    case EncodableType::kFloat32List:
      return SameBitsList(std::get<std::vector<float>>(a), std::get<std::vector<float>>(b));
    case EncodableType::kList: {
      const auto& x = std::get<EncodableList>(a);
      const auto& y = std::get<EncodableList>(b);
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (!SameValue(x[i], y[i], custom)) return false;
      }
      return true;
    }
    case EncodableType::kMap:
      return SameMap(std::get<EncodableMap>(a), std::get<EncodableMap>(b), custom);
    case EncodableType::kCustom:
      // Without a comparison function two custom values count as different, even when both are the
      // same object.
      return custom && custom(std::get<flutter::CustomEncodableValue>(a),
                              std::get<flutter::CustomEncodableValue>(b));
  }
  return false;
}

std::string Describe(const EncodableValue& value, const CustomDescribe& custom, size_t limit) {
  std::string out;
  DescribeInto(value, custom, limit, &out);
  // With a limit of 600, a text of 640 characters becomes its first 600 plus the three dots, 603
  // in all.
  if (out.size() > limit) {
    out.resize(limit);
    out += "...";
  }
  return out;
}

}  // namespace quillet_fuzz
