/*
 * Gives an empty string for the date, reading no clock.
 */
#include "date_provider.h"

namespace firebase::heartbeat {

std::string DateProviderImpl::CurrentDate() const { return std::string(); }

}  // namespace firebase::heartbeat
