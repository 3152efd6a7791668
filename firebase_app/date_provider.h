// Today's date as the heartbeat store records it: the UTC calendar date in the
// form "YYYY-MM-DD". An interface so tests can pin the day.
#pragma once

#include <ctime>
#include <string>

#include "system/utc_clock.h"

namespace firebase::heartbeat {

class DateProvider {
 public:
  virtual ~DateProvider() = default;
  virtual std::string CurrentDate() const = 0;
};

// Reads the system clock; the date is always UTC, never local time.
class DateProviderImpl final : public DateProvider {
 public:
  std::string CurrentDate() const override;
};

// "%Y-%m-%d" of a calendar time; empty if it cannot be formatted.
std::string FormatDate(const std::tm& time);

using quillet::CurrentUtcTime;

}  // namespace firebase::heartbeat
