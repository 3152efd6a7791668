// The hand-over of a later launch to the instance already running: the
// second process finds the first one's window and sends it its arguments;
// the first checks them and passes them to the application on
// "quillet.instance" as ["launched", [argument, ...]].
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/binary_messenger.h"

inline constexpr char kInstanceChannel[] = "quillet.instance";
// What one launch may carry; a sender cannot make the receiver hold more.
inline constexpr size_t kMaxHandOverBytes = 64 * 1024;
// Marks a WM_COPYDATA as a hand-over, so that other data sent to the window
// is told apart.
inline constexpr ULONG_PTR kHandOverTag = 0x514c4c31;

// The arguments as the standard-codec list of strings; empty when that
// exceeds kMaxHandOverBytes.
std::vector<uint8_t> EncodeHandOver(const std::vector<std::string>& arguments);

// The arguments of a hand-over's bytes; nothing, with the reason, for too
// many bytes or anything but a list of strings.
std::optional<std::vector<std::string>> DecodeHandOver(const uint8_t* data, size_t size,
                                                       std::string* reason);

// Sends `arguments` to the running instance's window: only a window of this
// same program, in this session and of this user. Waits at most `limit_ms`
// for the window to appear and take them. True when it took them.
bool HandOverToRunningInstance(const std::vector<std::string>& arguments, DWORD limit_ms = 1000);

// Handles WM_COPYDATA of the host window `window`: a valid hand-over goes to
// the application through `messenger` (null before the engine runs) and
// brings a visible window forward; anything else is dropped with a warning.
// The result is what the window procedure returns: TRUE when taken.
LRESULT ReceiveHandOver(HWND window, const COPYDATASTRUCT* data,
                        flutter::BinaryMessenger* messenger);
