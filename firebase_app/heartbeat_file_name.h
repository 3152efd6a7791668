// The heartbeat file's name, and its temporary neighbour's, within Windows'
// limits on one name and on a whole path. A name that fits is used as it
// is; one that does not is cut and given a hash of the whole name, so the
// same app always finds the same file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "firebase_app/native_path.h"

namespace firebase::heartbeat {

// UTF-16 code units: one name in a path, and a whole path (MAX_PATH less its
// terminator).
inline constexpr size_t kMaxNameLength = 255;
inline constexpr size_t kMaxPathLength = 259;

// `name` when `folder` (ending in a separator) followed by `name` and
// `reserved` more units stays within the limits. Otherwise the longest start
// of `name` that leaves room for "-" and 16 hexadecimal digits of a hash of
// the whole name, followed by them.
NativeString FitName(NativeStringView folder, NativeStringView name, size_t reserved = 0);

// The part a temporary file adds to the name: ".", the process id and a
// random number, each as 8 hexadecimal digits joined by "-", and ".tmp".
// File names of the store never hold a full stop, so it cannot be mistaken
// for another app's file.
inline constexpr size_t kTemporarySuffixLength = 22;
NativeString TemporarySuffix(uint32_t process_id, uint32_t random);

// Where the temporary files of a heartbeat file lie, and how their names
// begin: its folder (the part of its path up to the last separator) and its
// name, fitted with room for a suffix.
struct TemporaryBase {
  NativeString folder;
  NativeString name_start;
};
TemporaryBase TemporaryBaseOf(NativeStringView path);

// Whether `name` is `name_start` followed by a suffix of TemporarySuffix's form.
bool IsTemporaryName(NativeStringView name, NativeStringView name_start);

}  // namespace firebase::heartbeat
