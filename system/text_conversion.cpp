#include "system/text_conversion.h"

#include <climits>
#include <vector>

namespace quillet {
namespace {

// What the system reports for an input it cannot take (ERROR_INVALID_PARAMETER);
// the system calls count in int, so longer input never reaches them.
constexpr unsigned long kInputTooLong = 87;

template <typename In, typename Out, typename SystemCall>
ConvertedText<std::basic_string<Out>> ConvertText(std::basic_string_view<In> text,
                                                  InvalidText invalid, SystemCall system_convert,
                                                  const char* function, const char* system_call) {
  using text_conversion_system::TextConversionLastError;
  if (text.empty()) return {};
  if (text.size() > static_cast<size_t>(INT_MAX)) {
    return {{}, std::string(function) + " failed with code " + std::to_string(kInputTooLong)};
  }
  const int in_length = static_cast<int>(text.size());
  const auto convert = [&](Out* out, int out_length) {
    return system_convert(text.data(), in_length, out, out_length, invalid);
  };
  const int length = convert(nullptr, 0);
  if (length <= 0) {
    return {
        {},
        std::string(function) + " failed with code " + std::to_string(TextConversionLastError())};
  }
  // One spare element that must stay zero: a conversion that writes past the
  // measured length is not trusted.
  std::vector<Out> buffer(static_cast<size_t>(length) + 1, Out{});
  const int written = convert(buffer.data(), length + 1);
  if (written <= 0 || written > length || buffer[static_cast<size_t>(length)] != Out{}) {
    return {
        {},
        std::string(function) + " failed: " + system_call + " returned " + std::to_string(written)};
  }
  return {std::basic_string<Out>(buffer.data(), static_cast<size_t>(written)), ""};
}

}  // namespace

ConvertedText<NativeString> ConvertUtf8ToNative(std::string_view text, InvalidText invalid) {
  return ConvertText<char, NativeChar>(text, invalid, text_conversion_system::Utf8ToNativeCount,
                                       "Utf8ToNative", "MultiByteToWideChar");
}

ConvertedText<std::string> ConvertNativeToUtf8(NativeStringView text, InvalidText invalid) {
  return ConvertText<NativeChar, char>(text, invalid, text_conversion_system::NativeToUtf8Count,
                                       "NativeToUtf8", "WideCharToMultiByte");
}

}  // namespace quillet
