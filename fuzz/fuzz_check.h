// Contract checks of the fuzz targets. A broken contract prints what was
// expected next to what was found, then aborts: libFuzzer keeps the input as
// a crash, and the corpus replay fails on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillet_fuzz {

[[noreturn]] void Fail(const char* file, int line, const char* condition,
                       const std::string& details);

// Lowercase hex of bytes, cut after `limit` bytes with a note of the size.
std::string Hex(const uint8_t* bytes, size_t size, size_t limit = 256);
std::string Hex(const std::string& bytes, size_t limit = 256);

// Quiets std::cerr, where the client layer reports undecodable messages by
// design: at fuzzing speed those lines would drown everything else. Fail()
// writes through stdio and stays visible.
void SilenceStandardErrorStream();

}  // namespace quillet_fuzz

// `details` is evaluated only when the check fails.
#define FUZZ_CHECK(condition, details)                                   \
  do {                                                                   \
    if (!(condition)) {                                                  \
      ::quillet_fuzz::Fail(__FILE__, __LINE__, #condition, (details));   \
    }                                                                    \
  } while (0)
