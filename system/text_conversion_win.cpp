// The Windows conversions behind Utf8ToNative and NativeToUtf8.
#include <windows.h>

#include "system/text_conversion.h"

namespace quillet::text_conversion_system {

// Serves both passes of ConvertText: a null `out` forces the size to 0, which makes the system
// return the length needed and write nothing.
int Utf8ToNativeCount(const char* text, int length, NativeChar* out, int out_length,
                      InvalidText invalid) {
  // Only with this flag does malformed UTF-8 make the call return 0.
  const DWORD flags = invalid == InvalidText::kReject ? MB_ERR_INVALID_CHARS : 0;
  return ::MultiByteToWideChar(CP_UTF8, flags, text, length, out, out ? out_length : 0);
}

int NativeToUtf8Count(const NativeChar* text, int length, char* out, int out_length,
                      InvalidText invalid) {
  const DWORD flags = invalid == InvalidText::kReject ? WC_ERR_INVALID_CHARS : 0;
  return ::WideCharToMultiByte(CP_UTF8, flags, text, length, out, out ? out_length : 0, nullptr,
                               nullptr);
}

// Valid only straight after a failed conversion, since later system calls may overwrite it.
unsigned long TextConversionLastError() { return ::GetLastError(); }

}  // namespace quillet::text_conversion_system
