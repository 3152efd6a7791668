#include "runner/win32_window.h"

#include <utility>

#include "flutter_windows.h"
#include "runner/instance/host_window_class.h"
#include "runner/instance/instance.h"
#include "runner/resources/resource.h"
#include "system/window_class.h"

namespace quillet {

namespace {

constexpr double kLogicalDpi = 96.0;

// Win32Window objects in existence; the class goes with the last of them.
// Used on the window thread only.
int live_window_count = 0;

// Logical to physical pixels, truncated toward zero.
int Scale(int source, double scale_factor) { return static_cast<int>(source * scale_factor); }

// Lets the non-client area follow the DPI where user32 offers it.
void EnableNonClientScaling(HWND window) {
  using EnableNonClientDpiScalingFunction = BOOL(WINAPI*)(HWND);
  const UniqueModule user32(::LoadLibraryA("User32.dll"));
  if (!user32) return;
  auto enable = reinterpret_cast<EnableNonClientDpiScalingFunction>(
      reinterpret_cast<void*>(::GetProcAddress(user32.get(), "EnableNonClientDpiScaling")));
  if (enable) enable(window);
}

}  // namespace

// Registers the window class on first need and unregisters it with the last
// window object, so that a later Create registers it again.
class WindowClassRegistration {
 public:
  static WindowClassRegistration& GetInstance() {
    // Trivially destructible, so it stays usable during static destruction.
    static WindowClassRegistration instance;
    return instance;
  }

  const wchar_t* GetWindowClass() { return window_class_.Register(); }

  void UnregisterWindowClass() { window_class_.Unregister(); }

 private:
  static WNDCLASSW Description() {
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    WNDCLASSW description{};
    description.style = CS_HREDRAW | CS_VREDRAW;
    description.lpfnWndProc = Win32Window::WindowProc;
    description.hInstance = module;
    description.hIcon = ::LoadIconW(module, MAKEINTRESOURCEW(IDI_APP_ICON));
    description.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    description.lpszClassName = kHostWindowClassName;
    return description;
  }

  WindowClass window_class_{Description()};
};

Win32Window::Win32Window(TitleBarSystem title_bar, InstanceGuard& guard)
    : title_bar_(title_bar), guard_(guard) {
  ++live_window_count;
}

Win32Window::~Win32Window() {
  // Counted out first, so that Destroy unregisters the class if this was the
  // last window object.
  --live_window_count;
  Destroy();
}

bool Win32Window::Create(const std::wstring& title, const Point& origin, const Size& size) {
  if (!AdmitInstanceWindow(guard_)) return false;

  Destroy();
  const wchar_t* window_class = WindowClassRegistration::GetInstance().GetWindowClass();
  if (window_class == nullptr) return false;

  const HMONITOR monitor = ::MonitorFromPoint(POINT{origin.x, origin.y}, MONITOR_DEFAULTTONEAREST);
  const double scale_factor = FlutterDesktopGetDpiForMonitor(monitor) / kLogicalDpi;

  // No WS_VISIBLE: the application shows the window when it is ready.
  const HWND window = ::CreateWindowExW(
      0, window_class, title.c_str(), WS_OVERLAPPEDWINDOW, Scale(origin.x, scale_factor),
      Scale(origin.y, scale_factor), Scale(size.width, scale_factor),
      Scale(size.height, scale_factor), nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
  if (window == nullptr) return false;

  ApplyTitleBarTheme(window, title_bar_);
  return OnWindowCreated();
}

void Win32Window::Destroy() {
  OnWindowDestroying();
  // DestroyWindow sends WM_DESTROY, so its handling runs inside this reset.
  native_window_.reset();
  if (live_window_count == 0) WindowClassRegistration::GetInstance().UnregisterWindowClass();
}

void Win32Window::AttachContent(HWND content) {
  content_window_ = content;
  ::SetParent(content, native_window_.get());
  const RECT frame = ClientBounds();
  ::MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
               TRUE);
  ::SetFocus(content);
}

void Win32Window::SetQuitWhenDestroyed(bool quit_when_destroyed) {
  quit_when_destroyed_ = quit_when_destroyed;
}

void Win32Window::SetSessionEndHandler(std::function<void(LPARAM reason)> handler) {
  session_end_handler_ = std::move(handler);
}

RECT Win32Window::ClientBounds() {
  RECT frame{};
  ::GetClientRect(native_window_.get(), &frame);
  return frame;
}

bool Win32Window::OnWindowCreated() { return true; }

void Win32Window::OnWindowDestroying() {}

LRESULT CALLBACK Win32Window::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create_struct = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* self = static_cast<Win32Window*>(create_struct->lpCreateParams);
    // The result is not needed: a fresh window's slot held 0 before.
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    EnableNonClientScaling(window);
    self->native_window_.reset(window);
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  // Null for the few messages that come before WM_NCCREATE.
  if (auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) {
    return self->HandleMessage(window, message, wparam, lparam);
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      // The window is going by itself; only the handle is given up here.
      native_window_.release();
      OnWindowDestroying();
      if (live_window_count == 0) WindowClassRegistration::GetInstance().UnregisterWindowClass();
      if (quit_when_destroyed_) ::PostQuitMessage(0);
      return 0;

    case WM_QUERYENDSESSION:
      // Nothing to save and nothing to ask: Quillet agrees at once.
      return TRUE;

    case WM_ENDSESSION:
      // FALSE: the end was called off, and Quillet carries on.
      if (wparam) {
        // Log-off, shut-down or Restart Manager's ENDSESSION_CLOSEAPP alike:
        // the window goes as on a close, here, before the message returns.
        Destroy();
        if (session_end_handler_) session_end_handler_(lparam);
      }
      return 0;

    case WM_SIZE: {
      const RECT frame = ClientBounds();
      if (content_window_) {
        ::MoveWindow(content_window_, frame.left, frame.top, frame.right - frame.left,
                     frame.bottom - frame.top, TRUE);
      }
      return 0;
    }

    case WM_ACTIVATE:
      // Deactivation too: the content keeps the focus for the next activation.
      if (content_window_) ::SetFocus(content_window_);
      return 0;

    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }

    case WM_DWMCOLORIZATIONCOLORCHANGED:
      ApplyTitleBarTheme(window, title_bar_);
      return 0;

    case WM_SETTINGCHANGE:
      // A switch between light and dark mode comes only as this, naming the
      // immersive colour set, and so does a high-contrast theme turned on or
      // off; the system still gets every such message.
      if (IsTitleBarThemeChange(wparam, lparam)) ApplyTitleBarTheme(window, title_bar_);
      break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace quillet
