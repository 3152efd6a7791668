// Win32Window: the application's top-level window. It is admitted by the
// instance wing as the process's one window, opens scaled to its monitor's
// DPI, follows the user's title-bar theme and keeps one content child window
// filling its client area and holding the focus.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "runner/instance/single_instance_guard.h"
#include "runner/title_bar_theme.h"
#include "system/unique_handle.h"

namespace quillet {

class Win32Window {
 public:
  struct Point {
    int x;
    int y;
  };
  struct Size {
    int width;
    int height;
  };

  // The title bar follows the theme through `title_bar`'s calls; Create asks
  // `guard` (which outlives the window) to admit the window.
  explicit Win32Window(TitleBarSystem title_bar = SystemTitleBar(),
                       InstanceGuard& guard = ApplicationInstanceGuard());
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Asks the instance wing for the single-instance guard (a second Create in
  // the process is refused), then creates the hidden native window with
  // `origin` and `size` in logical pixels (96 DPI). True only if the guard
  // was granted, the window exists and OnWindowCreated succeeded.
  bool Create(const std::wstring& title, const Point& origin, const Size& size);

  // Runs OnWindowDestroying, destroys the native window if there is one and
  // unregisters the window class when no window object is left.
  void Destroy();

  // Hosts `content` as the child filling the client area, with the focus.
  void AttachContent(HWND content);

  // Whether destroying the window ends the thread's message loop.
  void SetQuitWhenDestroyed(bool quit_when_destroyed);

  // The client rectangle of the native window.
  RECT ClientBounds();

  // The native window; null before Create and once it was destroyed.
  HWND GetHandle() const { return native_window_.get(); }

  // Runs when Windows ends the session (log-off, shut-down, or Restart
  // Manager closing the program for an update), once the window went the way
  // a close takes. The process may be ended as soon as the message is
  // answered, so what must happen happens in `handler`, which gets the
  // message's lParam (ENDSESSION_CLOSEAPP, ENDSESSION_LOGOFF, ...).
  void SetSessionEndHandler(std::function<void(LPARAM reason)> handler);

 protected:
  // Handles one message of the native window; its switch in the .cpp names
  // the messages it answers.
  virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // Runs at the end of Create once the native window exists.
  virtual bool OnWindowCreated();
  // Runs at the start of every destruction path, possibly more than once.
  virtual void OnWindowDestroying();

 private:
  friend class WindowClassRegistration;

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  const TitleBarSystem title_bar_;
  InstanceGuard& guard_;
  bool quit_when_destroyed_ = false;
  std::function<void(LPARAM reason)> session_end_handler_;
  // Released, not destroyed, at WM_DESTROY: the window is already going.
  UniqueWindow native_window_;
  // Not owned: the content's creator destroys it.
  HWND content_window_ = nullptr;
};

}  // namespace quillet
