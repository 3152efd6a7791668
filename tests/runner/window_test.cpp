// The host window classes in this process: class registration, the base
// message table, the title-bar theme (through its DWM seam) and the
// engine-first routing (through a stand-in controller). The instance wing
// admits one window per process (its own tests: launch_handover_test.cpp);
// each test here starts it afresh on a guard name of its own, never the
// application's, so these tests can run beside a running Quillet.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "client/app_project.h"
#include "runner/flutter_window.h"
#include "runner/instance/single_instance_guard.h"
#include "runner/title_bar_theme.h"
#include "runner/top_level_message_routing.h"
#include "runner/win32_window.h"
#include "system/unique_handle.h"
#include "tests/runner/window_geometry.h"
#include "tests/support/cerr_capture.h"

namespace quillet {
namespace {

// Tests make real windows on their own thread and observe them through Win32 queries, the counters
// in RecordingWindow and a list of recorded title-bar calls. FakeTitleBar hands the theme code
// three functions that work on variables shared by the whole file, so WindowTest::SetUp resets
// those before a test runs. A guard admits one window, so a test that needs another admitted
// window calls NewGuard before constructing it. The routing tests need no window: they pass a
// FakeController and a BaseRecord handler to RouteTopLevelMessage and compare what each of them
// was shown.
constexpr wchar_t kClassName[] = L"FLUTTER_RUNNER_WIN32_WINDOW";

// A guard name no other test or process uses.
std::wstring FreshGuardName() {
  static int counter = 0;
  // The process id separates test processes that run at once, and the counter separates guards
  // within one process: process 4120 gets names ending in -4120-1, then -4120-2.
  return L"Local\\quillet-window-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(++counter);
}

// Looks the class up under this executable's module. Window classes belong to a process, so a
// class of the same name in a running Quillet does not count here.
bool ClassRegistered() {
  WNDCLASSEXW info{};
  info.cbSize = sizeof(info);
  return GetClassInfoExW(GetModuleHandleW(nullptr), kClassName, &info) != FALSE;
}

using quillet_test::CerrCapture;
using quillet_test::RectInParent;
using quillet_test::Same;
using quillet_test::Text;

// What the title-bar seam was asked, in order.
struct AttributeCall {
  HWND window;
  DWORD attribute;
  BOOL value;
  DWORD size;
};
// Grows until SetUp or a test clears it, so a test that counts calls must know what was recorded
// before.
std::vector<AttributeCall> attribute_calls;
// What the seam answers for attribute 20 (every other succeeds), the Windows
// build and the high-contrast state the theme sees.
HRESULT attribute_20_result = S_OK;
// The default lies above 18984, outside the range that falls back to attribute 19.
DWORD windows_build = 19045;
bool high_contrast = false;

HRESULT WINAPI RecordAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
  // The value is copied during the call, because the caller's pointer need not stay valid
  // afterwards. The size is kept as passed so that tests can check it.
  attribute_calls.push_back({window, attribute, *static_cast<const BOOL*>(value), size});
  // Only attribute 20 can be made to fail, so a fallback shows up as a second recorded call, with
  // attribute 19, that succeeds.
  return attribute == 20 ? attribute_20_result : S_OK;
}
DWORD FakeWindowsBuild() { return windows_build; }
bool FakeHighContrast() { return high_contrast; }

// The theme's system calls, answered by the fakes above.
TitleBarSystem FakeTitleBar() { return {RecordAttribute, FakeHighContrast, FakeWindowsBuild}; }

// Exposes when and how often the base class runs its two hooks. The guard comes in by reference;
// WindowTest owns the guards, so they outlive the windows local to a test body.
class RecordingWindow : public Win32Window {
 public:
  explicit RecordingWindow(InstanceGuard& guard) : Win32Window(FakeTitleBar(), guard) {}

  int created_calls = 0;
  int destroying_calls = 0;
  // What the creation hook returns; it must be set before Create to have an effect.
  bool created_result = true;
  // The number of title-bar calls already recorded when the creation hook ran; 1 means that the
  // theme was applied first.
  size_t theme_calls_at_creation = 0;

