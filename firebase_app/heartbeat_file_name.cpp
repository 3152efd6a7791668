#include "firebase_app/heartbeat_file_name.h"

#include <algorithm>
#include <string_view>

namespace firebase::heartbeat {
namespace {

constexpr size_t kHashDigits = 16;
constexpr size_t kHashPartLength = 1 + kHashDigits;  // "-" and the digits

// FNV-1a over the name's UTF-16 code units, low byte first: the same on
// every platform and in every build, as a file name must be.
uint64_t NameHash(NativeStringView name) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const NativeChar unit : name) {
    const auto value = static_cast<uint16_t>(unit);
    for (const uint8_t byte :
         {static_cast<uint8_t>(value & 0xff), static_cast<uint8_t>(value >> 8)}) {
      hash ^= byte;
      hash *= 0x100000001b3ull;
    }
  }
  return hash;
}

void AppendHex(uint64_t value, size_t digits, NativeString* out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (size_t i = digits; i-- > 0;)
    out->push_back(static_cast<NativeChar>(kDigits[(value >> (4 * i)) & 0xf]));
}

bool IsHighSurrogate(NativeChar unit) {
  const auto value = static_cast<uint16_t>(unit);
  return value >= 0xd800 && value <= 0xdbff;
}

}  // namespace

NativeString FitName(NativeStringView folder, NativeStringView name, size_t reserved) {
  const size_t path_room = folder.size() < kMaxPathLength ? kMaxPathLength - folder.size() : 0;
  const size_t total_room = std::min(kMaxNameLength, path_room);
  const size_t room = total_room > reserved ? total_room - reserved : 0;
  if (name.size() <= room) return NativeString(name);
  // A folder too long for any name gets the shortest form; opening it fails
  // and is reported like any other path the system refuses.
  size_t kept = room > kHashPartLength ? room - kHashPartLength : 0;
  // Never half a character: a surrogate pair stays whole or goes.
  if (kept > 0 && IsHighSurrogate(name[kept - 1])) --kept;
  NativeString fitted(name.substr(0, kept));
  fitted.push_back('-');
  AppendHex(NameHash(name), kHashDigits, &fitted);
  return fitted;
}

NativeString TemporarySuffix(uint32_t process_id, uint32_t random) {
  NativeString suffix(1, '.');
  AppendHex(process_id, 8, &suffix);
  suffix.push_back('-');
  AppendHex(random, 8, &suffix);
  for (const char c : {'.', 't', 'm', 'p'}) suffix.push_back(c);
  return suffix;
}

TemporaryBase TemporaryBaseOf(NativeStringView path) {
  size_t name_start = path.size();
  while (name_start > 0 && path[name_start - 1] != '/' && path[name_start - 1] != '\\') {
    --name_start;
  }
  TemporaryBase base;
  base.folder = NativeString(path.substr(0, name_start));
  base.name_start = FitName(base.folder, path.substr(name_start), kTemporarySuffixLength);
  return base;
}

bool IsTemporaryName(NativeStringView name, NativeStringView name_start) {
  if (name.size() != name_start.size() + kTemporarySuffixLength ||
      name.substr(0, name_start.size()) != name_start) {
    return false;
  }
  // The suffix's form, '#' for a hexadecimal digit.
  constexpr std::string_view kForm = ".########-########.tmp";
  static_assert(kForm.size() == kTemporarySuffixLength);
  const NativeStringView suffix = name.substr(name_start.size());
  for (size_t i = 0; i < kForm.size(); ++i) {
    const NativeChar c = suffix[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (kForm[i] == '#' ? !hex : c != static_cast<NativeChar>(kForm[i])) return false;
  }
  return true;
}

}  // namespace firebase::heartbeat
