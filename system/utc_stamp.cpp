/*
 * Converts the C runtime's calendar time to people's counting, then writes it field by field into
 * the caller's buffer; both stamp forms share that one field order.
 */
#include "system/utc_stamp.h"

#include <cstdint>

namespace quillet {

UtcFields UtcFieldsOf(const std::tm& utc, int millisecond) {
  UtcFields fields;
  // tm counts years from 1900 and months from 0: tm_year 126 and tm_mon 11 become 2026 and 12.
  fields.year = utc.tm_year + 1900;
  fields.month = utc.tm_mon + 1;
  fields.day = utc.tm_mday;
  fields.hour = utc.tm_hour;
  fields.minute = utc.tm_min;
  fields.second = utc.tm_sec;
  fields.millisecond = millisecond;
  return fields;
}

void WriteUtcStamp(FixedText& text, const UtcFields& time, UtcStampForm form) {
  const bool extended = form == UtcStampForm::kExtended;
  const auto separator = [&](char c) {
    if (extended) text.Char(c);
  };
  text.Number(static_cast<uint64_t>(time.year), 4);
  separator('-');
  text.Number(static_cast<uint64_t>(time.month), 2);
  separator('-');
  text.Number(static_cast<uint64_t>(time.day), 2);
  text.Char('T');
  text.Number(static_cast<uint64_t>(time.hour), 2);
  separator(':');
  text.Number(static_cast<uint64_t>(time.minute), 2);
  separator(':');
  text.Number(static_cast<uint64_t>(time.second), 2);
  // Without this part, two times within one second give the same text.
  if (extended) {
    text.Char('.');
    text.Number(static_cast<uint64_t>(time.millisecond), 3);
  }
  text.Char('Z');
}

}  // namespace quillet
