/*
 * Maps the detailed refusals of a feed or download onto the coarser reasons reported to the
 * application, and looks up each reason's code and sentence. Callers go from Refusal to Reason
 * with ReasonOf, then to the row with RowOf; reasons that stem from no refusal, such as a network
 * or disk failure, go straight to RowOf.
 */
#include "update/reason.h"

namespace quillet::update {

// The array's size is fixed at 19: one row more does not compile, while one fewer leaves a last
// row of kNone with empty texts, which RowOf would then find for kNone.
const ReasonRow kReasons[19] = {
    {Reason::kFeedTooLarge, "feed-too-large", "the feed is larger than 64 KiB"},
    {Reason::kSignature, "signature",
     "the feed's signature is missing, made with an unknown key, or does not verify"},
    {Reason::kFeedMalformed, "feed-malformed",
     "the feed's body is malformed or lacks a required field"},
    {Reason::kWrongProduct, "wrong-product", "the feed is for another product"},
    {Reason::kWrongChannel, "wrong-channel", "the feed is for another channel"},
    {Reason::kFeedExpired, "feed-expired", "the feed has expired"},
    {Reason::kFeedReplayed, "feed-replayed",
     "the feed's sequence is lower than one already accepted (an older feed replayed)"},
    {Reason::kInsecureAddress, "insecure-address", "an address is not HTTPS"},
    {Reason::kInsecureRedirect, "insecure-redirect", "a redirect leaves HTTPS"},
    {Reason::kTooManyRedirects, "too-many-redirects", "too many redirects"},
    {Reason::kSizeMismatch, "size-mismatch", "the download's size differs from the feed's"},
    {Reason::kHashMismatch, "hash-mismatch", "the download's SHA-256 differs from the feed's"},
    {Reason::kTooSlow, "too-slow", "the transfer came too slowly"},
    {Reason::kNetwork, "network", "no answer came, or the transfer broke off"},
    {Reason::kServer, "server", "the server answered with an error"},
    {Reason::kProxyCredentials, "proxy-credentials",
     "the proxy asks for credentials Quillet does not have"},
    {Reason::kDisk, "disk", "the update's files could not be written"},
    {Reason::kInstallFailed, "install-failed", "the last install failed"},
    {Reason::kInstallRefused, "install-refused",
     "the last install was refused: its installer did not check out"},
};

// Searches by value, so the rows' order does not affect the result. kNone has no row in the table
// and gets the static one, so the reference returned stays valid for the program's whole run.
const ReasonRow& RowOf(Reason reason) {
  static constexpr ReasonRow kNoReason{Reason::kNone, "", "no failure"};
  for (const ReasonRow& row : kReasons) {
    if (row.reason == reason) return row;
  }
  return kNoReason;
}

Reason ReasonOf(Refusal refusal) {
  switch (refusal) {
    case Refusal::kNone:
    case Refusal::kNotNewer:
    case Refusal::kRolloutNotReached:
      return Reason::kNone;
    case Refusal::kFeedTooLarge:
      return Reason::kFeedTooLarge;
    // Three causes share one code; the finer one survives in the log through RefusalText.
    case Refusal::kNoSignature:
    case Refusal::kUnknownKey:
    case Refusal::kBadSignature:
      return Reason::kSignature;
    case Refusal::kMalformedFeed:
      return Reason::kFeedMalformed;
    case Refusal::kOtherProduct:
      return Reason::kWrongProduct;
    case Refusal::kOtherChannel:
      return Reason::kWrongChannel;
    case Refusal::kExpired:
      return Reason::kFeedExpired;
    case Refusal::kReplayed:
      return Reason::kFeedReplayed;
    case Refusal::kInsecureAddress:
      return Reason::kInsecureAddress;
    case Refusal::kInsecureRedirect:
      return Reason::kInsecureRedirect;
    case Refusal::kTooManyRedirects:
      return Reason::kTooManyRedirects;
    // Too long and too short are both a size mismatch to the application.
    case Refusal::kBodyTooLong:
    case Refusal::kBodyTooShort:
      return Reason::kSizeMismatch;
    case Refusal::kHashMismatch:
      return Reason::kHashMismatch;
  }
  // Every enumerator returns above, so this is reached just by a value outside the enum, which is
  // reported as a failure and not as kNone.
  return Reason::kFeedMalformed;
}

}  // namespace quillet::update
