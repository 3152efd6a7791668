// The portable part of the HTTP client: what the proxy script may see.
#include "system/http_client.h"

namespace quillet {

std::string ProxyScriptUrl(const HttpTarget& target) {
  return std::string(target.https ? "https://" : "http://") + target.host + ":" +
         std::to_string(target.port) + "/";
}

}  // namespace quillet
