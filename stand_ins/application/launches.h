// The later launches of the program that the host hands over on
// "quillet.instance": each ["launched", [argument, ...], working directory]
// is kept, oldest first. The host keeps them until the application asks with
// ["listen", "withWorkingDirectory"].
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "stand_ins/application/app_channel.h"
#include "stand_ins/embedding/app_host.h"

namespace quillet_app {

class LaunchLog {
 public:
  using Arguments = std::vector<std::string>;

  // Takes launches from construction to destruction, and asks the host for
  // them at once unless `listen_now` is false (then Listen does, later).
  // `on_launch` runs on the platform's thread for each launch, after it was
  // kept.
  explicit LaunchLog(const QuilletAppHost& host,
                     std::function<void(const Arguments&)> on_launch = nullptr,
                     bool listen_now = true);
  ~LaunchLog();
  LaunchLog(const LaunchLog&) = delete;
  LaunchLog& operator=(const LaunchLog&) = delete;

  // Asks the host for the launches, those it kept first: ["listen"] on
  // "quillet.instance". The host's reply.
  Reply Listen() const;

  // The argument lists so far as one standard-codec list of lists.
  std::vector<uint8_t> Encoded() const;
  // Their working directories so far as one standard-codec list of texts.
  std::vector<uint8_t> EncodedFolders() const;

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
  std::vector<std::string> folders_;
};

}  // namespace quillet_app
