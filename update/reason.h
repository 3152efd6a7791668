// Why an update check, download or install did not end in a ready update:
// one table whose rows give the stable code the application sees in the
// status's "reason" and the sentence the log says. Codes never change once
// shipped; an application may act on them.
#pragma once

#include <string_view>

#include "update/refusal.h"

namespace quillet::update {

enum class Reason {
  kNone,
  kFeedTooLarge,
  kSignature,
  kFeedMalformed,
  kWrongProduct,
  kWrongChannel,
  kFeedExpired,
  kFeedReplayed,
  kInsecureAddress,
  kInsecureRedirect,
  kTooManyRedirects,
  kSizeMismatch,
  kHashMismatch,
  kTooSlow,
  kNetwork,
  kServer,
  kProxyCredentials,
  kDisk,
  kInstallFailed,
  kInstallRefused,
};

struct ReasonRow {
  Reason reason;
  std::string_view code;      // e.g. "feed-expired"
  std::string_view sentence;  // e.g. "the feed has expired"
};

// Every reason, kNone excepted, in the enum's order.
extern const ReasonRow kReasons[19];

const ReasonRow& RowOf(Reason reason);

// The reason a refusal of the feed or of a download is reported under.
// kNotNewer and kRolloutNotReached are no failure: kNone.
Reason ReasonOf(Refusal refusal);

}  // namespace quillet::update
