/*
 * Splits address text into scheme, host, port and path, and builds new addresses from those parts.
 * The redirect and mirror functions read their input through ParseAddress, so the same character,
 * host and port checks hold there, and a failed parse leaves *out untouched. Parsing grants no
 * permission: ResolveRedirect may yield plain HTTP, and AddressAllowed is a separate question.
 */
#include "update/address.h"

namespace quillet::update {

namespace {

constexpr size_t kMaxAddressLength = 2048;

// `start` must be in lower case, since only `text` is folded.
bool StartsWithNoCase(std::string_view text, std::string_view start) {
  if (text.size() < start.size()) return false;
  for (size_t i = 0; i < start.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != start[i]) return false;
  }
  return true;
}

bool HostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

bool ParseAddress(std::string_view text, Address* out) {
  if (text.empty() || text.size() > kMaxAddressLength) return false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f || byte >= 0x80 || c == '#' || c == '\\') return false;
  }
  Address address;
  std::string_view rest;
  if (StartsWithNoCase(text, "https://")) {
    address.https = true;
    address.port = 443;
    rest = text.substr(8);
  } else if (StartsWithNoCase(text, "http://")) {
    address.port = 80;
    rest = text.substr(7);
  } else {
    return false;
  }
  const size_t path_start = rest.find_first_of("/?");
  // With no '/' or '?', path_start is npos and the authority is all of `rest`. Cutting here first
  // lets '@' and ':' appear in a path or query.
  std::string_view authority = rest.substr(0, path_start);
  if (authority.find('@') != std::string_view::npos) return false;
  // A second colon falls into the port and fails the digit test, which also refuses a bracketed
  // IPv6 host.
  const size_t colon = authority.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    // Five digits reach at most 99999, so `value` cannot overflow before its range test.
    if (port.empty() || port.size() > 5) return false;
    uint32_t value = 0;
    for (const char c : port) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    address.port = static_cast<uint16_t>(value);
    authority = authority.substr(0, colon);
  }
  if (authority.empty() || authority.size() > 253) return false;
  for (char c : authority) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!HostCharacter(c)) return false;
    address.host.push_back(c);
  }
  if (path_start == std::string_view::npos) {
    address.path_and_query = "/";
  } else if (rest[path_start] == '?') {
    // A query straight after the host gets a root path: ?a=1 becomes /?a=1.
    address.path_and_query = "/" + std::string(rest.substr(path_start));
  } else {
    address.path_and_query = std::string(rest.substr(path_start));
  }
  *out = std::move(address);
  return true;
}

bool AddressAllowed(const Address& address, PlainHttp plain_http) {
  // The host is compared as text, so localhost is refused even where loopback is allowed.
  return address.https ||
         (plain_http == PlainHttp::kLoopbackAllowed && address.host == "127.0.0.1");
}

bool ParseAllowedAddress(std::string_view text, PlainHttp plain_http, Address* out) {
  Address address;
  if (!ParseAddress(text, &address) || !AddressAllowed(address, plain_http)) return false;
  *out = std::move(address);
  return true;
}

bool ResolveRedirect(const Address& from, std::string_view location, Address* out) {
  // A location starting with // names another host; ParseAddress refuses it for want of a scheme.
  if (!location.empty() && location[0] == '/' && (location.size() < 2 || location[1] != '/')) {
    const std::string scheme = from.https ? "https://" : "http://";
    return ParseAddress(
        scheme + from.host + ":" + std::to_string(from.port) + std::string(location), out);
  }
  return ParseAddress(location, out);
}

std::string MirroredInstallerUrl(std::string_view mirror_feed_url, std::string_view installer_url) {
  Address mirror, installer;
  if (!ParseAddress(mirror_feed_url, &mirror) || !ParseAddress(installer_url, &installer)) {
    return {};
  }
  // The query is cut before the search for the last '/', because it may hold slashes too. Feed
  // path /q/feed.txt?x=1 and installer path /v2/setup.exe give /q/setup.exe.
  const std::string path = installer.path_and_query.substr(0, installer.path_and_query.find('?'));
  const std::string name = path.substr(path.rfind('/') + 1);
  if (name.empty()) return {};
  const std::string folder = mirror.path_and_query.substr(0, mirror.path_and_query.find('?'));
  return std::string(mirror.https ? "https://" : "http://") + mirror.host + ":" +
         std::to_string(mirror.port) + folder.substr(0, folder.rfind('/') + 1) + name;
}

std::string AddressForLog(const Address& address) {
  return (address.https ? "https://" : "http://") + address.host;
}

}  // namespace quillet::update
