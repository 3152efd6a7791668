// packaging/sign-feed against the clients' own reader of a feed's body: the
// vendor's tool must never sign a body that a copy of Quillet refuses, nor
// fail on one with a traceback (packaging/test-sign-feed shows the command
// line's one-line refusals). Each case is a body that differs from a good one
// in a line, with sign-feed's expected verdict.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "update/address.h"
#include "update/feed.h"

namespace quillet::update {
namespace {

const char kGoodBody[] =
    "product Quillet\n"
    "channel stable\n"
    "version 1.7.1.390\n"
    "sequence 42\n"
    "expires 2030-01-31T12:00:00Z\n"
    "installer-url https://downloads.example.com/Quillet-1.7.1.390-x64.msi\n"
    "installer-size 48213504\n"
    "installer-sha256 00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\n";

// kGoodBody with the line that starts with `name` and a blank replaced by
// `line` (appended when no line starts so).
std::string BodyWith(const std::string& name, const std::string& line) {
  std::string body = kGoodBody;
  const size_t at = body.find(name + " ");
  if (at == std::string::npos) return body + line;
  return body.replace(at, body.find('\n', at) + 1 - at, line);
}

// What a client makes of the body: parsed, and its installer's address one
// it fetches from (plain HTTP to 127.0.0.1 only in the tests' link).
bool ClientAccepts(const std::string& body, PlainHttp plain_http) {
  Feed feed;
  Address address;
  return ParseFeedBody(body, &feed) == Refusal::kNone &&
         ParseAllowedAddress(feed.installer_url, plain_http, &address);
}

// sign-feed's own check of each body, judged in one Python process (one
// process per body would cost seconds each): "accepted", "refused", or
// "crashed" for any exception but its refusal, which would be a traceback
// at the command line.
const char kJudge[] = R"(import importlib.machinery, importlib.util, sys
loader = importlib.machinery.SourceFileLoader('sign_feed', sys.argv[1])
tool = importlib.util.module_from_spec(importlib.util.spec_from_loader('sign_feed', loader))
loader.exec_module(tool)
for name in sys.argv[2:]:
    try:
        tool.check_body(open(name, 'rb').read())
        print('accepted')
    except tool.Refused:
        print('refused')
    except Exception:
        print('crashed')
)";

std::vector<std::string> SignFeedVerdicts(const std::vector<std::string>& bodies) {
  const std::string folder = ::testing::TempDir() + "sign-feed-agreement-";
  std::ofstream(folder + "judge.py") << kJudge;
  std::string command =
      "python3 '" + folder + "judge.py' '" QUILLET_SOURCE_DIR "/packaging/sign-feed'";
  for (size_t i = 0; i < bodies.size(); ++i) {
    const std::string name = folder + std::to_string(i) + ".body";
    std::ofstream(name, std::ios::binary) << bodies[i];
    command += " '" + name + "'";
  }
  command += " >'" + folder + "verdicts'";
  std::vector<std::string> verdicts;
  if (std::system(command.c_str()) != 0) return verdicts;
  std::ifstream lines(folder + "verdicts");
  for (std::string line; std::getline(lines, line);) verdicts.push_back(line);
  return verdicts;
}

TEST(SignFeedAgreementTest, SignsNoBodyTheClientsRefuseAndRefusesInOneLine) {
  struct Case {
    const char* what;
    std::string body;
    bool signs;
    PlainHttp reader = PlainHttp::kRefused;  // the product's
  };
  const Case cases[] = {
      {"a good body", kGoodBody, true},
      {"the highest numbers",
       BodyWith("version", "version 65535.65535.65535.65535\n") + "rollout-percent 100\n" +
           "rollout-salt s\n",
       true},
      {"the highest sequence", BodyWith("sequence", "sequence 9223372036854775807\n"), true},
      {"a leap day", BodyWith("expires", "expires 2028-02-29T23:59:59Z\n"), true},
      // sign-feed signs it for the tests' feeds, which only the tests' link
      // reads.
      {"the test server", BodyWith("installer-url", "installer-url http://127.0.0.1:8080/q.msi\n"),
       true, PlainHttp::kLoopbackAllowed},
      // Numbers: plain ASCII decimals only.
      {"a sequence with a leading zero", BodyWith("sequence", "sequence 042\n"), false},
      {"a sequence of twenty digits", BodyWith("sequence", "sequence 00000000000000000042\n"),
       false},
      {"a hexadecimal sequence", BodyWith("sequence", "sequence 0x1\n"), false},
      {"an underscore in the sequence", BodyWith("sequence", "sequence 0_42\n"), false},
      {"a sequence beyond 2^63-1", BodyWith("sequence", "sequence 9223372036854775808\n"), false},
      {"sequence 0", BodyWith("sequence", "sequence 0\n"), false},
      {"a version part with a leading zero", BodyWith("version", "version 1.07.1.390\n"), false},
      {"a version part of six digits", BodyWith("version", "version 1.7.1.000390\n"), false},
      {"a hexadecimal version part", BodyWith("version", "version 0x1.7.1.390\n"), false},
      {"a version part over 65535", BodyWith("version", "version 1.7.65536.0\n"), false},
      {"an installer size with a leading zero",
       BodyWith("installer-size", "installer-size 048213504\n"), false},
      {"a rollout with a leading zero",
       std::string(kGoodBody) + "rollout-percent 050\n" + "rollout-salt s\n", false},
      // Times: the clients' calendar, ASCII digits.
      {"an expiry in Arabic-Indic digits",
       BodyWith("expires", "expires \xd9\xa2\xd9\xa0\xd9\xa3\xd9\xa0-01-31T12:00:00Z\n"), false},
      {"a leap second", BodyWith("expires", "expires 2030-12-31T23:59:60Z\n"), false},
      {"a day that does not exist", BodyWith("expires", "expires 2030-02-29T00:00:00Z\n"), false},
      {"hour 24", BodyWith("expires", "expires 2030-01-31T24:00:00Z\n"), false},
      // Addresses.
      {"port 0", BodyWith("installer-url", "installer-url https://example.com:0/q.msi\n"), false},
      {"port 65536", BodyWith("installer-url", "installer-url https://example.com:65536/q.msi\n"),
       false},
      {"an underscore in the host",
       BodyWith("installer-url", "installer-url https://a_b.example.com/q.msi\n"), false},
      {"a letter beyond ASCII in the path",
       BodyWith("installer-url", "installer-url https://example.com/\xc3\xa4.msi\n"), false},
      {"plain HTTP elsewhere",
       BodyWith("installer-url", "installer-url http://example.com/q.msi\n"), false},
  };
  std::vector<std::string> bodies;
  for (const Case& c : cases) bodies.push_back(c.body);
  const std::vector<std::string> verdicts = SignFeedVerdicts(bodies);
  ASSERT_EQ(verdicts.size(), bodies.size()) << "sign-feed could not be loaded";
  for (size_t i = 0; i < bodies.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(verdicts[i], cases[i].signs ? "accepted" : "refused");
    // Whatever it signs, every client reads.
    if (verdicts[i] == "accepted") {
      EXPECT_TRUE(ClientAccepts(bodies[i], cases[i].reader));
    }
  }
}

}  // namespace
}  // namespace quillet::update
