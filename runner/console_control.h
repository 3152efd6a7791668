// What the console's events do to a Quillet started from a console. Ctrl+C
// and Ctrl+Break reach every program attached to it, and a terminal does not
// wait for a window program, so they are meant for whatever runs there later:
// Quillet ignores them. Closing the console asks the window to close, so that
// Quillet ends in order instead of on the spot.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace quillet {

// How long closing the console waits for the orderly end: Windows ends the
// process once the handler returns, or about five seconds after the close.
inline constexpr DWORD kConsoleCloseWaitMs = 4500;

// The requests of the console and the orderly end they wait for. Windows
// calls the handler on a thread of its own.
class ConsoleControl {
 public:
  using CloseRequest = std::function<void(HWND window)>;

  // `ask_to_close` posts the window its close (WM_CLOSE).
  explicit ConsoleControl(CloseRequest ask_to_close);

  // One console event. Ctrl+C and Ctrl+Break are taken and change nothing;
  // closing the console asks the window to close, then waits at most
  // `close_wait_ms` for the orderly end. TRUE when taken; other events are
  // left to the system.
  BOOL Handle(DWORD control_type, DWORD close_wait_ms = kConsoleCloseWaitMs);

  // The window to ask. A request made before it existed is sent now.
  void SetWindow(HWND window);

  // The orderly end has finished: nothing is asked any more, and a close of
  // the console that waits for it returns.
  void NotifyFinished();

 private:
  void AskLocked();

  const CloseRequest ask_to_close_;
  std::mutex mutex_;
  std::condition_variable finished_changed_;
  HWND window_ = nullptr;
  bool requested_ = false;
  bool finished_ = false;
};

// The process's own, asking with PostMessageW.
ConsoleControl& ProcessConsoleControl();

// The handler given to SetConsoleCtrlHandler: ProcessConsoleControl's.
BOOL WINAPI HandleConsoleControl(DWORD control_type);

// ProcessConsoleControl().NotifyFinished(), for the orderly end.
void NotifyOrderlyEndFinished();

}  // namespace quillet
