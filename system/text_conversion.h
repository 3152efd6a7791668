// UTF-8 <-> UTF-16: the text that Windows calls take and give (paths, window
// texts, the command line), used by the product and the stand-ins alike. The
// native build uses char16_t with a conversion of its own, so the same logic
// runs and is tested there too.
#pragma once

#include <string>
#include <string_view>

namespace quillet {

#ifdef _WIN32
using NativeChar = wchar_t;
#else
using NativeChar = char16_t;
#endif
using NativeString = std::basic_string<NativeChar>;
using NativeStringView = std::basic_string_view<NativeChar>;

// What malformed input becomes: U+FFFD in its place, or an empty result.
enum class InvalidText { kReplace, kReject };

// Empty input gives empty output. On failure the result is empty and, when
// `error` is given, it receives the reason.
NativeString Utf8ToNative(std::string_view text, InvalidText invalid, std::string* error = nullptr);
std::string NativeToUtf8(NativeStringView text, InvalidText invalid, std::string* error = nullptr);
// Malformed input replaced, the way paths and log texts are converted.
inline NativeString Utf8ToNative(std::string_view text, std::string* error = nullptr) {
  return Utf8ToNative(text, InvalidText::kReplace, error);
}
inline std::string NativeToUtf8(NativeStringView text, std::string* error = nullptr) {
  return NativeToUtf8(text, InvalidText::kReplace, error);
}

// The system's conversions (MultiByteToWideChar and WideCharToMultiByte on
// Windows), one implementation per platform. With no output buffer they
// return the length needed; otherwise the count written. Zero or less means
// failure, with the cause in TextConversionLastError().
namespace text_conversion_system {
int Utf8ToNativeCount(const char* text, int length, NativeChar* out, int out_length,
                      InvalidText invalid);
int NativeToUtf8Count(const NativeChar* text, int length, char* out, int out_length,
                      InvalidText invalid);
unsigned long TextConversionLastError();
}  // namespace text_conversion_system

}  // namespace quillet
