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

// A conversion's result, for callers that tell why one failed: the text, or
// an empty text and the reason.
template <typename Text>
struct ConvertedText {
  Text text;
  std::string error;  // empty when converted
};

// Empty input gives empty output.
ConvertedText<NativeString> ConvertUtf8ToNative(std::string_view text, InvalidText invalid);
ConvertedText<std::string> ConvertNativeToUtf8(NativeStringView text, InvalidText invalid);

// The text alone, empty on failure; malformed input replaced unless asked
// otherwise, the way paths and log texts are converted.
inline NativeString Utf8ToNative(std::string_view text,
                                 InvalidText invalid = InvalidText::kReplace) {
  return ConvertUtf8ToNative(text, invalid).text;
}
inline std::string NativeToUtf8(NativeStringView text,
                                InvalidText invalid = InvalidText::kReplace) {
  return ConvertNativeToUtf8(text, invalid).text;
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
