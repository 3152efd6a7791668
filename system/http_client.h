// One plain HTTP GET at a time through the system's client (WinHTTP), with
// the system's proxy settings: the automatic proxy where Windows has one, the
// configured proxy otherwise. Redirects are not followed here: the caller
// checks each one's address first. Sends nothing but the request line, the
// host and the user agent: no cookie, no identifier. TLS 1.2 or 1.3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quillet {

struct HttpTarget {
  bool https = false;
  std::string host;
  uint16_t port = 0;
  std::string path_and_query;
};

struct HttpAnswer {
  // False when no answer came (no connection, a timeout, a TLS failure, a
  // cancel, the deadline): `system_error` says why.
  bool answered = false;
  // Unanswered because the whole request's deadline passed: the transfer
  // ended then, before or in the body.
  bool deadline_passed = false;
  uint32_t system_error = 0;
  int status = 0;
  std::string location;     // of a redirect
  std::string retry_after;  // as the server wrote it
  // The body ended before the server's whole answer (the receiver stopped
  // it, or the connection broke).
  bool body_cut = false;
};

// The address the automatic proxy script is given for `target`:
// scheme://host:port/ alone. The path and query may carry a token, and the
// script comes from the network.
std::string ProxyScriptUrl(const HttpTarget& target);

// Takes the next piece of a 200 answer's body; false stops the transfer.
using BodyReceiver = std::function<bool(const uint8_t* bytes, size_t size)>;

// How a body is read. As it arrives: each piece as soon as any of it has
// come (64 KiB at most), so that the receiver can stop a body that drips.
// In large pieces: each read waits until its 1 MiB is filled or the body
// ends, far fewer calls for a large file (a tenth of the time under Wine's
// client); Cancel still ends it.
enum class BodyPieces { kAsTheyArrive, kLarge };

class HttpClient {
 public:
  // `user_agent` names the product and its version. `timeout_ms` bounds each
  // step: resolving, connecting, sending, and each wait for bytes.
  HttpClient(std::string user_agent, uint32_t timeout_ms);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // GETs `target`; the body of a 200 goes to `receive` piece by piece, so
  // memory stays flat whatever its size. `deadline_ms` bounds the whole
  // request, proxy discovery and body included (0: no bound but the steps'):
  // a server that drips the body just inside each step's timeout is cut off
  // when it passes.
  HttpAnswer Get(const HttpTarget& target, const BodyReceiver& receive,
                 BodyPieces pieces = BodyPieces::kAsTheyArrive, uint32_t deadline_ms = 0);

  // From another thread: a Get under way ends at once, unanswered, whether it
  // waits on proxy discovery or on the server; later ones too.
  void Cancel();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quillet
