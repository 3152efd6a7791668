// Reads a text of unknown length from the system, such as a path, growing
// the buffer until it fits: the one loop for every call of that kind.
#pragma once

#include <windows.h>

#include <string>

namespace quillet {

// The longest path Windows has, in characters, with its terminator.
inline constexpr DWORD kLongestPath = 32768;

// `read(buffer, capacity)` writes the text into `buffer` and returns its
// length; 0 when it failed; `capacity` or more when the text did not fit
// (the length it needs, where the call tells). Empty on failure, or for a
// text longer than kLongestPath.
template <typename Read>
std::wstring ReadGrowingText(Read read) {
  std::wstring text(MAX_PATH, L'\0');
  for (;;) {
    const DWORD capacity = static_cast<DWORD>(text.size());
    const DWORD length = read(text.data(), capacity);
    if (length == 0) return {};
    if (length < capacity) {
      text.resize(length);
      return text;
    }
    if (capacity >= kLongestPath) return {};
    text.resize(length > capacity ? length : capacity * 2);
  }
}

}  // namespace quillet
