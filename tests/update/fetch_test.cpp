// One GET of the updater over a scripted client: which redirects are
// followed, and how each end of a transfer reads.
#include "update/fetch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::update {
namespace {

// Stands in for the network: Get() hands Fetch a client that answers from the list and notes what
// it was asked, so a test can check the result and the requests behind it.
struct Scripted {
  // Inside the initialiser the name answers means the parameter, so the argument is moved into the
  // member of the same name.
  explicit Scripted(std::vector<HttpAnswer> answers) : answers(std::move(answers)) {}
  std::vector<HttpAnswer> answers;  // in the order the hops get them
  std::vector<std::string> asked;   // "https host:port/path" of each hop
  std::vector<uint32_t> deadlines;

  HttpGet Get() {
    // The client holds a pointer to this object, which therefore has to outlive the Fetch call and
    // stay where it is. The body receiver and piece size are ignored; no body bytes are delivered.
    return [this](const HttpTarget& target, const BodyReceiver&, BodyPieces, uint32_t deadline_ms) {
      asked.push_back(std::string(target.https ? "https " : "http ") + target.host + ":" +
                      std::to_string(target.port) + target.path_and_query);
      deadlines.push_back(deadline_ms);
      // The request is noted before this check, so a hop beyond the script still counts in asked,
      // and the hop count gives it away. It gets an HttpAnswer with nothing set instead of a read
      // past the end of answers.
      if (asked.size() > answers.size()) return HttpAnswer{};
      return answers[asked.size() - 1];
    };
  }
};

HttpAnswer Status(int status, std::string location = "") {
  HttpAnswer answer;
  // Marks that a server replied. The answers for a passed deadline or a system error are built
  // without this helper and leave the flag as it is by default.
  answer.answered = true;
  answer.status = status;
  answer.location = std::move(location);
  return answer;
}

// Each row runs one Fetch against its own script and checks how it ended, the last status, the
// reason for a refusal, the number of requests and the host reported.
TEST(FetchTest, RedirectsAreFollowedOnlyWhereTheyMayGo) {
  HttpAnswer cut = Status(200);
  cut.body_cut = true;
  HttpAnswer slow;
  slow.deadline_passed = true;
  HttpAnswer refused;
  refused.system_error = 12029;
  HttpAnswer busy = Status(503);
  busy.retry_after = "120";
  const std::vector<HttpAnswer> five_hops(5, Status(302, "/again"));
  // Five redirects and then a body make six requests, the longest chain that is still expected to
  // succeed.
  std::vector<HttpAnswer> five_then_body = five_hops;
  five_then_body.push_back(Status(200));
  // The sixth redirect is the one refused: six requests go out, and a seventh must not.
  std::vector<HttpAnswer> six_hops(6, Status(302, "/again"));

  const struct {
    const char* what;
    const char* url;
    PlainHttp plain_http;
    std::vector<HttpAnswer> answers;
    FetchEnd end;
    int status;
    Refusal refusal;
    size_t hops;
    const char* host;
  } cases[] = {
      {"a body",
       "https://updates.example/feed?t=1",
       PlainHttp::kRefused,
       {Status(200)},
       FetchEnd::kAnswered,
       200,
       Refusal::kNone,
       1,
       "https://updates.example"},
      {"to another HTTPS server",
       "https://updates.example/feed",
       PlainHttp::kRefused,
       {Status(302, "https://cdn.example:8443/f"), Status(200)},
       FetchEnd::kAnswered,
       200,
       Refusal::kNone,
       2,
       "https://cdn.example"},
      {"a path on the same server",
       "https://updates.example/feed",
       PlainHttp::kRefused,
       {Status(307, "/elsewhere"), Status(404)},
       FetchEnd::kAnswered,
       404,
       Refusal::kNone,
       2,
       "https://updates.example"},
      {"away from HTTPS",
       "https://updates.example/feed",
       PlainHttp::kRefused,
       {Status(301, "http://updates.example/feed")},
       FetchEnd::kRefused,
       0,
       Refusal::kInsecureRedirect,
       1,
       "https://updates.example"},
      {"a Location that is no address",
       "https://updates.example/feed",
       PlainHttp::kRefused,
       {Status(302, "ftp://x/")},
       FetchEnd::kRefused,
       0,
       Refusal::kInsecureRedirect,
       1,
       "https://updates.example"},
      {"five redirects", "https://updates.example/feed", PlainHttp::kRefused, five_then_body,
       FetchEnd::kAnswered, 200, Refusal::kNone, 6, "https://updates.example"},
      {"six redirects", "https://updates.example/feed", PlainHttp::kRefused, six_hops,
       FetchEnd::kRefused, 0, Refusal::kTooManyRedirects, 6, "https://updates.example"},
      {"plain HTTP to the loopback address in the product",
       "http://127.0.0.1:8080/feed",
       PlainHttp::kRefused,
       {Status(200)},
       FetchEnd::kRefused,
       0,
       Refusal::kInsecureAddress,
       0,
       ""},
      {"plain HTTP to the loopback address in the tests' link",
       "http://127.0.0.1:8080/feed",
       PlainHttp::kLoopbackAllowed,
       {Status(200)},
       FetchEnd::kAnswered,
       200,
       Refusal::kNone,
       1,
       "http://127.0.0.1"},
      {"plain HTTP elsewhere, even in the tests' link",
       "http://updates.example/feed",
       PlainHttp::kLoopbackAllowed,
       {Status(200)},
       FetchEnd::kRefused,
       0,
       Refusal::kInsecureAddress,
       0,
       ""},
      {"a body that broke off",
       "https://updates.example/feed",
       PlainHttp::kRefused,
       {cut},
       FetchEnd::kCut,
       200,
       Refusal::kNone,
       1,
       "https://updates.example"},
      {"the deadline",
       "https://updates.example/feed",
       PlainHttp::kRefused,
       {slow},
       FetchEnd::kTooSlow,
       0,
       Refusal::kNone,
       1,
       "https://updates.example"},
      {"no answer",
       "https://updates.example/feed",
       PlainHttp::kRefused,
       {refused},
       FetchEnd::kNoAnswer,
       0,
       Refusal::kNone,
       1,
       "https://updates.example"},
      {"a 303 and a 308 are followed too",
       "https://updates.example/feed",
       PlainHttp::kRefused,
       {Status(303, "/a"), Status(308, "/b"), Status(200)},
       FetchEnd::kAnswered,
       200,
       Refusal::kNone,
       3,
       "https://updates.example"},
      {"from the test server to itself",
       "http://127.0.0.1:8080/feed",
       PlainHttp::kLoopbackAllowed,
       {Status(302, "/moved"), Status(200)},
       FetchEnd::kAnswered,
       200,
       Refusal::kNone,
       2,
       "http://127.0.0.1"},
      {"from HTTPS to the test server, even in the tests' link",
       "https://updates.example/feed",
       PlainHttp::kLoopbackAllowed,
       {Status(302, "http://127.0.0.1:8080/feed")},
       FetchEnd::kRefused,
       0,
       Refusal::kInsecureRedirect,
       1,
       "https://updates.example"},
      {"a redirect to plain HTTP elsewhere from the test server",
       "http://127.0.0.1:8080/feed",
       PlainHttp::kLoopbackAllowed,
       {Status(302, "http://updates.example/feed")},
       FetchEnd::kRefused,
       0,
       Refusal::kInsecureRedirect,
       1,
       "http://127.0.0.1"},
      {"an error whose body broke off is still its status",
       "https://updates.example/feed",
       PlainHttp::kRefused,
       {[] {
         // A cut body turns a 200 into kCut, but here the status already settles the outcome, so
         // the 404 is expected to win over the missing bytes.
         HttpAnswer gone = Status(404);
         gone.body_cut = true;
         return gone;
       }()},
       FetchEnd::kAnswered,
       404,
       Refusal::kNone,
       1,
       "https://updates.example"},
      {"a busy server",
       "https://updates.example/feed",
       PlainHttp::kRefused,
       {busy},
       FetchEnd::kAnswered,
       503,
       Refusal::kNone,
       1,
       "https://updates.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new script for each row, since the position in answers comes from the number of requests
    // noted so far.
    Scripted server(c.answers);
    const FetchResult result =
        Fetch(server.Get(), c.url, c.plain_http, nullptr, BodyPieces::kAsTheyArrive, 4000);
    EXPECT_EQ(result.end, c.end);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.refusal, c.refusal);
    EXPECT_EQ(server.asked.size(), c.hops);
    EXPECT_EQ(result.host, c.host);
    // The caller's deadline is expected at each hop in full, with nothing taken off for the
    // redirects before it. Rows without a request have nothing to check here.
    for (const uint32_t deadline : server.deadlines) EXPECT_EQ(deadline, 4000u);
  }
}

// Looks at what the table leaves out: the exact addresses requested, the Retry-After text and the
// system's error code.
TEST(FetchTest, WhatTheLastHopSaidReachesTheCaller) {
  HttpAnswer busy = Status(429);
  busy.retry_after = "Sun, 06 Nov 1994 08:49:37 GMT";
  HttpAnswer gone;
  gone.system_error = 12007;
  // The redirect goes to another server and carries a query, so the checks below can tell the two
  // hosts apart and see where the query ends up.
  Scripted server({Status(302, "https://cdn.example/q.msi?sig=x"), busy});
  const FetchResult result = Fetch(server.Get(), "https://updates.example/q.msi",
                                   PlainHttp::kRefused, nullptr, BodyPieces::kLarge, 0);
  // The query has to reach the server that was redirected to, or the request would not be the one
  // its Location named.
  EXPECT_EQ(server.asked, (std::vector<std::string>{"https updates.example:443/q.msi",
                                                    "https cdn.example:443/q.msi?sig=x"}));
  // The date form comes back as it was sent; this layer does not turn it into a number of seconds.
  EXPECT_EQ(result.retry_after, "Sun, 06 Nov 1994 08:49:37 GMT");
  // host is the part of the address given back to the caller, so nothing of the query, such as
  // sig=x, may appear in it.
  EXPECT_EQ(result.host.find('?'), std::string::npos);
  Scripted silent({gone});
  // With no answer there is no status to tell the caller, so the error code set by the client has
  // to come through unchanged.
  EXPECT_EQ(Fetch(silent.Get(), "https://updates.example/q.msi", PlainHttp::kRefused, nullptr,
                  BodyPieces::kLarge, 0)
                .system_error,
            12007u);
}

}  // namespace
}  // namespace quillet::update
