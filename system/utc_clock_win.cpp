// The UTC clock on Windows: 64-bit seconds since 1970, as calendar time.
#include "system/utc_clock.h"

#include <time.h>

namespace quillet {

bool CurrentUtcTime(std::tm* out) {
  const __time64_t now = ::_time64(nullptr);
  return now != -1 && ::_gmtime64_s(out, &now) == 0;
}

}  // namespace quillet
