// The Windows conversions behind Utf8ToNative and NativeToUtf8: malformed
// input becomes U+FFFD, as the native stand-in does.
#include "text_conversion.h"

#include "utf16.h"

namespace firebase::text_conversion_system {

int Utf8ToNativeCount(const char* text, int length, NativeChar* out, int out_length) {
  return quillet::Utf8ToUtf16Count(text, length, out, out_length, quillet::InvalidText::kReplace);
}

int NativeToUtf8Count(const NativeChar* text, int length, char* out, int out_length) {
  return quillet::Utf16ToUtf8Count(text, length, out, out_length, quillet::InvalidText::kReplace);
}

unsigned long TextConversionLastError() { return ::GetLastError(); }

}  // namespace firebase::text_conversion_system
