// The addresses the updater fetches from: which it accepts (HTTPS; plain
// HTTP to the loopback address 127.0.0.1 only in the tests' link), their
// parts for the system's HTTP client, and the short form a log line may
// carry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillet::update {

struct Address {
  bool https = false;
  std::string host;            // lower case, as the address gives it
  uint16_t port = 0;           // 443 or 80 when the address names none
  std::string path_and_query;  // from the first '/' on; "/" when absent
};

// Splits an absolute http:// or https:// address. False for anything else:
// another scheme, user information, an empty or malformed host or port, a
// blank or control character anywhere, or a fragment.
bool ParseAddress(std::string_view text, Address* out);

// Whether plain HTTP to 127.0.0.1 is fetched too: refused in the product,
// allowed in the tests' link, whose servers listen on the loopback address.
enum class PlainHttp { kRefused, kLoopbackAllowed };

// Whether the updater may fetch from `address`: HTTPS, or plain HTTP to
// 127.0.0.1 where `plain_http` allows it.
bool AddressAllowed(const Address& address, PlainHttp plain_http);

// Parsed and allowed.
bool ParseAllowedAddress(std::string_view text, PlainHttp plain_http, Address* out);

// A redirect's Location resolved against the address it answered: an
// absolute address, or a path on the same scheme, host and port. False when
// it is neither.
bool ResolveRedirect(const Address& from, std::string_view location, Address* out);

// Where the installer named by `installer_url` lies on an administrator's
// mirror whose feed is `mirror_feed_url`: the file of the same name in the
// feed's folder there (the signed hash still decides what is accepted).
// Empty when either address cannot be parsed or the name is empty.
std::string MirroredInstallerUrl(std::string_view mirror_feed_url, std::string_view installer_url);

// What a log line may say of an address: the scheme and host, never the
// path or query (which may carry a token).
std::string AddressForLog(const Address& address);

}  // namespace quillet::update