 protected:
  bool OnWindowCreated() override;
  // Counts, then forwards, so the base class's own handling still runs. While the base destructor
  // runs, virtual calls no longer reach this override, so a hook call made from there goes
  // uncounted.
  void OnWindowDestroying() override {
    ++destroying_calls;
    Win32Window::OnWindowDestroying();
  }
};

bool RecordingWindow::OnWindowCreated() {
  ++created_calls;
  theme_calls_at_creation = attribute_calls.size();
  return created_result;
}

class WindowTest : public ::testing::Test {
 protected:
  // The new guard lets a test create a window although earlier tests in this process already had
  // theirs admitted.
  void SetUp() override {
    NewGuard();
    attribute_calls.clear();
    attribute_20_result = S_OK;
    windows_build = 19045;
    high_contrast = false;
  }
  // Runs after the test body has returned, when the windows local to it are already destructed.
  void TearDown() override {
    // Whatever a test left, the class must not outlive the window objects.
    EXPECT_FALSE(ClassRegistered());
  }

  // A guard of a fresh name, with no window admitted yet, for the windows
  // made from now on; earlier ones keep theirs.
  void NewGuard() { guards_.push_back(std::make_unique<InstanceGuard>(FreshGuardName())); }
  // The newest guard; windows must be constructed after NewGuard to get the new one.
  InstanceGuard& guard() { return *guards_.back(); }

 private:
  // Held by pointer so that a guard keeps its address when the vector grows, and references given
  // to earlier windows stay valid.
  std::vector<std::unique_ptr<InstanceGuard>> guards_;
};

TEST_F(WindowTest, CreateMakesOneHiddenOverlappedWindowOfTheClass) {
  RecordingWindow window(guard());
  ASSERT_TRUE(window.Create(L"Quillet", {10, 10}, {1280, 720}));
  const HWND handle = window.GetHandle();
  ASSERT_NE(handle, nullptr);

  wchar_t class_name[64] = {};
  GetClassNameW(handle, class_name, 64);
  EXPECT_STREQ(class_name, kClassName);
  wchar_t title[64] = {};
  GetWindowTextW(handle, title, 64);
  EXPECT_STREQ(title, L"Quillet");
  const LONG_PTR style = GetWindowLongPtrW(handle, GWL_STYLE);
  // Comparing the masked style with the whole constant demands all of its bits and ignores any
  // others.
  EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW) << std::hex << style;
  EXPECT_FALSE(IsWindowVisible(handle));
  EXPECT_EQ(window.created_calls, 1);
  WNDCLASSEXW info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), kClassName, &info));
  // An exact comparison, so an extra class style fails the test just as a missing one does.
  EXPECT_EQ(info.style, static_cast<UINT>(CS_HREDRAW | CS_VREDRAW));
}

// Create's contract: the wing admits one window per process, and a refused
// Create does nothing else.
TEST_F(WindowTest, SecondCreateIsRefusedBeforeAnythingElse) {
  RecordingWindow first(guard());
  ASSERT_TRUE(first.Create(L"first", {10, 10}, {300, 200}));
  const HWND first_handle = first.GetHandle();

  // Sharing the guard with the first window is what gets this one refused. Its destroying count
  // tells the order: an admitted Create runs that hook in its own clean-up, so a count of zero
  // means that the refusal came earlier.
  RecordingWindow second(guard());
  EXPECT_FALSE(second.Create(L"second", {10, 10}, {300, 200}));
  EXPECT_EQ(second.GetHandle(), nullptr);
  EXPECT_EQ(second.created_calls, 0);
  EXPECT_EQ(second.destroying_calls, 0) << "the guard comes before Destroy";

  // The same object again: once per process.
  EXPECT_FALSE(first.Create(L"again", {10, 10}, {300, 200}));
  // The refusal must leave the live window, its handle and the hook count as they were.
  EXPECT_EQ(first.GetHandle(), first_handle);
  EXPECT_TRUE(IsWindow(first_handle));
  EXPECT_EQ(first.created_calls, 1);
}

