// A UTC time written as ISO 8601 into a fixed buffer, with no allocation:
// the one writer of the time a log line starts with and a crash dump's name
// holds (the crash path writes it when the heap may be unusable).
#pragma once

#include <ctime>

#include "system/fixed_text.h"

namespace quillet {

// A UTC calendar time as people count it (month 1-12, year in full).
struct UtcFields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// The fields of a C runtime UTC time and the millisecond within its second.
UtcFields UtcFieldsOf(const std::tm& utc, int millisecond = 0);

enum class UtcStampForm {
  kExtended,  // "2026-12-16T19:16:37.123Z", the log line's
  kBasic,     // "20261216T191637Z", a file name's: no separators, no milliseconds
};

// Writes `time` in `form`; cut like any FixedText where it does not fit.
void WriteUtcStamp(FixedText& text, const UtcFields& time, UtcStampForm form);

}  // namespace quillet
