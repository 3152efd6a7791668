// The one UTC stamp writer behind the log line's time and the dump's name:
// both forms, zero padding at every field, and a cut where it does not fit.
#include <gtest/gtest.h>

#include <string>

#include "system/utc_stamp.h"
#include "tests/system/calendar_time.h"

namespace {

using quillet::FixedText;
using quillet::UtcFields;
using quillet::UtcStampForm;

TEST(UtcStampTest, WritesBothFormsPaddedAndCutsWhereTheyDoNotFit) {
  // One-digit values from the month on make the padding visible: month 1 becomes "01" and
  // millisecond 6 becomes "006".
  const UtcFields padded{2026, 1, 2, 3, 4, 5, 6};
  // A year of five digits is written in full, so the stamp grows by one character instead of
  // losing a digit.
  const UtcFields wide{12026, 12, 31, 23, 59, 59, 999};
  const struct {
    UtcFields time;
    UtcStampForm form;
    size_t capacity;
    std::string expected;
    bool cut;
  } cases[] = {
      {padded, UtcStampForm::kExtended, 64, "2026-01-02T03:04:05.006Z", false},
      {padded, UtcStampForm::kBasic, 64, "20260102T030405Z", false},
      {wide, UtcStampForm::kExtended, 64, "12026-12-31T23:59:59.999Z", false},
      {wide, UtcStampForm::kBasic, 64, "120261231T235959Z", false},
      {padded, UtcStampForm::kBasic, 8, "20260102", true},
      {padded, UtcStampForm::kExtended, 0, "", true},
  };
  for (const auto& c : cases) {
    char out[64];
    // The capacity handed over can be less than the array, which tests the cut without a real
    // overrun. A capacity of 8 keeps eight characters, "20260102", so no place is set aside for a
    // terminator.
    FixedText text(out, c.capacity);
    WriteUtcStamp(text, c.time, c.form);
    EXPECT_EQ(std::string(out, text.length()), c.expected) << c.expected;
    EXPECT_EQ(text.cut(), c.cut) << c.expected;
  }
}

TEST(UtcStampTest, TakesTheRuntimesCalendarFields) {
  // std::tm counts months from 0 and years from 1900, so December 2026 must come back as 12 and
  // 2026. It has no milliseconds, hence the separate 123.
  const std::tm utc = quillet_test::CalendarTime(2026, 12, 16, 19, 16, 37);
  const UtcFields fields = quillet::UtcFieldsOf(utc, 123);
  char out[64];
  FixedText text(out, sizeof out);
  WriteUtcStamp(text, fields, UtcStampForm::kExtended);
  EXPECT_EQ(std::string(out, text.length()), "2026-12-16T19:16:37.123Z");
}

}  // namespace
