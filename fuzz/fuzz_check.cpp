/*
 * Ends the process with a message when a contract breaks, and renders bytes as hex for such
 * messages; both Hex overloads share one loop.
 */
#include "fuzz/fuzz_check.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace quillet_fuzz {

void Fail(const char* file, int line, const char* condition, const std::string& details) {
  std::fprintf(stderr, "%s:%d: contract broken: %s\n  %s\n", file, line, condition,
               details.c_str());
  // Comes before abort(), which need not flush open streams.
  std::fflush(stderr);
  std::abort();
}

std::string Hex(const uint8_t* bytes, size_t size, size_t limit) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size && i < limit; ++i) {
    // The high half comes first, so the byte 0x4f gives "4f".
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xf];
  }
  if (size > limit) text += "... (" + std::to_string(size) + " bytes)";
  return text;
}

std::string Hex(const std::string& bytes, size_t limit) {
  return Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), limit);
}

void SilenceStandardErrorStream() {
  // A stream without a buffer drops what is written to it.
  std::cerr.rdbuf(nullptr);
}

}  // namespace quillet_fuzz
