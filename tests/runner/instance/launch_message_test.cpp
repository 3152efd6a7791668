// The bytes of a handed-over launch: which the receiver takes, and what the
// sender makes of its arguments. Natively and under Wine.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "client/encodable_value.h"
#include "client/standard_message_codec.h"
#include "runner/instance/launch_message.h"
#include "tests/runner/instance/launch_bytes.h"
#include "tests/support/cerr_capture.h"

namespace quillet {
namespace {

using flutter::EncodableList;
using flutter::EncodableValue;
using launch_test::Arguments;
using launch_test::Bytes;
using launch_test::Encode;
using launch_test::TextList;

// A list of one text whose encoding is `total` bytes long (0c 01 07, ff and
// a four-byte length for a text above 65,535 bytes, the text).
Bytes OneTextListOfSize(size_t total) { return Encode(TextList({std::string(total - 8, 'x')})); }

TEST(LaunchMessageTest, TakesAFolderAndTextsUpToTheLimitAndNothingElse) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::optional<HandedLaunch> taken;
    const char* reason;
  };
  const Case cases[] = {
      {"a folder, then texts, one empty, one not ASCII",
       Encode(TextList({"C:\\notes", "quillet://open?note=7", "",
                        "Gr\xc3\xbc\xc3\x9f"
                        "e"})),
       HandedLaunch{"C:\\notes",
                    {"quillet://open?note=7", "",
                     "Gr\xc3\xbc\xc3\x9f"
                     "e"}},
       ""},
      {"a folder and no arguments", Encode(TextList({"C:\\"})), HandedLaunch{"C:\\", {}}, ""},
      {"exactly the limit", OneTextListOfSize(kMaxHandOverBytes),
       HandedLaunch{std::string(kMaxHandOverBytes - 8, 'x'), {}}, ""},
      {"one byte more", OneTextListOfSize(kMaxHandOverBytes + 1), std::nullopt,
       "more than 131072 bytes"},
      {"no folder", {0x0c, 0x00}, std::nullopt, "no working directory"},
      {"no bytes", {}, std::nullopt, "not a list of strings"},
      {"a text, not a list", Encode(EncodableValue("a")), std::nullopt, "not a list of strings"},
      {"a list holding a number", Encode(EncodableValue(EncodableList{EncodableValue("a"), 7})),
       std::nullopt, "not a list of strings"},
      {"a list of lists", Encode(EncodableValue(EncodableList{TextList({"a"})})), std::nullopt,
       "not a list of strings"},
      {"claims more than it holds",
       {0x0c, 0x02, 0x07, 0x01, 0x61},
       std::nullopt,
       "not a list of strings"},
      {"claims a huge list",
       {0x0c, 0xff, 0xff, 0xff, 0xff, 0x7f},
       std::nullopt,
       "not a list of strings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    quillet_test::CerrCapture codec_lines;  // the codec's own complaints
    const DecodedHandOver decoded = DecodeHandOver(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(decoded.launch, c.taken);
    EXPECT_EQ(decoded.refusal, c.reason);
  }
}

TEST(LaunchMessageTest, TheSenderEncodesWhatTheReceiverTakesWithinTheLimit) {
  const HandedLaunch launch{"D:\\w\xc3\xa9rk", {"a b", "", "\xe2\x82\xac"}};
  const Bytes bytes = EncodeHandOver(launch);
  EXPECT_EQ(DecodeHandOver(bytes.data(), bytes.size()).launch, launch);
  // Too much for one hand-over: the sender sends nothing.
  EXPECT_EQ(EncodeHandOver({"C:\\", {std::string(kMaxHandOverBytes, 'x')}}), Bytes());
  // Without the folder, for an earlier release: the arguments alone.
  EXPECT_EQ(EncodeHandOverWithoutFolder(launch.arguments), Encode(TextList(launch.arguments)));
  EXPECT_EQ(EncodeHandOverWithoutFolder({std::string(kMaxHandOverBytes, 'x')}), Bytes());
}

}  // namespace
}  // namespace quillet
