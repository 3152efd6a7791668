// The UTC clock on Windows: the system time, 64-bit seconds since 1970 as
// calendar time.
#include "system/utc_clock.h"

#include <windows.h>

#include <time.h>

namespace quillet {

bool CurrentUtcTime(std::tm* out, int* millisecond) {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  // 100 ns since 1601.
  const unsigned long long ticks =
      (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  constexpr unsigned long long kTicksPerSecond = 10000000ULL;
  constexpr unsigned long long kSecondsFrom1601To1970 = 11644473600ULL;
  if (ticks / kTicksPerSecond < kSecondsFrom1601To1970) return false;
  const __time64_t seconds =
      static_cast<__time64_t>(ticks / kTicksPerSecond - kSecondsFrom1601To1970);
  if (millisecond != nullptr) *millisecond = static_cast<int>(ticks / 10000 % 1000);
  return ::_gmtime64_s(out, &seconds) == 0;
}

}  // namespace quillet
