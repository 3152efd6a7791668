// When the updater fetches: the first check a while after start, then about
// once a day with jitter; after a failure it backs off, doubling up to a
// day, and never asks before a server's Retry-After has passed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillet::update {

// The product's delays, in seconds (the product settings fix them).
struct UpdateTiming {
  int64_t first_check = 600;
  int64_t period = 86400;
  int64_t first_retry = 300;
};

// A day at most, whatever a server asks.
inline constexpr int64_t kLongestWait = 86400;

// What a wait is for.
enum class WaitFor {
  kFirstCheck,  // after start
  kNextCheck,   // after a check that ended (in an update, nothing, or a refusal)
  kRetry,       // after the `failures`-th failure in a row (1 for the first)
};

// The one function of every wait, in seconds. `jitter` is a random value;
// each delay moves by up to a tenth of itself. A retry doubles from the
// first retry up to a day, and is at least `retry_after` when the server
// gave one (a day at most).
int64_t DelayOf(const UpdateTiming& timing, WaitFor wait, int failures = 0,
                std::optional<int64_t> retry_after = std::nullopt, uint64_t jitter = 0);

// A Retry-After value: delta-seconds, or an HTTP date (IMF-fixdate, e.g.
// "Sun, 06 Nov 1994 08:49:37 GMT") as seconds from `now`. Absent when it is
// neither; a date in the past gives 0.
std::optional<int64_t> ParseRetryAfter(std::string_view value, int64_t now);

// What an HTTP status means to the updater.
enum class AnswerKind {
  kBody,        // 200: the body is what was asked for
  kRedirect,    // 301, 302, 303, 307, 308: follow the Location, checked
  kProxyAuth,   // 407: the proxy asks for credentials
  kRetryLater,  // 408, 429, 5xx: the server may answer later
  kFailed,      // anything else (404 and the like)
};
AnswerKind ClassifyStatus(int status);

}  // namespace quillet::update
