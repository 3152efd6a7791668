// The later launches of the program that the host hands over on
// "quillet.instance": each ["launched", [argument, ...]] is kept, oldest first.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app_host.h"

namespace quillet_app {

class LaunchLog {
 public:
  using Arguments = std::vector<std::string>;

  // Listens from construction to destruction. `on_launch` runs on the
  // platform's thread for each launch, after it was kept.
  explicit LaunchLog(const QuilletAppHost& host,
                     std::function<void(const Arguments&)> on_launch = nullptr);
  ~LaunchLog();
  LaunchLog(const LaunchLog&) = delete;
  LaunchLog& operator=(const LaunchLog&) = delete;

  // The argument lists so far as one standard-codec list of lists.
  std::vector<uint8_t> Encoded() const;

  // Waits until at least `count` launches came, the engine stops or
  // `limit_ms` passed.
  void WaitFor(size_t count, unsigned limit_ms) const;

 private:
  static void OnMessage(const char* channel, const uint8_t* data, size_t size, void* self);

  const QuilletAppHost& host_;
  const std::function<void(const Arguments&)> on_launch_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<Arguments> launches_;
};

}  // namespace quillet_app
