// One GET of the updater: every redirect's address is checked before it is
// followed (HTTPS stays HTTPS, at most five hops), and the end is one value
// the decision core reads. The system's HTTP client is a port: the updater
// passes WinHTTP's, the tests a scripted one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "system/http_client.h"
#include "update/address.h"
#include "update/refusal.h"

namespace quillet::update {

// The client's one call: GET `target` within `deadline_ms` (0: no deadline
// of the whole transfer, only the client's step timeouts).
using HttpGet = std::function<HttpAnswer(const HttpTarget& target, const BodyReceiver& receive,
                                         BodyPieces pieces, uint32_t deadline_ms)>;

inline constexpr int kMostRedirects = 5;

enum class FetchEnd {
  kAnswered,  // a final answer: `status` (a 200's body went to the receiver whole)
  kNoAnswer,  // no connection, a timeout or a TLS failure: `system_error`
  kCut,       // a 200 whose body broke off, or that the receiver stopped
  kTooSlow,   // the transfer's deadline passed
  kRefused,   // an address or a redirect the updater may not follow: `refusal`
};

struct FetchResult {
  FetchEnd end = FetchEnd::kNoAnswer;
  int status = 0;
  std::string retry_after;  // as the server wrote it
  uint32_t system_error = 0;
  Refusal refusal = Refusal::kNone;
  std::string host;  // scheme and host of the last hop, for the log: never a path or query
};

// GETs `url`, following checked redirects; `plain_http` says whether plain
// http://127.0.0.1 is fetched too (the tests' link).
FetchResult Fetch(const HttpGet& get, std::string_view url, PlainHttp plain_http,
                  const BodyReceiver& receive, BodyPieces pieces, uint32_t deadline_ms);

}  // namespace quillet::update
