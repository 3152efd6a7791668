// Replay mode of the real program: the output format, the engine's own
// channel and the codec round trip through the DLLs.
#include <windows.h>

#include <gtest/gtest.h>

#include "client/standard_message_codec.h"
#include "tests/support/quillet_process.h"

namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using quillet_test::Hex;

// The encoder returns an owning pointer; the bytes are copied out before that temporary is
// destroyed.
std::vector<uint8_t> Encode(const EncodableValue& value) {
  return *flutter::StandardMessageCodec::GetInstance().EncodeMessage(value);
}

// Builds one line of the replay file: the channel, a space, and the encoded value in hex.
std::string Request(const std::string& channel, const EncodableValue& value) {
  return channel + " " + Hex(Encode(value));
}

// A null argument is left out instead of being sent as an element, so Command("project") encodes a
// list holding only the name.
EncodableValue Command(const char* name, EncodableValue argument = EncodableValue()) {
  EncodableList list{EncodableValue(name)};
  if (!argument.IsNull()) list.push_back(std::move(argument));
  return EncodableValue(list);
}

TEST(ReplayTest, OutputFormatEngineChannelAndEcho) {
  // Every standard type, at odd offsets so alignment matters.
  const EncodableValue every_type(EncodableList{
      EncodableValue(), EncodableValue(true), EncodableValue(false), EncodableValue(int32_t{-7}),
      EncodableValue(int64_t{1} << 40), EncodableValue(1.5), EncodableValue("h\xc3\xa9"),
      EncodableValue(std::vector<uint8_t>{1, 2, 3}), EncodableValue(std::vector<int32_t>{1, -1}),
      EncodableValue(std::vector<int64_t>{5}), EncodableValue(std::vector<double>{0.25}),
      EncodableValue(std::vector<float>{2.0f}),
      EncodableValue(EncodableMap{{EncodableValue("k"), EncodableValue(EncodableList{})}})});

  quillet_test::QuilletRun run;
  // The quoted pair in the middle is an empty argument. It must keep its place, and appears as a
  // dash in the args line and as an empty text in the project reply.
  run.command_tail = L"first \"\" third";
  run.replay = {"# the engine's own channel",
                Request("quillet.engine", Command("echo", every_type)),
                Request("quillet.engine", Command("project")),
                "",
                "nobody.listens 0c00",
                "sleep 20",
                "quillet.engine ",
                "quillet.engine 0c01"};
  quillet_test::QuilletResult result = quillet_test::RunQuillet(run);
  // Stops here on a time-out, since the exit code and the output of an unfinished run would say
  // little.
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0u);

  // The reply expected for the project command. The paths are relative to the program's folder,
  // and the nested list repeats the three command-line arguments in order.
  const EncodableValue project(
      EncodableList{EncodableValue("data\\flutter_assets"), EncodableValue("data\\icudtl.dat"),
                    EncodableValue("data\\app.so"), EncodableValue(""),
                    EncodableValue(EncodableList{EncodableValue("first"), EncodableValue(""),
                                                 EncodableValue("third")}),
                    EncodableValue(int32_t{0}), EncodableValue(int32_t{0})});
  // Five of the eight replay entries are requests, so with the args line there are six lines.
  // Successful replies of the engine's channel wrap the result in a list of one element, so the
  // echoed value comes back one level deeper than it was sent.
  const std::vector<std::string> expected{
      "args 6669727374 - 7468697264",
      "quillet.engine " + Hex(Encode(EncodableValue(EncodableList{every_type}))),
      "quillet.engine " + Hex(Encode(EncodableValue(EncodableList{project}))),
      "nobody.listens -",
      // A zero-length request decodes to null, which is no command.
      "quillet.engine -",
      // Undecodable: claims one element and holds none.
      "quillet.engine -",
  };
  // Compares content and order at once; the program's error output is added when they differ.
  EXPECT_EQ(result.replay_lines, expected) << result.err;
}

}  // namespace
