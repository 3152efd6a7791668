// UTF-8 <-> UTF-16 for the Windows calls that take or give wide text. Each
// call chooses what malformed input becomes: U+FFFD in its place (kReplace)
// or an empty result (kReject).
#pragma once

#include <windows.h>

#include <climits>
#include <string>
#include <string_view>

namespace quillet {

enum class InvalidText { kReplace, kReject };

// The system's counts: with no output buffer the length needed, otherwise the
// count written; zero or less on failure (the cause in GetLastError()).
inline int Utf8ToUtf16Count(const char* text, int length, wchar_t* out, int out_length,
                            InvalidText invalid) {
  const DWORD flags = invalid == InvalidText::kReject ? MB_ERR_INVALID_CHARS : 0;
  return ::MultiByteToWideChar(CP_UTF8, flags, text, length, out, out ? out_length : 0);
}

inline int Utf16ToUtf8Count(const wchar_t* text, int length, char* out, int out_length,
                            InvalidText invalid) {
  const DWORD flags = invalid == InvalidText::kReject ? WC_ERR_INVALID_CHARS : 0;
  return ::WideCharToMultiByte(CP_UTF8, flags, text, length, out, out ? out_length : 0, nullptr,
                               nullptr);
}

namespace utf16_detail {

template <typename Out, typename In, typename Count>
std::basic_string<Out> Convert(std::basic_string_view<In> text, InvalidText invalid, Count count) {
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return {};
  const int length = static_cast<int>(text.size());
  const int needed = count(text.data(), length, nullptr, 0, invalid);
  if (needed <= 0) return {};
  std::basic_string<Out> out(static_cast<size_t>(needed), Out{});
  if (count(text.data(), length, out.data(), needed, invalid) != needed) return {};
  return out;
}

}  // namespace utf16_detail

// Empty input, input too long for the system calls and rejected input all
// give an empty result.
inline std::wstring Utf8ToUtf16(std::string_view text, InvalidText invalid) {
  return utf16_detail::Convert<wchar_t>(text, invalid, Utf8ToUtf16Count);
}

inline std::string Utf16ToUtf8(std::wstring_view text, InvalidText invalid) {
  return utf16_detail::Convert<char>(text, invalid, Utf16ToUtf8Count);
}

}  // namespace quillet
