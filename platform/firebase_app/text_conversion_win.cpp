// The Windows conversions behind Utf8ToNative and NativeToUtf8.
#include "text_conversion.h"

#include <windows.h>

namespace firebase::text_conversion_system {

int Utf8ToNativeCount(const char* text, int length, NativeChar* out, int out_length) {
  return ::MultiByteToWideChar(CP_UTF8, 0, text, length, out, out ? out_length : 0);
}

int NativeToUtf8Count(const NativeChar* text, int length, char* out, int out_length) {
  return ::WideCharToMultiByte(CP_UTF8, 0, text, length, out, out ? out_length : 0, nullptr,
                               nullptr);
}

unsigned long TextConversionLastError() { return ::GetLastError(); }

}  // namespace firebase::text_conversion_system
