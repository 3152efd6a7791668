/*
 * Turns the host's callback-based send into a blocking call: Request waits on a condition variable
 * that OnReply signals, and both hold a reference to the shared state, so a late reply still has
 * somewhere to write.
 */
#include "stand_ins/application/app_channel.h"

#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace quillet_app {
namespace {

// Shared with the reply callback, which may run after a time-out.
struct PendingReply {
  std::mutex mutex;
  std::condition_variable arrived_signal;
  bool arrived = false;
  std::vector<uint8_t> bytes;
};

void OnReply(const uint8_t* data, size_t size, void* user_data) {
  // Declared before the lock, so the mutex is released before this reference, perhaps the last,
  // frees it.
  std::unique_ptr<std::shared_ptr<PendingReply>> holder(
      static_cast<std::shared_ptr<PendingReply>*>(user_data));
  PendingReply& pending = **holder;
  std::lock_guard<std::mutex> lock(pending.mutex);
  pending.arrived = true;
  if (data && size) pending.bytes.assign(data, data + size);
  pending.arrived_signal.notify_all();
}

}  // namespace

Reply Request(const QuilletAppHost& host, const std::string& channel,
              const std::vector<uint8_t>& bytes, unsigned timeout_ms) {
  auto pending = std::make_shared<PendingReply>();
  // The callback owns one reference; it runs exactly once, also at shutdown.
  auto* callback_ref = new std::shared_ptr<PendingReply>(pending);
  // Sent before the mutex is taken, so OnReply can run even inside this call; the predicate below
  // then ends the wait at once.
  host.send(&host, channel.c_str(), bytes.data(), bytes.size(), OnReply, callback_ref);
  std::unique_lock<std::mutex> lock(pending->mutex);
  pending->arrived_signal.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                   [&] { return pending->arrived; });
  Reply reply;
  // A reply found once the stop event is set counts as not arrived, though its bytes are still
  // copied.
  reply.arrived = pending->arrived && !Stopping(host);
  reply.bytes = pending->bytes;
  return reply;
}

bool Pause(const QuilletAppHost& host, unsigned ms) {
  // A failed wait also yields false, as if stopped.
  return WaitForSingleObject(static_cast<HANDLE>(host.stop_event), ms) == WAIT_TIMEOUT;
}

bool Stopping(const QuilletAppHost& host) {
  return WaitForSingleObject(static_cast<HANDLE>(host.stop_event), 0) == WAIT_OBJECT_0;
}

}  // namespace quillet_app
