#include "runner/flutter_window.h"

#include "runner/instance/launch_handover.h"
#include "runner/plugin_registration.h"
#include "runner/top_level_message_routing.h"
#include "system/crash_handler.h"

namespace quillet {

FlutterWindow::FlutterWindow(const flutter::AppProject& project, InstanceGuard& guard)
    : Win32Window(SystemTitleBar(), guard), project_(project) {}

FlutterWindow::~FlutterWindow() {
  // The base destructor can no longer reach this class's OnWindowDestroying.
  if (controller_) {
    launches_.Close();
    if (updater_ != nullptr) updater_->Detach();
  }
  controller_ = nullptr;
}

bool FlutterWindow::OnWindowCreated() {
  if (!Win32Window::OnWindowCreated()) return false;

  const RECT frame = ClientBounds();
  controller_ = std::make_unique<flutter::FlutterViewController>(
      frame.right - frame.left, frame.bottom - frame.top, project_);
  // A half-made controller stays until the window object goes.
  if (!controller_->engine() || !controller_->view()) return false;

  RegisterAppPlugins(controller_->engine());
  // A plugin's registration may have put a crash filter of its own in place.
  RestoreCrashFilter();
  launches_.Attach(controller_->engine()->messenger());
  if (updater_ != nullptr) updater_->Attach(controller_->engine()->messenger(), GetHandle());
  AttachContent(controller_->view()->GetNativeWindow());
  controller_->ForceRedraw();
  return true;
}

void FlutterWindow::OnWindowDestroying() {
  if (controller_) {
    // The window is going: later launches start an instance of their own.
    launches_.Close();
    // The updater's channel goes with the engine, and its thread is told to
    // stop; the entry hands its agreed update to the process's end.
    if (updater_ != nullptr) updater_->Detach();
    // reset() clears the pointer before it destroys the controller, so
    // messages that arrive while the engine stops find no controller.
    controller_.reset();
  }
  Win32Window::OnWindowDestroying();
}

LRESULT FlutterWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return RouteTopLevelMessage(controller_.get(), window, message, wparam, lparam,
                              [this](HWND w, UINT m, WPARAM wp, LPARAM lp) {
                                if (m == WM_COPYDATA) {
                                  return ReceiveHandOver(
                                      w, reinterpret_cast<const COPYDATASTRUCT*>(lp), &launches_);
                                }
                                return Win32Window::HandleMessage(w, m, wp, lp);
                              });
}

}  // namespace quillet
