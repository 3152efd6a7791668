/*
 * Works out how long to wait before the next fetch and reads what a server's answer says about it.
 * The functions keep no state: the failure count, the clock and the random value come from the
 * caller, so equal inputs give equal delays.
 */
#include "update/schedule.h"

#include <cstdio>

#include "update/feed.h"

namespace quillet::update {

namespace {

int64_t Jittered(int64_t delay, uint64_t jitter) {
  // For 300 the spread is 30 and the remainder runs from 0 to 60, giving 270 to 330. Delays under
  // 10 have no spread and stay as they are.
  const int64_t spread = delay / 10;
  if (spread <= 0) return delay;
  return delay - spread + static_cast<int64_t>(jitter % static_cast<uint64_t>(2 * spread + 1));
}

bool Digits(std::string_view text, int64_t* out) {
  // Twelve digits fit in 64 bits with room to spare, so the loop needs no overflow test.
  if (text.empty() || text.size() > 12) return false;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *out = value;
  return true;
}

}  // namespace

int64_t DelayOf(const UpdateTiming& timing, WaitFor wait, int failures,
                std::optional<int64_t> retry_after, uint64_t jitter) {
  if (wait == WaitFor::kFirstCheck) return Jittered(timing.first_check, jitter);
  if (wait == WaitFor::kNextCheck) return Jittered(timing.period, jitter);
  int64_t delay = timing.first_retry;
  // From 300: 300, 600, 1200, and the tenth failure reaches the cap. Stopping at the cap also
  // keeps a long run of failures from overflowing.
  for (int i = 1; i < failures && delay < kLongestWait; ++i) delay *= 2;
  if (delay > kLongestWait) delay = kLongestWait;
  delay = Jittered(delay, jitter);
  // Applied after the jitter, which could otherwise shorten the server's wait. The cap follows
  // once more, as jitter can lift 86400 to 95040.
  if (retry_after && *retry_after > delay) delay = *retry_after;
  return delay > kLongestWait ? kLongestWait : delay;
}

std::optional<int64_t> ParseRetryAfter(std::string_view value, int64_t now) {
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  int64_t seconds = 0;
  if (Digits(value, &seconds)) return seconds;
  // "Sun, 06 Nov 1994 08:49:37 GMT"
  if (value.size() != 29 || value[3] != ',' || value[4] != ' ' || value[7] != ' ' ||
      value[11] != ' ' || value[16] != ' ' || value.substr(25) != " GMT") {
    return std::nullopt;
  }
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const std::string_view month = value.substr(8, 3);
  int month_number = 0;
  for (int i = 0; i < 12; ++i) {
    if (month == std::string_view(kMonths + i * 3, 3)) month_number = i + 1;
  }
  if (month_number == 0) return std::nullopt;
  char iso[21];
  // Rebuilds the example as "1994-11-06T08:49:37Z", 20 characters and the NUL. ParseUtcTime then
  // checks digits and ranges; the weekday is not compared.
  std::snprintf(iso, sizeof(iso), "%.4s-%02d-%.2sT%.8sZ", value.data() + 12, month_number,
                value.data() + 5, value.data() + 17);
  int64_t when = 0;
  if (!ParseUtcTime(iso, &when)) return std::nullopt;
  return when > now ? when - now : 0;
}

AnswerKind ClassifyStatus(int status) {
  switch (status) {
    case 200:
      return AnswerKind::kBody;
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
      return AnswerKind::kRedirect;
    case 407:
      return AnswerKind::kProxyAuth;
    case 408:
    case 429:
      return AnswerKind::kRetryLater;
    default:
      return status >= 500 && status <= 599 ? AnswerKind::kRetryLater : AnswerKind::kFailed;
  }
}

}  // namespace quillet::update
