// The UTC clock natively: the system clock, seconds since 1970 as calendar
// time.
#include "system/utc_clock.h"

#include <time.h>

#include <chrono>

namespace quillet {

bool CurrentUtcTime(std::tm* out, int* millisecond) {
  const auto now = std::chrono::system_clock::now();
  const time_t seconds = std::chrono::system_clock::to_time_t(now);
  if (millisecond != nullptr) {
    *millisecond = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000);
  }
  return ::gmtime_r(&seconds, out) != nullptr;
}

}  // namespace quillet
