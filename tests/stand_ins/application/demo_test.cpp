// Demo mode through the real program on the virtual display: the window
// shows, the apps come from the configuration file and the explicit
// options, and the process ends with 0 after the demo closes the window.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/quillet_process.h"

namespace {

using quillet_test::QuilletProcess;
using quillet_test::QuilletRun;

HWND VisibleQuilletWindow(DWORD pid) {
  for (HWND window : quillet_test::ProcessWindows(pid)) {
    wchar_t class_name[64] = {}, title[64] = {};
    GetClassNameW(window, class_name, 64);
    GetWindowTextW(window, title, 64);
    if (std::wstring(class_name) == L"FLUTTER_RUNNER_WIN32_WINDOW" &&
        std::wstring(title) == L"Quillet" && IsWindowVisible(window)) {
      return window;
    }
  }
  return nullptr;
}

TEST(DemoTest, ShowsTheWindowListsTheAppsAndExitsAfterTheClose) {
  QuilletRun run;
  run.working_dir = quillet_test::NewTempDir();
  ASSERT_TRUE(CopyFileW(quillet_test::SourcePath(L"examples\\google-services-desktop.json").c_str(),
                        (run.working_dir + L"\\google-services-desktop.json").c_str(), FALSE));
  run.env.emplace_back(L"QUILLET_DEMO_CLOSE_AFTER", L"4");
  QuilletProcess process;
  ASSERT_TRUE(process.Start(run));

  HWND shown = nullptr;
  for (int i = 0; i < 200 && shown == nullptr && process.Wait(0) == STILL_ACTIVE; ++i) {
    Sleep(50);
    shown = VisibleQuilletWindow(process.pid());
  }
  EXPECT_NE(shown, nullptr) << "no visible Quillet window appeared";

  const DWORD exit_code = process.Wait(60000);
  EXPECT_EQ(exit_code, 0u);
  std::string out = process.out();
  // Standard output is in text mode on Windows.
  out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
  // The default app carries the configuration file's values, the named app
  // its explicit ones; the default app is listed last.
  const size_t named = out.find(
      "demo: app quillet-demo project quillet-demo-explicit app id "
      "1:000000000000:windows:0000demo0000\n");
  const size_t default_app = out.find(
      "demo: app __FIRAPP_DEFAULT project quillet-demo-fake app id "
      "1:000000000000:android:fake0000demo0000\n");
  EXPECT_NE(named, std::string::npos) << out;
  EXPECT_NE(default_app, std::string::npos) << out;
  EXPECT_LT(named, default_app) << out;
  EXPECT_NE(out.find("demo: window shown\n"), std::string::npos) << out;
}

// A later launch while the demo runs: it says so, and the first instance
// stays.
TEST(DemoTest, ReportsASecondLaunch) {
  QuilletProcess demo;
  ASSERT_TRUE(demo.Start(QuilletRun{}));
  ASSERT_TRUE(quillet_test::WaitUntil([&] {
    return demo.out().find("demo: window shown") != std::string::npos;
  })) << demo.out();

  QuilletRun again;
  again.command_tail = L"quillet://open?note=7 second";
  QuilletProcess later;
  ASSERT_TRUE(later.Start(again));
  EXPECT_EQ(later.Wait(60000), 1u);
  EXPECT_TRUE(quillet_test::WaitUntil([&] {
    return demo.out().find("demo: second launch: quillet://open?note=7 second") !=
           std::string::npos;
  })) << demo.out();

  const HWND window = VisibleQuilletWindow(demo.pid());
  ASSERT_NE(window, nullptr);
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(demo.Wait(60000), 0u);
}

}  // namespace
