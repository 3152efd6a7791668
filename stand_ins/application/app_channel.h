// Blocking request/reply over the engine's application interface, for the
// stand-in application's own thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stand_ins/embedding/app_host.h"

namespace quillet_app {

struct Reply {
  bool arrived = false;        // false: no reply within the time limit
  std::vector<uint8_t> bytes;  // empty: a zero-length reply
};

// Sends `bytes` on `channel` and waits up to `timeout_ms` for the reply, or
// until the engine stops.
Reply Request(const QuilletAppHost& host, const std::string& channel,
              const std::vector<uint8_t>& bytes, unsigned timeout_ms);

// Waits `ms` milliseconds; false when the engine stopped meanwhile.
bool Pause(const QuilletAppHost& host, unsigned ms);

bool Stopping(const QuilletAppHost& host);

}  // namespace quillet_app
