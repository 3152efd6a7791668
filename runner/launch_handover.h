// The hand-over of a later launch to the instance already running: the
// later process finds the first one's window and sends it its arguments;
// the first checks them and keeps them for the application (LaunchInbox),
// which gets them on "quillet.instance" as ["launched", [argument, ...]].
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launch_inbox.h"
#include "launch_message.h"

// How long a later launch waits for the running instance to take it: a cold
// start, with the engine's library read for the first time, can be slow.
inline constexpr DWORD kHandOverLimitMs = 10000;
// Marks a WM_COPYDATA as a hand-over, so that other data sent to the window
// is told apart.
inline constexpr ULONG_PTR kHandOverTag = 0x514c4c31;

enum class LaunchRoute {
  kRunning,     // this process took the guard and its window runs
  kHandedOver,  // the running instance took the arguments
  kFailed,      // neither; the caller ends with exit code 1
};

// Starts this process as the instance, or hands `arguments` over to the one
// running. `create` takes the guard and creates the window (true when this
// process is now the instance); `guard_held_elsewhere` says whether its last
// failure was another holder of the guard. While another holds it, the
// arguments go to a window of this same program, in this session and of this
// user, at most once to each window; a closing instance refuses them, and
// `create` is tried again until the guard is free. After `limit_ms` without
// either, one line on standard error and the debugger output says why.
LaunchRoute StartOrHandOver(const std::function<bool()>& create,
                            const std::function<bool()>& guard_held_elsewhere,
                            const std::vector<std::string>& arguments,
                            DWORD limit_ms = kHandOverLimitMs);

// Handles WM_COPYDATA of the host window `window`: a valid hand-over goes to
// `inbox` and brings a visible window forward; anything else is dropped with
// a warning, and a closed inbox refuses it silently (the sender tries again).
// The result is what the window procedure returns: TRUE when taken.
LRESULT ReceiveHandOver(HWND window, const COPYDATASTRUCT* data, LaunchInbox* inbox);