TEST_F(WindowTest, FailedCreationHookFailsCreateAndLeavesTheWindowUntilDestroy) {
  RecordingWindow window(guard());
  window.created_result = false;
  EXPECT_FALSE(window.Create(L"hook fails", {10, 10}, {300, 200}));
  const HWND handle = window.GetHandle();
  // Create returned false but kept its native window, so a caller still has to call Destroy, which
  // also clears the handle.
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(IsWindow(handle));
  window.Destroy();
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_EQ(window.GetHandle(), nullptr);
}

TEST_F(WindowTest, ClassIsUnregisteredOnlyWhenTheLastWindowObjectGoes) {
  EXPECT_FALSE(ClassRegistered());
  auto closed_by_user = std::make_unique<RecordingWindow>(guard());
  // Never created, yet it keeps the class registered below: what counts is window objects, not
  // native windows.
  auto bystander = std::make_unique<RecordingWindow>(guard());
  ASSERT_TRUE(closed_by_user->Create(L"closed", {10, 10}, {300, 200}));
  EXPECT_TRUE(ClassRegistered());

  // Create has already run the hook in its clean-up, so only the difference belongs to the
  // DestroyWindow call.
  const int destroying_before = closed_by_user->destroying_calls;
  // Destroys the native window without asking the object, which has to notice by itself and drop
  // its handle.
  DestroyWindow(closed_by_user->GetHandle());
  EXPECT_EQ(closed_by_user->GetHandle(), nullptr);
  EXPECT_EQ(closed_by_user->destroying_calls, destroying_before + 1);
  EXPECT_TRUE(ClassRegistered()) << "the window went, its object is still there";

  closed_by_user.reset();
  EXPECT_TRUE(ClassRegistered()) << "another window object still exists";
  bystander.reset();
  EXPECT_FALSE(ClassRegistered());

  // A later window registers the class again.
  NewGuard();
  // The guard is new because the first one has already admitted its window and would refuse this
  // Create.
  RecordingWindow later(guard());
  ASSERT_TRUE(later.Create(L"later", {10, 10}, {300, 200}));
  EXPECT_TRUE(ClassRegistered());
}

