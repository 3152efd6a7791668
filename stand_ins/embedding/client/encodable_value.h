// EncodableValue: one value of the standard message codec, as a variant over
// every standard type plus a custom alternative that holds any object.
#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace flutter {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;

// An object of any type inside an EncodableValue, recognised by its run-time
// type; codec extensions write and read these.
class CustomEncodableValue {
 public:
  explicit CustomEncodableValue(std::any value) : value_(std::move(value)) {}

  const std::any& value() const { return value_; }
  const std::type_info& type() const { return value_.type(); }

  // Custom values have no order or equality of their own; they compare by
  // identity so that maps holding them stay well-formed.
  bool operator<(const CustomEncodableValue& other) const { return this < &other; }
  bool operator==(const CustomEncodableValue& other) const { return this == &other; }

 private:
  std::any value_;
};

namespace internal {
using EncodableValueVariant =
    std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, std::vector<uint8_t>,
                 std::vector<int32_t>, std::vector<int64_t>, std::vector<double>, EncodableList,
                 EncodableMap, CustomEncodableValue, std::vector<float>>;

// -1, 0 or 1 as `a` orders before, with or after `b`.
inline int Compare(const EncodableValue& a, const EncodableValue& b);
}  // namespace internal

class EncodableValue : public internal::EncodableValueVariant {
 public:
  using super = internal::EncodableValueVariant;
  using super::super;
  using super::operator=;

  EncodableValue() = default;
  // Without these, a string literal would pick the bool alternative.
  explicit EncodableValue(const char* text) : super(std::string(text)) {}
  EncodableValue& operator=(const char* text) {
    super::operator=(std::string(text));
    return *this;
  }

  bool IsNull() const { return std::holds_alternative<std::monostate>(*this); }

  // Either integer alternative as 64 bits; 0 for anything else.
  int64_t LongValue() const {
    if (const auto* v = std::get_if<int32_t>(this)) return *v;
    if (const auto* v = std::get_if<int64_t>(this)) return *v;
    return 0;
  }

  const super& variant() const { return *this; }

  // The variant's own order, computed so that each pair of nested elements
  // is compared once: comparing them as the variant does, both ways round at
  // every level, costs time exponential in the depth (a small message of
  // nested map keys could stall the platform thread).
  friend bool operator<(const EncodableValue& a, const EncodableValue& b) {
    return internal::Compare(a, b) < 0;
  }
  friend bool operator==(const EncodableValue& a, const EncodableValue& b) {
    return a.variant() == b.variant();
  }
  friend bool operator!=(const EncodableValue& a, const EncodableValue& b) { return !(a == b); }
};

// Indexes of the variant's alternatives, for switch statements.
enum class EncodableType : size_t {
  kNull = 0,
  kBool,
  kInt32,
  kInt64,
  kDouble,
  kString,
  kUint8List,
  kInt32List,
  kInt64List,
  kFloat64List,
  kList,
  kMap,
  kCustom,
  kFloat32List,
};

namespace internal {

template <typename Sequence, typename ElementCompare>
int CompareSequences(const Sequence& a, const Sequence& b, ElementCompare compare) {
  auto x = a.begin();
  auto y = b.begin();
  for (; x != a.end() && y != b.end(); ++x, ++y) {
    if (const int order = compare(*x, *y); order != 0) return order;
  }
  if (x != a.end()) return 1;
  return y != b.end() ? -1 : 0;
}

inline int Compare(const EncodableValue& a, const EncodableValue& b) {
  if (a.index() == b.index() && !a.valueless_by_exception()) {
    switch (static_cast<EncodableType>(a.index())) {
      case EncodableType::kList:
        return CompareSequences(std::get<EncodableList>(a), std::get<EncodableList>(b), Compare);
      case EncodableType::kMap:
        return CompareSequences(std::get<EncodableMap>(a), std::get<EncodableMap>(b),
                                [](const auto& x, const auto& y) {
                                  const int order = Compare(x.first, y.first);
                                  return order != 0 ? order : Compare(x.second, y.second);
                                });
      default:
        break;
    }
  }
  // Scalars, texts and typed lists hold no further values: two comparisons.
  if (a.variant() < b.variant()) return -1;
  return b.variant() < a.variant() ? 1 : 0;
}

}  // namespace internal

}  // namespace flutter
