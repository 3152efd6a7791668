// A version in the version resource's form: four numbers 0..65535, compared
// from the first.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillet::update {

using VersionNumber = std::array<uint16_t, 4>;

// "1.7.1.390": exactly four dot-separated decimal numbers, each 0..65535
// without sign or blank (leading zeros allowed).
bool ParseVersion(std::string_view text, VersionNumber* out);
std::string VersionText(const VersionNumber& version);

}  // namespace quillet::update
