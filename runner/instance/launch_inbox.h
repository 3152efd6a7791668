// The running instance's side of later launches: what other instances handed
// over waits here, in order and within bounds, until the application says on
// "quillet.instance" that it listens, and goes to it from then on. An
// application that listens with ["listen"] gets ["launched", [argument, ...]]
// as it always did; one that listens with ["listen", "withWorkingDirectory"]
// gets ["launched", [argument, ...], working directory].
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "channels/channel_table.h"
#include "client/binary_messenger.h"
#include "runner/instance/launch_message.h"

namespace quillet {

inline constexpr char kWithWorkingDirectory[] = "withWorkingDirectory";
// What may wait for the application: launches, and their encoded bytes (with
// the working directory).
inline constexpr size_t kMaxWaitingLaunches = 32;
inline constexpr size_t kMaxWaitingLaunchBytes = 1024 * 1024;

// Says that a handed-over launch will not reach the application and why: one
// line on standard error and in the log.
void ReportDroppedLaunch(const std::string& reason);

class LaunchInbox {
 public:
  LaunchInbox() = default;
  // Launches still waiting are dropped, each with its line (ReportDroppedLaunch).
  ~LaunchInbox();
  LaunchInbox(const LaunchInbox&) = delete;
  LaunchInbox& operator=(const LaunchInbox&) = delete;

  // Serves "quillet.instance" on `messenger` (the engine's, which must
  // outlive the attachment): a listen request delivers what waits, in
  // order, and every later launch at once.
  void Attach(flutter::BinaryMessenger* messenger);

  // The window is going: the handler is removed, nothing is taken any more
  // and what still waits is dropped with a line each.
  void Close();

  // Takes one launch; false once closed. When more waits than the bounds
  // allow, the oldest is dropped with a line on standard error.
  bool Accept(const HandedLaunch& launch);

  size_t waiting() const { return waiting_.size(); }
  bool closed() const { return closed_; }

  // The channel launches go out on, and the one its table serves first.
  static constexpr char kLaunchChannel[] = "quillet.instance";
  // The inbox's channels: kLaunchChannel.
  static ChannelTable<LaunchInbox> Channels();

 private:
  enum class Listening { kNotYet, kArguments, kWithWorkingDirectory };

  static void ServeListen(LaunchInbox* inbox, const flutter::EncodableValue& request,
                          const OnceReply& reply);
  static const Channel<LaunchInbox> kChannels[];

  void Listen(Listening how);
  void Deliver(const HandedLaunch& launch) const;
  void DropWaiting(const char* reason);

  flutter::BinaryMessenger* messenger_ = nullptr;
  Listening listening_ = Listening::kNotYet;
  bool closed_ = false;
  // Oldest first, each with the size of its message.
  std::deque<std::pair<HandedLaunch, size_t>> waiting_;
  size_t waiting_bytes_ = 0;
};

}  // namespace quillet
