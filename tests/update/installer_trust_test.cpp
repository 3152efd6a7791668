// The second key's decision: with a publisher named, only a verified
// signature by exactly that publisher lets an installer go to msiexec; with
// none, the digest alone decides.
#include <gtest/gtest.h>

#include <string>

#include "update_helper/installer_trust.h"

namespace quillet {
namespace {

constexpr char kPublisher[] = "Quillet Software Ltd";

// Near misses of the publisher's name (another case, a longer name, a trailing blank, an embedded
// NUL) all count as another publisher, so the whole string must match exactly. An unverified
// signature is refused even when it names the publisher.
TEST(InstallerTrustTest, OnlyAVerifiedSignatureByThePublisherInstalls) {
  using S = SignatureState;
  using V = InstallerVerdict;
  // The NUL case is joined from std::string pieces because a plain literal would end at the NUL
  // and arrive as the publisher's exact name, which installs.
  const struct {
    const char* what;
    std::string publisher;
    InstallerSignature signature;
    V expected;
  } cases[] = {
      {"no publisher, unsigned", "", {S::kUnsigned, ""}, V::kDigestAlone},
      {"no publisher, a signature that fails", "", {S::kNotTrusted, ""}, V::kDigestAlone},
      {"the publisher's", kPublisher, {S::kVerified, kPublisher}, V::kPublisherSigned},
      {"unsigned", kPublisher, {S::kUnsigned, ""}, V::kUnsigned},
      {"not verified, whatever it names", kPublisher, {S::kNotTrusted, kPublisher}, V::kNotTrusted},
      {"another publisher", kPublisher, {S::kVerified, "Other Software Ltd"}, V::kOtherPublisher},
      {"the name in another case",
       kPublisher,
       {S::kVerified, "quillet software ltd"},
       V::kOtherPublisher},
      {"the name as a prefix",
       kPublisher,
       {S::kVerified, "Quillet Software Ltd Evil"},
       V::kOtherPublisher},
      {"the name with a trailing blank",
       kPublisher,
       {S::kVerified, "Quillet Software Ltd "},
       V::kOtherPublisher},
      {"the name cut by a NUL",
       kPublisher,
       {S::kVerified, std::string(kPublisher) + std::string(1, '\0') + "Evil"},
       V::kOtherPublisher},
      {"an empty signer", kPublisher, {S::kVerified, ""}, V::kOtherPublisher},
  };
  for (const auto& c : cases) {
    const InstallerVerdict verdict = JudgeInstallerSignature(c.publisher, c.signature);
    EXPECT_EQ(verdict, c.expected) << c.what;
    // Exactly two verdicts may install, so a verdict added later has to be placed on one side
    // here.
    EXPECT_EQ(VerdictInstalls(verdict),
              c.expected == V::kDigestAlone || c.expected == V::kPublisherSigned)
        << c.what;
    // The line is empty exactly when the verdict installs, so each refusal in the table has a text
    // to show.
    EXPECT_EQ(VerdictLine(verdict, c.publisher, c.signature).empty(), VerdictInstalls(verdict))
        << c.what;
  }
}

// The signer's name is text from outside: its newline must come out as '?', or "The update
// installed." would stand on a line of its own and read as a separate message.
TEST(InstallerTrustTest, ARefusalNamesTheSignerOnOneLine) {
  const std::string line = VerdictLine(InstallerVerdict::kOtherPublisher, kPublisher,
                                       {SignatureState::kVerified, "Evil\nThe update installed."});
  EXPECT_EQ(line,
            "The installer is refused: it is signed by \"Evil?The update installed.\", not by "
            "\"Quillet Software Ltd\".");
}

}  // namespace
}  // namespace quillet
