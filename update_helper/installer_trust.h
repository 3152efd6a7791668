// Whether the install helper may hand an installer to msiexec, on top of its
// SHA-256 (the feed key's word): the second key, the vendor's Authenticode
// signature, must verify and name the product's publisher. Portable, so the
// native suites test the decision; installer_signature.h asks Windows.
#pragma once

#include <string>
#include <string_view>

namespace quillet {

// What Windows says of an installer's signature.
enum class SignatureState {
  kVerified,    // a valid signature chaining to a trusted root, for code signing
  kUnsigned,    // no signature, or a file Windows cannot read one from
  kNotTrusted,  // a signature that does not verify: altered, expired, an untrusted root...
};

struct InstallerSignature {
  SignatureState state = SignatureState::kUnsigned;
  // The leaf signer certificate's subject as Windows shows it (its simple
  // display name: the common name, else the organisation), UTF-8; empty
  // unless verified.
  std::string signer;
};

enum class InstallerVerdict {
  kDigestAlone,      // no publisher named: the digest alone decides (a fork's unsigned build)
  kPublisherSigned,  // verified, and signed by the publisher
  kUnsigned,
  kNotTrusted,
  kOtherPublisher,
};

// Whether the signature is asked about at all: only when a publisher is named.
inline bool NeedsSignature(std::string_view publisher) { return !publisher.empty(); }

// The verdict on a signature for `publisher`. Names compare exactly (the
// certificate authority checked the publisher's name as written); a name
// holding a NUL never matches, whatever comes before it.
InstallerVerdict JudgeInstallerSignature(std::string_view publisher,
                                         const InstallerSignature& signature);

inline bool VerdictInstalls(InstallerVerdict verdict) {
  return verdict == InstallerVerdict::kDigestAlone || verdict == InstallerVerdict::kPublisherSigned;
}

// One line saying why an installer was refused, for the log beside the
// install's; empty for a verdict that installs.
std::string VerdictLine(InstallerVerdict verdict, std::string_view publisher,
                        const InstallerSignature& signature);

}  // namespace quillet
