// How a finished heartbeat file takes the old one's place on Windows: a
// rename with POSIX semantics first, which succeeds while other programs hold
// the old file open sharing deletion (a classic replacing move is refused
// while any handle is open), then the classic move where the file system or
// the system refuses that flag. Access denied means the old file is in use
// unless it is read-only or a folder, which no retry changes. The calls sit
// behind a seam for tests.
#pragma once

#include <windows.h>

#include "system/file_access.h"

namespace quillet::file_replace {

// Each returns ERROR_SUCCESS or the error code of its attempt.
struct ReplaceCalls {
  DWORD (*posix_rename)(const NativeString& from, const NativeString& to);
  DWORD (*classic_move)(const NativeString& from, const NativeString& to);
  // GetFileAttributesW's answer for a path.
  DWORD (*attributes)(const NativeString& path);
};

// The system's own calls, as file_access::MoveIntoPlace uses them.
const ReplaceCalls& SystemReplaceCalls();

file_access::MoveOutcome MoveIntoPlaceWith(const ReplaceCalls& calls, const NativeString& from,
                                           const NativeString& to);

// Whether a path of `attributes` (GetFileAttributesW's answer) is a read-only
// file or a folder: what no retry lets a new file replace.
bool AttributesRefuseReplacement(DWORD attributes);

}  // namespace quillet::file_replace
