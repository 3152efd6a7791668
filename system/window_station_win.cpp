/*
 * Reads the flags of the process's window station through the given call table, answering false as
 * soon as either call fails.
 */
#include "system/window_station.h"

namespace quillet {

const WindowStationApi& SystemWindowStationApi() {
  // Built on the first call and kept until the process ends, so the returned reference stays good.
  static const WindowStationApi api = {::GetProcessWindowStation, ::GetUserObjectInformationW};
  return api;
}

bool WindowStationIsVisible(const WindowStationApi& api) {
  // Not to be closed: GetProcessWindowStation's handle is the process's own.
  const HWINSTA station = api.process_window_station();
  if (station == nullptr) return false;
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  if (!api.user_object_information(station, UOI_FLAGS, &flags, sizeof(flags), &needed)) {
    return false;
  }
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace quillet
