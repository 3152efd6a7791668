// The native build's own conversions, behaving as the Windows ones do:
// malformed input becomes U+FFFD, or, when it is to be rejected, fails with
// the error code Windows gives (ERROR_NO_UNICODE_TRANSLATION).
#include "system/text_conversion.h"

#include <algorithm>

namespace quillet::text_conversion_system {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr unsigned long kErrorInsufficientBuffer = 122;
constexpr unsigned long kErrorNoUnicodeTranslation = 1113;
thread_local unsigned long last_error = 0;

// Decodes one code point at `*pos`, advancing past it; malformed or
// overlong sequences and encoded surrogates yield U+FFFD for one byte.
char32_t DecodeUtf8(const unsigned char* text, int length, int* pos) {
  const unsigned char lead = text[*pos];
  int extra = 0;
  char32_t code = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    ++*pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, code = lead & 0x07, minimum = 0x10000;
  } else {
    ++*pos;
    return kReplacement;
  }
  if (*pos + extra >= length) {  // the sequence runs past the end
    ++*pos;
    return kReplacement;
  }
  for (int i = 1; i <= extra; ++i) {
    const unsigned char next = text[*pos + i];
    if ((next & 0xC0) != 0x80) {
      ++*pos;
      return kReplacement;
    }
    code = (code << 6) | (next & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++*pos;
    return kReplacement;
  }
  *pos += extra + 1;
  return code;
}

template <typename Char>
int Finish(const std::basic_string<Char>& result, Char* out, int out_length) {
  const int count = static_cast<int>(result.size());
  if (!out) return count;
  if (count > out_length) {
    last_error = kErrorInsufficientBuffer;
    return 0;
  }
  std::copy(result.begin(), result.end(), out);
  return count;
}

// Malformed input that is to be refused.
int Rejected() {
  last_error = kErrorNoUnicodeTranslation;
  return 0;
}

}  // namespace

int Utf8ToNativeCount(const char* text, int length, NativeChar* out, int out_length,
                      InvalidText invalid) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::basic_string<NativeChar> result;
  for (int pos = 0; pos < length;) {
    const int start = pos;
    const char32_t code = DecodeUtf8(bytes, length, &pos);
    // A U+FFFD that was written as such takes three bytes; one byte means
    // the decoder replaced a malformed sequence.
    if (code == kReplacement && pos - start == 1 && invalid == InvalidText::kReject) {
      return Rejected();
    }
    if (code >= 0x10000) {
      result.push_back(static_cast<NativeChar>(0xD800 + ((code - 0x10000) >> 10)));
      result.push_back(static_cast<NativeChar>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      result.push_back(static_cast<NativeChar>(code));
    }
  }
  return Finish(result, out, out_length);
}

int NativeToUtf8Count(const NativeChar* text, int length, char* out, int out_length,
                      InvalidText invalid) {
  std::string result;
  for (int pos = 0; pos < length; ++pos) {
    char32_t code = text[pos];
    if (code >= 0xD800 && code <= 0xDBFF && pos + 1 < length && text[pos + 1] >= 0xDC00 &&
        text[pos + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[pos + 1] - 0xDC00);
      ++pos;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      if (invalid == InvalidText::kReject) return Rejected();
      code = kReplacement;
    }
    if (code < 0x80) {
      result.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      result.push_back(static_cast<char>(0xC0 | (code >> 6)));
      result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      result.push_back(static_cast<char>(0xE0 | (code >> 12)));
      result.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      result.push_back(static_cast<char>(0xF0 | (code >> 18)));
      result.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      result.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return Finish(result, out, out_length);
}

unsigned long TextConversionLastError() { return last_error; }

}  // namespace quillet::text_conversion_system
