// FlutterViewController: starts an engine for a project inside a new view and
// owns both. When the view cannot be made it writes "Failed to create view
// controller." to standard error and then has no engine and no view.
#pragma once

#include <memory>
#include <optional>

#include "client/app_project.h"
#include "client/flutter_engine.h"
#include "client/flutter_view.h"
#include "flutter_windows.h"

namespace flutter {

class FlutterViewController {
 public:
  FlutterViewController(int width, int height, const AppProject& project);
  virtual ~FlutterViewController();
  FlutterViewController(const FlutterViewController&) = delete;
  FlutterViewController& operator=(const FlutterViewController&) = delete;

  FlutterEngine* engine() { return engine_.get(); }
  FlutterView* view() { return view_.get(); }

  void ForceRedraw();
  // The engine's result for a message it consumed; nothing otherwise.
  std::optional<LRESULT> HandleTopLevelWindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                                  LPARAM lparam);

 private:
  std::unique_ptr<FlutterEngine> engine_;
  std::unique_ptr<FlutterView> view_;
  FlutterDesktopViewControllerRef controller_ = nullptr;
};

}  // namespace flutter
