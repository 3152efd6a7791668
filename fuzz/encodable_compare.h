// Structural comparison and short descriptions of EncodableValues for the
// fuzz contracts. Doubles and floats compare by their bits, so a NaN equals
// itself and -0.0 differs from 0.0; custom values compare through a function
// the target gives, since only the target knows what they hold.
#pragma once

#include <functional>
#include <string>

#include "client/encodable_value.h"

namespace quillet_fuzz {

using CustomSame =
    std::function<bool(const flutter::CustomEncodableValue&, const flutter::CustomEncodableValue&)>;
using CustomDescribe = std::function<std::string(const flutter::CustomEncodableValue&)>;

// Maps compare entry by entry in order; when that fails they are matched
// regardless of order, because a map whose keys hold custom values is
// ordered by the keys' addresses, which differ between two decodings.
bool SameValue(const flutter::EncodableValue& a, const flutter::EncodableValue& b,
               const CustomSame& custom = nullptr);

// A one-line description, cut after about `limit` characters.
std::string Describe(const flutter::EncodableValue& value, const CustomDescribe& custom = nullptr,
                     size_t limit = 600);

}  // namespace quillet_fuzz
