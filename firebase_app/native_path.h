// The component's paths are the system's text (UTF-16 on Windows), converted
// from and to UTF-8 by the shared conversions.
#pragma once

#include <cstddef>

#include "system/text_conversion.h"

namespace firebase {

using quillet::NativeChar;
using quillet::NativeString;
using quillet::NativeStringView;
using quillet::NativeToUtf8;
using quillet::Utf8ToNative;

// Files above this size are refused unread.
inline constexpr size_t kMaxFileSize = 512000;

}  // namespace firebase
