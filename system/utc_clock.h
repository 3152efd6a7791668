// The system clock as UTC calendar time, one implementation per platform.
#pragma once

#include <ctime>

namespace quillet {

bool CurrentUtcTime(std::tm* out);

}  // namespace quillet