TEST_F(WindowTest, ContentFillsTheClientAreaAndKeepsTheFocus) {
  RecordingWindow window(guard());
  ASSERT_TRUE(window.Create(L"content", {10, 10}, {640, 480}));
  const HWND handle = window.GetHandle();

  // Before any content: handled, nothing to do.
  EXPECT_EQ(SendMessageW(handle, WM_SIZE, SIZE_RESTORED, 0), 0);
  EXPECT_EQ(SendMessageW(handle, WM_ACTIVATE, WA_ACTIVE, 0), 0);

  // A plain child stands in for the engine's view. It starts at 5 by 5, so matching the client
  // area proves that AttachContent resized it.
  const HWND content = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, handle,
                                       nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(content, nullptr);
  window.AttachContent(content);
  EXPECT_EQ(GetParent(content), handle);
  EXPECT_TRUE(Same(RectInParent(content), window.ClientBounds()))
      << "content " << Text(RectInParent(content)) << ", client " << Text(window.ClientBounds());
  // GetFocus reports the focus of the calling thread's queue, so the test does not depend on
  // owning the foreground.
  EXPECT_EQ(GetFocus(), content);

  const RECT before = window.ClientBounds();
  // The window belongs to this thread, so its size messages are handled before SetWindowPos
  // returns and the child can be compared at once. 900 by 500 is the outer size; the content has
  // to match the smaller client area.
  SetWindowPos(handle, nullptr, 0, 0, 900, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const RECT client = window.ClientBounds();
  EXPECT_NE(client.right, before.right) << "the resize changed nothing";
  EXPECT_TRUE(Same(RectInParent(content), client))
      << "content " << Text(RectInParent(content)) << ", client " << Text(client);

  // Without this the check below would pass on the focus left over from AttachContent.
  SetFocus(nullptr);
  EXPECT_EQ(SendMessageW(handle, WM_ACTIVATE, WA_INACTIVE, 0), 0);
  EXPECT_EQ(GetFocus(), content) << "deactivation gives the content the focus too";
}

TEST_F(WindowTest, DpiChangeTakesTheSuggestedRectangle) {
  RecordingWindow window(guard());
  ASSERT_TRUE(window.Create(L"dpi", {10, 10}, {640, 480}));
  // The rectangle is {100, 120, 900, 720} in screen coordinates and describes the outer window,
  // hence the comparison with GetWindowRect. The message carries the new DPI for both axes in
  // wParam; 120 is 125 percent of the standard 96.
  RECT suggested{100, 120, 100 + 800, 120 + 600};
  EXPECT_EQ(SendMessageW(window.GetHandle(), WM_DPICHANGED, MAKEWPARAM(120, 120),
                         reinterpret_cast<LPARAM>(&suggested)),
            0);
  RECT actual{};
  GetWindowRect(window.GetHandle(), &actual);
  EXPECT_TRUE(Same(actual, suggested)) << Text(actual) << " vs " << Text(suggested);
  // Moving and resizing must not show a window that was hidden.
  EXPECT_FALSE(IsWindowVisible(window.GetHandle()));
}

TEST_F(WindowTest, DestructionPostsQuitOnlyWhenAsked) {
  MSG stale;
  // The message queue belongs to the thread and outlives a test, so a quit left by an earlier one
  // would be mistaken for this test's own.
  while (PeekMessageW(&stale, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  for (const bool quit : {false, true}) {
    // Both passes create a window, and a guard admits just one.
    NewGuard();
    RecordingWindow window(guard());
    ASSERT_TRUE(window.Create(L"quit", {10, 10}, {300, 200}));
    window.SetQuitWhenDestroyed(quit);
    DestroyWindow(window.GetHandle());
    MSG message{};
    // Filters for WM_QUIT alone and removes it, so a quit posted in this pass cannot reach a later
    // test.
    const bool posted = PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
    EXPECT_EQ(posted, quit) << "quit_when_destroyed " << quit;
    if (posted) {
      EXPECT_EQ(message.wParam, 0u);
    }
  }
}

// Windows ends the session: the query is agreed to at once; an end called
// off leaves everything; an end for any reason takes the window the way a
// close does, and only then runs the session-end handler, inside the message.
TEST_F(WindowTest, SessionEndAgreesAtOnceAndEndsLikeACloseBeforeTheHandler) {
  struct Case {
    const char* name;
    WPARAM ending;
    LPARAM reason;
    bool ends;
  };
  // The ending flag decides, not the reason: the first case carries ENDSESSION_CLOSEAPP with FALSE
  // and must leave the window alone, while the third carries the same reason with TRUE and must
  // end it.
  const Case cases[] = {
      {"called off", FALSE, ENDSESSION_CLOSEAPP, false},
      {"shut-down", TRUE, 0, true},
      {"Restart Manager", TRUE, ENDSESSION_CLOSEAPP, true},
      {"log-off", TRUE, ENDSESSION_LOGOFF, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewGuard();
    RecordingWindow window(guard());
    ASSERT_TRUE(window.Create(L"session", {10, 10}, {300, 200}));
    const HWND handle = window.GetHandle();
    // Create's own clean-up ran the hook once already.
    const int destroying_before = window.destroying_calls;
    int handler_calls = 0;
    bool window_gone_in_handler = false;
    int destroying_in_handler = 0;
    // Starts at a value no case uses, so that the shut-down reason of 0 cannot be confused with a
    // handler that never ran.
    LPARAM handler_reason = -1;
    window.SetSessionEndHandler([&](LPARAM reason) {
      ++handler_calls;
      handler_reason = reason;
      // Sampled inside the handler, because checks made after SendMessageW returns could not tell
      // whether the window went before the handler or after it.
      window_gone_in_handler = !IsWindow(handle) && window.GetHandle() == nullptr;
      destroying_in_handler = window.destroying_calls;
    });

    EXPECT_EQ(SendMessageW(handle, WM_QUERYENDSESSION, 0, c.reason), TRUE);
    EXPECT_TRUE(IsWindow(handle)) << "the query alone ends nothing";
    EXPECT_EQ(window.destroying_calls, destroying_before);
    EXPECT_EQ(SendMessageW(handle, WM_ENDSESSION, c.ending, c.reason), 0);
    EXPECT_EQ(handler_calls, c.ends ? 1 : 0);
    EXPECT_EQ(IsWindow(handle) != FALSE, !c.ends);
    if (c.ends) {
      EXPECT_TRUE(window_gone_in_handler);
      // Asks for at least one more hook call than before the message, without fixing how many the
      // closing path makes.
      EXPECT_GT(destroying_in_handler, destroying_before);
      EXPECT_EQ(handler_reason, c.reason);
    }
  }
}

// The user's theme setting, restored after each test.
class ThemeTest : public WindowTest {
 protected:
  // These tests write the real value of the logged-on user, so two of them running at once would
  // disturb each other.
  static constexpr wchar_t kKey[] =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  static constexpr wchar_t kValue[] = L"AppsUseLightTheme";

  void SetUp() override {
    WindowTest::SetUp();
    HKEY key = nullptr;
    // Opens the key, or creates it if the user has none yet. Reading is needed to save the old
    // value, writing to change and restore it.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    key_.reset(key);
    // Holds the capacity of saved_ on the way in and the stored length on the way out. TearDown
    // writes back that many bytes with the saved type, so a value that fits returns unchanged even
    // if it was not a DWORD.
    DWORD size = sizeof(saved_);
    had_value_ =
        RegQueryValueExW(key_.get(), kValue, nullptr, &saved_type_, saved_, &size) == ERROR_SUCCESS;
    saved_size_ = size;
  }
  void TearDown() override {
    if (had_value_) {
      RegSetValueExW(key_.get(), kValue, 0, saved_type_, saved_, saved_size_);
    } else {
      // The user had no such value before, so restoring means deleting whatever the test wrote.
      RegDeleteValueW(key_.get(), kValue);
    }
    WindowTest::TearDown();
  }
  // A registry write sends no window message, so a test must afterwards send one, create a window
  // or call ApplyTitleBarTheme for the new value to be read.
  void SetDword(DWORD value) {
    RegSetValueExW(key_.get(), kValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof(value));
  }
  void SetText(const wchar_t* text) {
    // The length includes the terminating null: L"0" is stored as (1 + 1) * 2 = 4 bytes, the size
    // of a DWORD, so only the type tells the two apart.
    RegSetValueExW(key_.get(), kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
  }
  void Remove() { RegDeleteValueW(key_.get(), kValue); }

  quillet::UniqueHKey key_;
  bool had_value_ = false;
  DWORD saved_type_ = 0;
  BYTE saved_[64] = {};
  DWORD saved_size_ = 0;
};

TEST_F(ThemeTest, TitleBarFollowsAppsUseLightTheme) {
  RecordingWindow window(guard());
  ASSERT_TRUE(window.Create(L"theme", {10, 10}, {300, 200}));
  const HWND handle = window.GetHandle();
  struct Case {
    const char* name;
    std::function<void()> set;
    std::optional<BOOL> dark;  // nothing: no DWM call at all
  };
  // Only a DWORD of 0 gives a dark title bar; 1 and 2 both set it to light explicitly. A missing
  // or wrongly typed value leads to no call, which leaves the caption as it is.
  const std::vector<Case> cases = {
      {"dark theme (0)", [&] { SetDword(0); }, TRUE},
      {"light theme (1)", [&] { SetDword(1); }, FALSE},
      {"any other value (2)", [&] { SetDword(2); }, FALSE},
      {"value missing", [&] { Remove(); }, std::nullopt},
      {"not a DWORD", [&] { SetText(L"0"); }, std::nullopt},
  };
  for (const Case& c : cases) {
    c.set();
    // Create and the previous pass may have recorded calls; only those of the next line are
    // wanted.
    attribute_calls.clear();
    ApplyTitleBarTheme(handle, FakeTitleBar());
    if (!c.dark) {
      EXPECT_TRUE(attribute_calls.empty()) << c.name << ": " << attribute_calls.size() << " calls";
      continue;
    }
    ASSERT_EQ(attribute_calls.size(), 1u) << c.name;
    const AttributeCall& call = attribute_calls[0];
    EXPECT_EQ(call.window, handle) << c.name;
    EXPECT_EQ(call.attribute, 20u) << c.name;
    EXPECT_EQ(call.value, *c.dark) << c.name;
    EXPECT_EQ(call.size, 4u) << c.name;
  }
}

// Windows 10 1809 to 1909 (builds 17763 to 18984) refuse attribute 20 and
// know the same setting as 19; a high-contrast theme keeps the caption the
// system's.
TEST_F(ThemeTest, OlderBuildsGetAttribute19AndHighContrastIsLeftAlone) {
  // The dark setting holds for the whole table, so any call recorded below must carry TRUE, the
  // fallback's included.
  SetDword(0);
  RecordingWindow window(guard());
  ASSERT_TRUE(window.Create(L"theme", {10, 10}, {300, 200}));
  const HWND handle = window.GetHandle();
  constexpr HRESULT kRefused = E_INVALIDARG;
  const struct {
    const char* name;
    // The table steps over both edges of the range: 17763 and 18984 get the fallback, 17762 and
    // 18985 do not. Build 0 stands for an unknown one and falls outside too.
    DWORD build;
    // Being in the range is not enough: build 17763 with S_OK expects {20} alone, and only a
    // refusal adds 19.
    HRESULT result_20;
    bool high_contrast;
    std::vector<DWORD> attributes;  // set to dark, in this order
  } cases[] = {
      {"20 taken (Windows 11)", 22631, S_OK, false, {20}},
      {"20 taken on 1809 (an update that knows it)", 17763, S_OK, false, {20}},
      {"20 refused, 1809: the first build of 19", 17763, kRefused, false, {20, 19}},
      {"20 refused, 1909: the last build of 19", 18984, kRefused, false, {20, 19}},
      {"20 refused before 1809", 17762, kRefused, false, {20}},
      {"20 refused after 1909", 18985, kRefused, false, {20}},
      {"20 refused, build unknown", 0, kRefused, false, {20}},
      {"high contrast", 22631, S_OK, true, {}},
      {"high contrast on 1809", 17763, kRefused, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    windows_build = c.build;
    attribute_20_result = c.result_20;
    high_contrast = c.high_contrast;
    attribute_calls.clear();
    ApplyTitleBarTheme(handle, FakeTitleBar());
    std::vector<DWORD> attributes;
    for (const AttributeCall& call : attribute_calls) {
      attributes.push_back(call.attribute);
      EXPECT_EQ(call.window, handle);
      EXPECT_EQ(call.value, TRUE);
      EXPECT_EQ(call.size, 4u);
    }
    // Compares count and order together, so 19 tried before 20 would fail; for high contrast both
    // lists must be empty.
    EXPECT_EQ(attributes, c.attributes);
  }
}

TEST_F(ThemeTest, ThemeIsAppliedBeforeTheCreationHookAndOnColourChanges) {
  // Must come before Create, which reads the setting while it runs.
  SetDword(0);
  RecordingWindow window(guard());
  ASSERT_TRUE(window.Create(L"theme", {10, 10}, {300, 200}));
  EXPECT_EQ(window.theme_calls_at_creation, 1u);
  ASSERT_EQ(attribute_calls.size(), 1u);
  EXPECT_EQ(attribute_calls[0].value, TRUE);

  SetDword(1);
  EXPECT_EQ(SendMessageW(window.GetHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0), 0);
  // The list was not cleared, so the total is Create's one call plus one for the colour message.
  ASSERT_EQ(attribute_calls.size(), 2u);
  EXPECT_EQ(attribute_calls[1].value, FALSE);
}

// A switch between light and dark mode is announced only as a setting change
// naming "ImmersiveColorSet"; any other setting change leaves the title bar.
TEST_F(ThemeTest, ThemeFollowsALiveSwitchOfTheColourSet) {
  SetDword(1);
  RecordingWindow window(guard());
  ASSERT_TRUE(window.Create(L"theme", {10, 10}, {300, 200}));
  const HWND handle = window.GetHandle();
  // SendMessageW returns only after the window has handled the message, so the recorded calls can
  // be read straight away.
  const auto setting_change = [&](WPARAM action, const wchar_t* area) {
    SendMessageW(handle, WM_SETTINGCHANGE, action, reinterpret_cast<LPARAM>(area));
  };
  const struct {
    WPARAM action;
    const wchar_t* area;
    // A valid DWORD in each row, so that without high contrast any use of the theme would show up
    // as a call. An empty list then means that the message was ignored.
    DWORD light_theme;
    bool high_contrast;
    std::optional<BOOL> dark;  // nothing: no DWM call at all
  } cases[] = {
      {0, L"ImmersiveColorSet", 0, false, TRUE},
      {0, L"ImmersiveColorSet", 1, false, FALSE},
      {0, L"WindowsThemeElement", 0, false, std::nullopt},
      {0, L"intl", 0, false, std::nullopt},
      {0, nullptr, 0, false, std::nullopt},
      // High contrast turned off: the dark title bar comes back.
      {SPI_SETHIGHCONTRAST, nullptr, 0, false, TRUE},
      {SPI_SETHIGHCONTRAST, nullptr, 0, true, std::nullopt},
      {0, L"ImmersiveColorSet", 0, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SetDword(c.light_theme);
    high_contrast = c.high_contrast;
    attribute_calls.clear();
    setting_change(c.action, c.area);
    // Narrows the text one character at a time, which is enough because the area names in the
    // table are plain ASCII. A null area has no text and gets a label of its own.
    const std::string name = (c.area ? std::string(c.area, c.area + wcslen(c.area)) : "no text") +
                             ", action " + std::to_string(c.action) +
                             (c.high_contrast ? ", high contrast" : "");
    if (!c.dark) {
      EXPECT_TRUE(attribute_calls.empty()) << name;
      continue;
    }
    ASSERT_EQ(attribute_calls.size(), 1u) << name;
    EXPECT_EQ(attribute_calls[0].window, handle) << name;
    EXPECT_EQ(attribute_calls[0].attribute, 20u) << name;
    EXPECT_EQ(attribute_calls[0].value, *c.dark) << name;
  }
}

// A stand-in for the view controller: which messages the engine takes, and
// how often it was asked to reload fonts.
struct FakeEngine {
  int font_reloads = 0;
  void ReloadSystemFonts() { ++font_reloads; }
};
struct FakeController {
  std::optional<UINT> consumed_message;
  LRESULT consumed_result = 0;
  std::vector<UINT> offered;
  FakeEngine engine_object;
  bool has_engine = true;

  // Logs the message before deciding, so the list holds consumed messages as well as those left
  // over. An empty optional leaves the message to the base.
  std::optional<LRESULT> HandleTopLevelWindowProc(HWND, UINT message, WPARAM, LPARAM) {
    offered.push_back(message);
    if (consumed_message && *consumed_message == message) return consumed_result;
    return std::nullopt;
  }
  // Returns null to imitate a controller without an engine; the controller itself can still be
  // offered messages.
  FakeEngine* engine() { return has_engine ? &engine_object : nullptr; }
};

struct BaseRecord {
  std::vector<UINT> seen;
  // Neither 0 nor the engine's 1234, so a returned 7 can only have come from this handler.
  LRESULT result = 7;
  // The lambda holds a pointer to this record, which must therefore outlive it. Handlers from
  // separate calls append to the same list.
  auto Handler() {
    return [this](HWND, UINT message, WPARAM, LPARAM) {
      seen.push_back(message);
      return result;
    };
  }
};

TEST(TopLevelMessageRoutingTest, EngineHandledMessagesNeverReachTheBase) {
  FakeController controller;
  controller.consumed_message = WM_SIZE;
  controller.consumed_result = 1234;
  BaseRecord base;
  EXPECT_EQ(RouteTopLevelMessage(&controller, nullptr, WM_SIZE, 1, 2, base.Handler()), 1234);
  EXPECT_TRUE(base.seen.empty());

  // Even a font change the engine takes goes no further, not even to a reload.
  controller.consumed_message = WM_FONTCHANGE;
  EXPECT_EQ(RouteTopLevelMessage(&controller, nullptr, WM_FONTCHANGE, 0, 0, base.Handler()), 1234);
  EXPECT_TRUE(base.seen.empty());
  EXPECT_EQ(controller.engine_object.font_reloads, 0);
}

TEST(TopLevelMessageRoutingTest, WhatTheEngineLeavesGoesToTheBaseAndFontsReloadFirst) {
  FakeController controller;
  BaseRecord base;
  EXPECT_EQ(RouteTopLevelMessage(&controller, nullptr, WM_ACTIVATE, 0, 0, base.Handler()), 7);
  EXPECT_EQ(RouteTopLevelMessage(&controller, nullptr, WM_FONTCHANGE, 0, 0, base.Handler()), 7);
  EXPECT_EQ(controller.offered, (std::vector<UINT>{WM_ACTIVATE, WM_FONTCHANGE}));
  EXPECT_EQ(base.seen, (std::vector<UINT>{WM_ACTIVATE, WM_FONTCHANGE}));
  // Two messages but one reload: WM_ACTIVATE must not cause any.
  EXPECT_EQ(controller.engine_object.font_reloads, 1);
}

TEST(TopLevelMessageRoutingTest, WithoutControllerOrEngineTheBaseHandlesEverything) {
  BaseRecord base;
  // The cast gives the null pointer a controller type, which a bare nullptr would leave open.
  EXPECT_EQ(RouteTopLevelMessage(static_cast<FakeController*>(nullptr), nullptr, WM_FONTCHANGE, 0,
                                 0, base.Handler()),
            7);
  FakeController engineless;
  engineless.has_engine = false;
  EXPECT_EQ(RouteTopLevelMessage(&engineless, nullptr, WM_FONTCHANGE, 0, 0, base.Handler()), 7);
  // One entry from the call without a controller and one from the call without an engine.
  EXPECT_EQ(base.seen, (std::vector<UINT>{WM_FONTCHANGE, WM_FONTCHANGE}));
}

// The engine cannot start without the application's files: Create fails, no
// content is attached, and every later destruction path finds nothing to
// release, however often it runs.
TEST_F(WindowTest, FlutterWindowWithoutApplicationFilesFailsAndTearsDownRepeatedly) {
  auto window = std::make_unique<FlutterWindow>(flutter::AppProject(L"no-such-data"), guard());
  HWND handle = nullptr;
  {
    // The capture lasts for this block only, so its text is read here, before the stream is
    // restored.
    CerrCapture cerr;
    EXPECT_FALSE(window->Create(L"Quillet", {10, 10}, {640, 480}));
    EXPECT_EQ(cerr.text(), "Failed to create view controller.\n");
  }
  handle = window->GetHandle();
  ASSERT_NE(handle, nullptr) << "the native window stays until Destroy";
  EXPECT_EQ(GetWindow(handle, GW_CHILD), nullptr) << "no content attached";
  // With no engine running, a font change still has to be answered rather than passed to a missing
  // controller.
  EXPECT_EQ(SendMessageW(handle, WM_FONTCHANGE, 0, 0), 0);

  window->Destroy();
  EXPECT_FALSE(IsWindow(handle));
  // The handle is already gone, so this call and the destructor after it must find nothing left to
  // do.
  window->Destroy();
  window.reset();
  EXPECT_FALSE(ClassRegistered());
}

TEST_F(WindowTest, FlutterWindowNeverCreatedIsDestroyedSafely) {
  auto window = std::make_unique<FlutterWindow>(flutter::AppProject(L"data"), guard());
  // No Create has run, so there is neither a native window nor content to release.
  window->Destroy();
  window.reset();
  EXPECT_FALSE(ClassRegistered());
}

}  // namespace
}  // namespace quillet
