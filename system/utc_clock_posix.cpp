// The UTC clock natively: seconds since 1970, as calendar time.
#include "system/utc_clock.h"

#include <time.h>

namespace quillet {

bool CurrentUtcTime(std::tm* out) {
  const time_t now = ::time(nullptr);
  return now != static_cast<time_t>(-1) && ::gmtime_r(&now, out) != nullptr;
}

}  // namespace quillet
