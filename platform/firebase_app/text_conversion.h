// UTF-8 <-> native (UTF-16) text for paths handed to the system. The native
// build uses char16_t so the same UTF-16 logic runs and is tested there.
#pragma once

#include <string>
#include <string_view>

namespace firebase {

#ifdef _WIN32
using NativeChar = wchar_t;
#else
using NativeChar = char16_t;
#endif
using NativeString = std::basic_string<NativeChar>;
using NativeStringView = std::basic_string_view<NativeChar>;

// Empty input gives empty output. On failure the result is empty and, when
// `error` is given, it receives the reason.
NativeString Utf8ToNative(std::string_view text, std::string* error = nullptr);
std::string NativeToUtf8(NativeStringView text, std::string* error = nullptr);

// The system's conversions for UTF-8 with no flags (MultiByteToWideChar and
// WideCharToMultiByte on Windows), one implementation per platform. With no
// output buffer they return the length needed; otherwise the count written.
// Zero or less means failure, with the cause in TextConversionLastError().
namespace text_conversion_system {
int Utf8ToNativeCount(const char* text, int length, NativeChar* out, int out_length);
int NativeToUtf8Count(const NativeChar* text, int length, char* out, int out_length);
unsigned long TextConversionLastError();
}  // namespace text_conversion_system

}  // namespace firebase
