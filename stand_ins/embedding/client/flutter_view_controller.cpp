/*
 * Builds an engine, gives it to a new view controller and wraps the resulting view. After a
 * failure all three members are null, so the remaining methods test controller_ before they use
 * it.
 */
#include "client/flutter_view_controller.h"

#include <iostream>

namespace flutter {

FlutterViewController::FlutterViewController(int width, int height, const AppProject& project) {
  engine_ = std::make_unique<FlutterEngine>(project);
  // Ownership leaves engine_ before the outcome is known, so its destructor will not destroy the
  // engine on either path.
  controller_ = FlutterDesktopViewControllerCreate(width, height, engine_->RelinquishEngine());
  if (controller_ == nullptr) {
    std::cerr << "Failed to create view controller." << std::endl;
    // The engine went with the failed controller.
    engine_.reset();
    return;
  }
  view_ = std::make_unique<FlutterView>(FlutterDesktopViewControllerGetView(controller_));
}

FlutterViewController::~FlutterViewController() {
  // This runs before the members are destroyed, so view_ and engine_ briefly outlive the
  // controller and must not call into it.
  if (controller_) FlutterDesktopViewControllerDestroy(controller_);
}

void FlutterViewController::ForceRedraw() {
  if (controller_) FlutterDesktopViewControllerForceRedraw(controller_);
}

std::optional<LRESULT> FlutterViewController::HandleTopLevelWindowProc(HWND hwnd, UINT message,
                                                                       WPARAM wparam,
                                                                       LPARAM lparam) {
  LRESULT result = 0;
  if (controller_ && FlutterDesktopViewControllerHandleTopLevelWindowProc(
                         controller_, hwnd, message, wparam, lparam, &result)) {
    return result;
  }
  return std::nullopt;
}

}  // namespace flutter
