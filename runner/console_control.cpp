#include "runner/console_control.h"

#include <chrono>
#include <utility>

#include "system/log_file.h"

namespace quillet {

ConsoleControl::ConsoleControl(CloseRequest ask_to_close)
    : ask_to_close_(std::move(ask_to_close)) {}

BOOL ConsoleControl::Handle(DWORD control_type, DWORD close_wait_ms) {
  switch (control_type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // Taken, so that the system's default does not end the process.
      return TRUE;
    case CTRL_CLOSE_EVENT: {
      // Windows ends the process as soon as this returns: it returns once the
      // orderly end is over, or when the system would not wait any longer.
      std::unique_lock<std::mutex> lock(mutex_);
      requested_ = true;
      AskLocked();
      finished_changed_.wait_for(lock, std::chrono::milliseconds(close_wait_ms),
                                 [this] { return finished_; });
      return TRUE;
    }
    default:
      // Log-off and shut-down reach the window as WM_ENDSESSION.
      return FALSE;
  }
}

void ConsoleControl::SetWindow(HWND window) {
  std::lock_guard<std::mutex> lock(mutex_);
  window_ = window;
  if (requested_) AskLocked();
}

void ConsoleControl::NotifyFinished() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    window_ = nullptr;
  }
  finished_changed_.notify_all();
}

void ConsoleControl::AskLocked() {
  if (window_ == nullptr || finished_) return;
  ask_to_close_(window_);
}

ConsoleControl& ProcessConsoleControl() {
  // Never destroyed: Windows may call the handler while the process ends.
  static ConsoleControl& control =
      *new ConsoleControl([](HWND window) { ::PostMessageW(window, WM_CLOSE, 0, 0); });
  return control;
}

BOOL WINAPI HandleConsoleControl(DWORD control_type) {
  if (control_type == CTRL_C_EVENT || control_type == CTRL_BREAK_EVENT) {
    HostLogF(LogLevel::kInfo, "host", "The console's %s is not for Quillet: it carries on.",
             control_type == CTRL_C_EVENT ? "Ctrl+C" : "Ctrl+Break");
  } else if (control_type == CTRL_CLOSE_EVENT) {
    HostLog(LogLevel::kInfo, "host", "The console closes: Quillet ends in order.");
  }
  return ProcessConsoleControl().Handle(control_type);
}

void NotifyOrderlyEndFinished() { ProcessConsoleControl().NotifyFinished(); }

}  // namespace quillet
