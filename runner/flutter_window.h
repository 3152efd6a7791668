// FlutterWindow: the top-level window filled with the Flutter view. It starts
// the engine on the application's project, registers the plugins, and offers
// every message to the engine before handling it itself.
#pragma once

#include <windows.h>

#include <memory>

#include "client/app_project.h"
#include "client/flutter_view_controller.h"
#include "runner/instance/launch_inbox.h"
#include "runner/update/updater.h"
#include "runner/win32_window.h"

namespace quillet {

class FlutterWindow : public Win32Window {
 public:
  // Keeps its own copy of `project`.
  // Create asks `guard` to admit the window (tests bring their own).
  explicit FlutterWindow(const flutter::AppProject& project,
                         InstanceGuard& guard = ApplicationInstanceGuard());
  ~FlutterWindow() override;

  // The updater whose channel the application gets; set before Create and
  // outliving the window. Without one there is no "quillet.update".
  void SetUpdater(Updater* updater) { updater_ = updater; }

 protected:
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
  bool OnWindowCreated() override;
  void OnWindowDestroying() override;

 private:
  flutter::AppProject project_;
  // Later launches handed over by other instances, for the application.
  LaunchInbox launches_;
  Updater* updater_ = nullptr;
  // The engine and its view; null until the window exists and once it went.
  std::unique_ptr<flutter::FlutterViewController> controller_;
};

}  // namespace quillet
