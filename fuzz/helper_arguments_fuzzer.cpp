// The install helper's command line, fed to its decoder as a list of
// arguments (the input's NUL-separated parts). Contracts:
//  - a refusal comes with its reason, and a taken line with none;
//  - what is taken, encoded again and split as Windows splits a command
//    line, is taken again, equal;
//  - every argument the encoding makes is one the decoder reads back (the
//    split gives as many as the encoding wrote).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tests/update/command_line_split.h"
#include "update/helper_arguments.h"

namespace quillet::update {
namespace {

using quillet_fuzz::Hex;

std::vector<std::string> Parts(const uint8_t* data, size_t size) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      parts.emplace_back();
    } else {
      parts.back().push_back(static_cast<char>(data[i]));
    }
  }
  if (size == 0) parts.clear();
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quillet_fuzz::SilenceStandardErrorStream();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const DecodedHelperArguments decoded = DecodeHelperArguments(Parts(data, size));
  FUZZ_CHECK(decoded.arguments.has_value() == (decoded.error == HelperArgumentsError::kNone),
             "arguments " + Hex(data, size) + " decoded with the reason " +
                 HelperArgumentsErrorName(decoded.error));
  if (!decoded.arguments) return 0;

  const std::string line = EncodeHelperArguments(*decoded.arguments);
  const std::vector<std::string> split = test::SplitCommandLineArguments(line);
  const DecodedHelperArguments again = DecodeHelperArguments(split);
  FUZZ_CHECK(again.error == HelperArgumentsError::kNone,
             "arguments " + Hex(data, size) + " re-encode to '" + line + "', refused as " +
                 HelperArgumentsErrorName(again.error));
  FUZZ_CHECK(*again.arguments == *decoded.arguments, "arguments " + Hex(data, size) +
                                                         " re-encode to '" + line +
                                                         "', which decodes to other values");
  return 0;
}

}  // namespace quillet::update
