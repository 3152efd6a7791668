// The updater of an installed Quillet: on a thread of its own it carries out
// what the decision core (update/update_core.h) asks (fetch the channel's
// signed feed a while after start and then about once a day, download a
// newer release's installer into a folder of its own) and reports on
// "quillet.update". A ready update installs only when Quillet ends and the
// application (or the product's default) agreed, through the install helper;
// never at the end of a Windows session, never with a restart unasked.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <thread>

#include "channels/channel_table.h"
#include "client/binary_messenger.h"
#include "runner/update/agreed_update.h"
#include "runner/update/update_settings.h"

namespace quillet {

class Updater {
 public:
  explicit Updater(const UpdaterSettings& settings);
  // Lets the thread go (see Close).
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Reads what the last install left and starts the thread when the first
  // check is due, on a timer of `window`'s thread (the caller's); the thread
  // cleans old update folders, and none starts unless policy allows updates.
  // Serves "quillet.update" on `messenger` (which must outlive Detach);
  // `window` is closed for ["restartNow"]. On the window's thread, as every
  // member.
  void Attach(flutter::BinaryMessenger* messenger, HWND window);

  // The window is going: the channel goes, and the thread is told to stop
  // (a transfer or a proxy's discovery under way is cancelled). Returns at
  // once.
  void Detach();

  // After the message loop: detaches, then waits a little for the thread
  // when `wait_for_thread` (never at a Windows session's end, where the
  // updater lets go at once), and hands over the agreed, ready update.
  std::optional<AgreedUpdate> Close(bool wait_for_thread);

  // The updater's channel: "quillet.update".
  static ChannelTable<Updater> Channels();

 private:
  struct Work;
  static void ServeUpdate(Updater* updater, const flutter::EncodableValue& request,
                          const OnceReply& reply);
  static const Channel<Updater> kChannels[];

  static void CALLBACK OnFirstCheckDue(HWND window, UINT message, UINT_PTR id, DWORD time);
  void StartThread();
  void RequestCheck();
  bool RequestRestart();

  std::shared_ptr<Work> work_;
  std::thread thread_;
  bool thread_started_ = false;  // or never to start: updates are off, or Detach has run
  flutter::BinaryMessenger* messenger_ = nullptr;
  HWND window_ = nullptr;
};

}  // namespace quillet
