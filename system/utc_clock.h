// The system clock as UTC calendar time, one implementation per platform:
// the one clock that the log's stamps, the heartbeats' dates and the dumps'
// names read.
#pragma once

#include <ctime>

namespace quillet {

// Now as UTC calendar time and, when `millisecond` is given, the
// millisecond within its second, from one reading of the clock; false when
// the clock cannot be read.
bool CurrentUtcTime(std::tm* out, int* millisecond = nullptr);

}  // namespace quillet
