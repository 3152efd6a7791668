// Whether anyone can see what the process shows: a window station that is
// not visible (a scheduled task run whether or not the user is signed in, a
// service) has no screen, and a window there waits for an answer forever.
#pragma once

#include <windows.h>

namespace quillet {

// The system calls behind WindowStationIsVisible. Replaceable so that tests
// can play a station a test machine does not run in.
struct WindowStationApi {
  HWINSTA(WINAPI* process_window_station)();
  BOOL(WINAPI* user_object_information)
  (HANDLE object, int index, void* information, DWORD length, DWORD* needed);
};

// The real calls.
const WindowStationApi& SystemWindowStationApi();

// Whether the process's window station is visible (WSF_VISIBLE). False when
// that cannot be read: then nothing is shown that might never return.
bool WindowStationIsVisible(const WindowStationApi& api = SystemWindowStationApi());

}  // namespace quillet
