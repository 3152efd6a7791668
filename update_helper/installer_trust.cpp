/*
 * Decides from a signature already read whether it satisfies the named publisher, and words the
 * refusal. The judgement comes first; its verdict, with the same publisher and signature, then
 * goes to the text function, which passes the names it quotes through a filter for control
 * characters. Nothing here calls Windows or keeps state.
 */
#include "update_helper/installer_trust.h"

namespace quillet {

namespace {

// A certificate's name as one line of text: no control character breaks it.
std::string OneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    // Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative, and accented
    // letters would turn into '?'.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return line;
}

}  // namespace

InstallerVerdict JudgeInstallerSignature(std::string_view publisher,
                                         const InstallerSignature& signature) {
  if (!NeedsSignature(publisher)) return InstallerVerdict::kDigestAlone;
  switch (signature.state) {
    case SignatureState::kUnsigned:
      return InstallerVerdict::kUnsigned;
    case SignatureState::kNotTrusted:
      return InstallerVerdict::kNotTrusted;
    case SignatureState::kVerified:
      break;
  }
  // The comparison covers the full length, so "A\0B" already differs from "A"; the search also
  // refuses a NUL that both names hold.
  const bool same =
      signature.signer == publisher && signature.signer.find('\0') == std::string::npos;
  return same ? InstallerVerdict::kPublisherSigned : InstallerVerdict::kOtherPublisher;
}

std::string VerdictLine(InstallerVerdict verdict, std::string_view publisher,
                        const InstallerSignature& signature) {
  const std::string expected = "\"" + OneLine(publisher) + "\"";
  switch (verdict) {
    case InstallerVerdict::kDigestAlone:
    case InstallerVerdict::kPublisherSigned:
      return "";
    case InstallerVerdict::kUnsigned:
      return "The installer is refused: it carries no signature, and only one by " + expected +
             " installs.";
    case InstallerVerdict::kNotTrusted:
      return "The installer is refused: its signature does not verify, and only a valid one by " +
             expected + " installs.";
    case InstallerVerdict::kOtherPublisher:
      return "The installer is refused: it is signed by \"" + OneLine(signature.signer) +
             "\", not by " + expected + ".";
  }
  return "";
}

}  // namespace quillet
