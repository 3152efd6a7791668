// UTF-8 <-> UTF-16 as the product and the stand-ins convert: the same cases
// natively and under Wine, so both implementations agree.
#include <gtest/gtest.h>

#include <string>

#include "system/text_conversion.h"

namespace quillet {
namespace {

TEST(TextConversionTest, Utf8AndUtf16RoundTrip) {
  const std::pair<std::string, NativeString> cases[] = {
      {"", {}},
      {"plain/path", {'p', 'l', 'a', 'i', 'n', '/', 'p', 'a', 't', 'h'}},
      {"\xc3\xa9\xe6\x97\xa5", {0x00E9, 0x65E5}},
      {"\xf0\x9f\x98\x80", {0xD83D, 0xDE00}},  // a surrogate pair
      {"\xef\xbf\xbd", {0xFFFD}},              // the replacement character itself
  };
  for (const auto& [utf8, native] : cases) {
    SCOPED_TRACE(utf8);
    for (const InvalidText invalid : {InvalidText::kReplace, InvalidText::kReject}) {
      const ConvertedText<NativeString> to_native = ConvertUtf8ToNative(utf8, invalid);
      const ConvertedText<std::string> to_utf8 = ConvertNativeToUtf8(native, invalid);
      EXPECT_TRUE(to_native.text == native);
      EXPECT_EQ(to_utf8.text, utf8);
      EXPECT_EQ(to_native.error, "");
      EXPECT_EQ(to_utf8.error, "");
      EXPECT_TRUE(Utf8ToNative(utf8, invalid) == native);
      EXPECT_EQ(NativeToUtf8(native, invalid), utf8);
    }
  }
}

// Malformed input in both directions: replaced by U+FFFD, or refused with the
// reason, as each caller chooses.
TEST(TextConversionTest, MalformedInputIsReplacedOrRejected) {
  constexpr NativeChar kReplacement = 0xFFFD;
  const char* const utf8_cases[] = {
      "a\xff",         // a byte no sequence starts with
      "a\xc3",         // a sequence cut short at the end
      "\xc0\xaf",      // an overlong form
      "\xed\xa0\x80",  // an encoded surrogate
  };
  for (const std::string utf8 : utf8_cases) {
    SCOPED_TRACE(::testing::PrintToString(utf8));
    // How many replacement characters a sequence becomes is the system's
    // choice; that one stands where the sequence stood is not.
    const ConvertedText<NativeString> replaced = ConvertUtf8ToNative(utf8, InvalidText::kReplace);
    ASSERT_FALSE(replaced.text.empty());
    EXPECT_EQ(replaced.text.back(), kReplacement);
    EXPECT_EQ(replaced.error, "");
    const ConvertedText<NativeString> rejected = ConvertUtf8ToNative(utf8, InvalidText::kReject);
    EXPECT_TRUE(rejected.text.empty());
    EXPECT_EQ(rejected.error, "Utf8ToNative failed with code 1113");
  }
  const std::pair<NativeString, std::string> native_cases[] = {
      {{'a', 0xD800, 'b'},
       "a\xef\xbf\xbd"
       "b"},                       // a lone high surrogate
      {{0xDC00}, "\xef\xbf\xbd"},  // a lone low surrogate
  };
  for (const auto& [native, replaced] : native_cases) {
    SCOPED_TRACE(replaced);
    const ConvertedText<std::string> kept = ConvertNativeToUtf8(native, InvalidText::kReplace);
    EXPECT_EQ(kept.text, replaced);
    EXPECT_EQ(kept.error, "");
    const ConvertedText<std::string> rejected = ConvertNativeToUtf8(native, InvalidText::kReject);
    EXPECT_EQ(rejected.text, "");
    EXPECT_EQ(rejected.error, "NativeToUtf8 failed with code 1113");
  }
}

}  // namespace
}  // namespace quillet
