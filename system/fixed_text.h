// Text written into a fixed buffer, cut where it no longer fits, with no
// allocation: for the log line's prefix, the dump's name and the crash
// handler, which runs when the heap may no longer be usable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillet {

class FixedText {
 public:
  FixedText(char* out, size_t capacity) : out_(out), capacity_(capacity) {}

  void Char(char c) {
    if (length_ < capacity_) {
      out_[length_++] = c;
    } else {
      cut_ = true;
    }
  }
  void Text(std::string_view text) {
    for (const char c : text) Char(c);
  }
  // Decimal, padded with zeros to `width` digits.
  void Number(uint64_t value, int width = 1) {
    char digits[24];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    for (int i = count; i < width; ++i) Char('0');
    while (count > 0) Char(digits[--count]);
  }
  // "0x" and `digits` upper-case hex digits.
  void Hex(uint64_t value, int digits) {
    Text("0x");
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
      Char("0123456789ABCDEF"[(value >> shift) & 0xF]);
    }
  }

  size_t length() const { return length_; }
  void set_length(size_t length) { length_ = length < capacity_ ? length : capacity_; }
  bool cut() const { return cut_; }

 private:
  char* out_;
  size_t capacity_;
  size_t length_ = 0;
  bool cut_ = false;
};

}  // namespace quillet
