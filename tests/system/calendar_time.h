// Test helper: a UTC calendar time as the C runtime's gmtime gives it, for
// the tests of what is written from one.
#pragma once

#include <ctime>

namespace quillet_test {

inline std::tm CalendarTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm time{};
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  return time;
}

}  // namespace quillet_test
