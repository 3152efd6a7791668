/*
 * Runs one GET through the client it is handed, following redirects itself so that each new
 * address is checked before a request goes to it. Every way out fills one FetchResult, whose `end`
 * tells which of the other fields matter.
 */
#include "update/fetch.h"

#include "update/address.h"
#include "update/schedule.h"

namespace quillet::update {

FetchResult Fetch(const HttpGet& get, std::string_view url, PlainHttp plain_http,
                  const BodyReceiver& receive, BodyPieces pieces, uint32_t deadline_ms) {
  FetchResult result;
  Address address;
  if (!ParseAddress(url, &address) || !AddressAllowed(address, plain_http)) {
    result.end = FetchEnd::kRefused;
    result.refusal = Refusal::kInsecureAddress;
    return result;
  }
  // Hops 0 to 5 make six requests at most: the first and five followed redirects. A sixth redirect
  // that passes the checks leaves the loop as kTooManyRedirects.
  for (int hops = 0; hops <= kMostRedirects; ++hops) {
    const HttpAnswer answer =
        get({address.https, address.host, address.port, address.path_and_query}, receive, pieces,
            deadline_ms);
    result.host = AddressForLog(address);
    if (!answer.answered) {
      result.end = answer.deadline_passed ? FetchEnd::kTooSlow : FetchEnd::kNoAnswer;
      result.system_error = answer.system_error;
      return result;
    }
    if (ClassifyStatus(answer.status) == AnswerKind::kRedirect) {
      Address next;
      // The last test holds even where `plain_http` admits the next address: a chain on HTTPS may
      // not step down.
      if (!ResolveRedirect(address, answer.location, &next) || !AddressAllowed(next, plain_http) ||
          (address.https && !next.https)) {
        result.end = FetchEnd::kRefused;
        result.refusal = Refusal::kInsecureRedirect;
        return result;
      }
      address = std::move(next);
      continue;
    }
    result.status = answer.status;
    result.retry_after = answer.retry_after;
    result.end = answer.status == 200 && answer.body_cut ? FetchEnd::kCut : FetchEnd::kAnswered;
    return result;
  }
  result.end = FetchEnd::kRefused;
  result.refusal = Refusal::kTooManyRedirects;
  return result;
}

}  // namespace quillet::update
