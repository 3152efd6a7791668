// The engine's windows on the platform thread: a message-only window through
// which the application's messages reach the handlers, and the view.
#include <memory>

#include "stand_ins/embedding/engine/engine_state.h"
#include "system/window_class.h"

namespace quillet_engine {
namespace {

constexpr wchar_t kDispatchClass[] = L"QUILLET_ENGINE_DISPATCH";
constexpr wchar_t kViewClass[] = L"QUILLET_ENGINE_VIEW";
constexpr UINT kDeliverMessage = WM_APP + 1;
constexpr UINT kInvalidateView = WM_APP + 2;

// Travels through the window's queue as a raw pointer in `lparam`. It owns copies of the channel
// and bytes, but only points to the response handle.
struct PlatformMessage {
  std::string channel;
  std::vector<uint8_t> bytes;
  _FlutterPlatformMessageResponseHandle* handle;
};

// Looks the module up by this function's own address, so it is the one holding the window
// procedures even when that is a DLL and not the executable. The reference count stays unchanged,
// so nobody has to free the handle.
HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

// Copies the handler under the messenger's lock and calls it after releasing the lock, so a slow
// handler does not hold up other threads that need the messenger.
void Deliver(FlutterDesktopEngine* engine, std::unique_ptr<PlatformMessage> message) {
  FlutterDesktopEngine::Handler handler{nullptr, nullptr};
  {
    std::lock_guard<std::recursive_mutex> lock(engine->messenger->mutex);
    if (engine->messenger->engine == nullptr) return;  // shutdown answered it
    auto it = engine->handlers.find(message->channel);
    if (it != engine->handlers.end()) handler = it->second;
  }
  if (handler.callback == nullptr) {
    // Nobody listens on this channel: an empty reply, as for any unhandled message.
    FlutterDesktopMessengerSendResponse(engine->messenger, message->handle, nullptr, 0);
    return;
  }
  // These pointers borrow from `message`, which is freed when Deliver returns, so a handler must
  // copy any text or bytes it wants to keep.
  FlutterDesktopMessage desktop_message{sizeof(FlutterDesktopMessage), message->channel.c_str(),
                                        message->bytes.data(), message->bytes.size(),
                                        message->handle};
  handler.callback(engine->messenger, &desktop_message, handler.user_data);
}

LRESULT CALLBACK DispatchProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kDeliverMessage) {
    auto* engine = reinterpret_cast<FlutterDesktopEngine*>(wparam);
    // Takes back the ownership that PostToPlatform gave up, so the payload is freed on every path
    // through Deliver.
    Deliver(engine, std::unique_ptr<PlatformMessage>(reinterpret_cast<PlatformMessage*>(lparam)));
    return 0;
  }
  if (message == kInvalidateView) {
    auto* engine = reinterpret_cast<FlutterDesktopEngine*>(wparam);
    if (engine->view.hwnd) InvalidateRect(engine->view.hwnd, nullptr, TRUE);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void PaintView(HWND hwnd, FlutterDesktopEngine* engine) {
  PAINTSTRUCT paint;
  // BeginPaint also validates the update region. Without it Windows would keep sending WM_PAINT,
  // so it runs even when there is no engine or text.
  HDC dc = BeginPaint(hwnd, &paint);
  RECT client;
  GetClientRect(hwnd, &client);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  std::wstring text;
  if (engine) {
    // Only the copy is made under the lock, so a thread changing the text never waits for the
    // drawing.
    std::lock_guard<std::mutex> lock(engine->view_text_mutex);
    text = engine->view_text;
  }
  if (!text.empty()) {
    RECT area = client;
    // Leaves a 16-pixel margin: an 800 by 600 client area gives text from (16, 16) to (784, 584).
    InflateRect(&area, -16, -16);
    SetBkMode(dc, TRANSPARENT);
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
              DT_LEFT | DT_TOP | DT_NOPREFIX);
  }
  EndPaint(hwnd, &paint);
}

LRESULT CALLBACK ViewProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      // Stores the engine that CreateEngineWindows passed as the creation parameter. It then
      // breaks to DefWindowProcW, because WM_NCCREATE must return TRUE for the creation to go on.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_PAINT:
      PaintView(hwnd,
                reinterpret_cast<FlutterDesktopEngine*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
      return 0;
    case WM_ERASEBKGND:
      // Claims the erasing as done, since PaintView fills the whole client area itself; erasing
      // first would only add flicker.
      return 1;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

WNDCLASSW Describe(const wchar_t* name, WNDPROC proc, HCURSOR cursor) {
  WNDCLASSW description{};
  description.lpfnWndProc = proc;
  description.hInstance = ThisModule();
  description.hCursor = cursor;
  description.lpszClassName = name;
  return description;
}

}  // namespace

// Call it on the thread that pumps messages, as a window's messages go to its creating thread.
// After a false result the dispatch window may already exist; DestroyEngineWindows accepts either
// handle being null.
bool CreateEngineWindows(FlutterDesktopEngine* engine, int width, int height) {
  // Registered on first use; they stay while the DLL is loaded.
  static quillet::WindowClass dispatch_class(Describe(kDispatchClass, DispatchProc, nullptr));
  static quillet::WindowClass view_class(
      Describe(kViewClass, ViewProc, LoadCursorW(nullptr, IDC_ARROW)));
  const wchar_t* dispatch_name = dispatch_class.Register();
  const wchar_t* view_name = view_class.Register();
  if (dispatch_name == nullptr || view_name == nullptr) return false;
  engine->dispatch_window = CreateWindowExW(0, dispatch_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                            nullptr, ThisModule(), nullptr);
  if (engine->dispatch_window == nullptr) return false;
  // Parked under the message-only window until the host adopts it as content.
  engine->view.hwnd =
      CreateWindowExW(0, view_name, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, width,
                      height, engine->dispatch_window, nullptr, ThisModule(), engine);
  return engine->view.hwnd != nullptr;
}

// Must run on the creating thread, as DestroyWindow requires. The view goes first: while still
// parked under the dispatch window it would be destroyed along with it, leaving a stale handle
// here.
void DestroyEngineWindows(FlutterDesktopEngine* engine) {
  if (engine->view.hwnd) {
    DestroyWindow(engine->view.hwnd);
    engine->view.hwnd = nullptr;
  }
  if (engine->dispatch_window) {
    // Messages still queued for the window own their payload.
    MSG message;
    // The filter takes kDeliverMessage alone, because only there is `lParam` a payload to delete.
    // This frees the payload without answering its response handle.
    while (PeekMessageW(&message, engine->dispatch_window, kDeliverMessage, kDeliverMessage,
                        PM_REMOVE)) {
      std::unique_ptr<PlatformMessage> dropped(reinterpret_cast<PlatformMessage*>(message.lParam));
    }
    DestroyWindow(engine->dispatch_window);
    engine->dispatch_window = nullptr;
  }
}

void PostToPlatform(FlutterDesktopEngine* engine, std::string channel, std::vector<uint8_t> bytes,
                    _FlutterPlatformMessageResponseHandle* handle) {
  auto message = std::make_unique<PlatformMessage>(
      PlatformMessage{std::move(channel), std::move(bytes), handle});
  // Ownership is given up only after the post succeeds; on failure the unique_ptr still frees the
  // payload and the request gets an empty reply. The platform thread may have deleted the payload
  // before `release` runs, which is harmless because `release` does not touch the object.
  if (PostMessageW(engine->dispatch_window, kDeliverMessage, reinterpret_cast<WPARAM>(engine),
                   reinterpret_cast<LPARAM>(message.get()))) {
    message.release();  // the dispatch window owns it now
    return;
  }
  FlutterDesktopMessengerSendResponse(engine->messenger, handle, nullptr, 0);
}

void InvalidateView(FlutterDesktopEngine* engine) {
  // With a null window PostMessageW would post to the calling thread's own queue instead. Posting
  // leaves the reading of `view.hwnd` to the platform thread.
  if (engine->dispatch_window) {
    PostMessageW(engine->dispatch_window, kInvalidateView, reinterpret_cast<WPARAM>(engine), 0);
  }
}

}  // namespace quillet_engine
