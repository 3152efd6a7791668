// The updater of an installed Quillet: on a thread of its own it fetches the
// channel's signed feed a while after start and then about once a day,
// refuses what the feed's checks refuse, downloads a newer release's
// installer into a folder of its own and reports on "quillet.update". A
// ready update installs only when Quillet ends and the application (or the
// product's default) agreed, through the install helper; never at the end
// of a Windows session, never with a restart unasked.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "channels/channel_table.h"
#include "client/binary_messenger.h"
#include "runner/update/update_settings.h"
#include "update/update_status.h"

namespace quillet {

// The install helper's file name, beside Quillet.exe.
inline constexpr wchar_t kInstallHelperName[] = L"QuilletUpdateHelper.exe";

class Updater {
 public:
  explicit Updater(const UpdaterSettings& settings);
  // Stops the thread (see Close).
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Reads what the last install left and starts the thread when the first
  // check is due, on a timer of `window`'s thread (the caller's); the thread
  // cleans old update folders and ends unless policy allows updates. Serves
  // "quillet.update" on `messenger` (which must outlive Close); `window` is
  // closed for ["restartNow"]. On the window's thread, as every member.
  void Attach(flutter::BinaryMessenger* messenger, HWND window);

  // The window is going: the channel goes, the thread stops (a transfer
  // under way is cancelled), and an agreed, ready update is handed to
  // LaunchAgreedUpdate.
  void Close();

  update::UpdateStatus Status() const { return board_.Get(); }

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

  const UpdaterSettings& settings_;
  update::StatusBoard board_;
  std::shared_ptr<Work> work_;
  std::thread thread_;
  bool thread_started_ = false;  // or never to start: Close has run
  flutter::BinaryMessenger* messenger_ = nullptr;
  HWND window_ = nullptr;
};

// The end-of-process step: when the window's Close handed over an agreed,
// ready update, starts the install helper (copied into the update's folder)
// and logs it. Called once on the orderly end after the message loop,
// before the log's last line; never on the end of a Windows session (it
// also declines while Windows reports the session shutting down).
void LaunchAgreedUpdate();

}  // namespace quillet
