// The hand-over of a later launch to the instance already running: the
// later process finds the first one's window and sends it its launch; the
// first checks it and keeps it for the application (LaunchInbox).
#pragma once

#include <windows.h>

#include <cstdint>
#include <set>
#include <string>

#include "runner/instance/launch_inbox.h"
#include "runner/instance/launch_message.h"
#include "runner/instance/single_instance_guard.h"

namespace quillet {

// How long a later launch waits for the running instance to take it: a cold
// start, with the engine's library read for the first time, can be slow.
inline constexpr DWORD kHandOverLimitMs = 10000;
// Mark a WM_COPYDATA as a hand-over, so that other data sent to the window is
// told apart: with the working directory, and without it as releases before
// it travelled take it.
inline constexpr ULONG_PTR kHandOverTag = 0x514c4c32;
inline constexpr ULONG_PTR kHandOverTagWithoutFolder = 0x514c4c31;

// The system calls of a later launch. Replaceable so that tests can give the
// answers a test machine cannot produce, such as another user's guard or a
// receiver running as administrator.
struct HandOverApi {
  CreateGuardFunction create_guard;
  // The first window of Quillet's class, of another process of this session
  // and user whose executable has Quillet's file name, that is not in
  // `tried`; null when there is none.
  HWND (*find_instance)(const std::set<HWND>& tried, DWORD* process_id);
  // SendMessageTimeoutW with WM_COPYDATA: false when it was not answered,
  // with the system's error code.
  bool (*send)(HWND window, const COPYDATASTRUCT& data, UINT timeout_ms, DWORD_PTR* answer,
               DWORD* error);
  // Whether a process runs at a higher integrity level than this one (as
  // administrator, where this process does not).
  bool (*runs_above)(DWORD process_id);
};
const HandOverApi& SystemHandOverApi();

enum class LaunchRoute {
  kInstance,    // this process holds the guard: it is the instance
  kHandedOver,  // the running instance took the launch
  kFailed,      // neither
};

// Which way a launch went, and for a failed one the line that tells the user.
struct HandOverResult {
  LaunchRoute route;
  std::string failure;  // empty unless the route is kFailed
};

// Takes the guard, or hands `launch` over to the instance that holds it. A
// window is sent the launch at most once; a closing instance refuses it, and
// the guard is tried again until it is free. Ends at once when the guard or
// the message is denied, and after `limit_ms` when no instance takes it.
HandOverResult TakeGuardOrHandOver(const HandedLaunch& launch,
                                   const HandOverApi& api = SystemHandOverApi(),
                                   DWORD limit_ms = kHandOverLimitMs,
                                   InstanceGuard& guard = ApplicationInstanceGuard());

// Handles WM_COPYDATA of the host window `window`: a valid hand-over goes to
// `inbox` and brings a visible window forward; anything else is dropped with
// a warning, and a closed inbox refuses everything silently (the sender then
// waits for the guard). The result is what the window procedure returns:
// TRUE when taken.
LRESULT ReceiveHandOver(HWND window, const COPYDATASTRUCT* data, LaunchInbox* inbox);

}  // namespace quillet
