/*
 * Turns the system's UTC time into date text, empty when the clock cannot be read.
 */
#include "firebase_app/date_provider.h"

namespace firebase::heartbeat {

std::string FormatDate(const std::tm& time) {
  char text[32];
  const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d", &time);
  // strftime returns 0 on failure, hence the empty string.
  return std::string(text, length);
}

std::string DateProviderImpl::CurrentDate() const {
  std::tm now{};
  if (!CurrentUtcTime(&now)) return {};
  return FormatDate(now);
}

}  // namespace firebase::heartbeat
