// Quillet.exe under Wine, seen from outside: exit codes, the single instance
// and the hand-over of later launches, the application's arguments, the window's geometry at
// several DPIs, its class, title and content, the registrars and plugins, and the console.
//
// Wine and Windows differ here (each check below says why it is shaped so):
// - DPI: Wine takes the monitor's DPI from HKCU\Control Panel\Desktop
//   LogPixels when a process starts; Windows from the display settings. The
//   tests set LogPixels in the private prefix and restore it to 96.
// - Title-bar theme: Wine's DwmSetWindowAttribute draws nothing, so the
//   theme's effect is checked through the DWM seam in window_test, not here.
// - Debugger without a parent console: a test cannot start Quillet under a
//   debugger with no console reliably on either system's test machine; that
//   path is checked behind the console seam in startup_utils_test.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "client/encodable_value.h"
#include "client/standard_message_codec.h"
#include "system/text_conversion.h"
#include "system/unique_handle.h"
#include "tests/runner/window_geometry.h"
#include "tests/support/host_log.h"
#include "tests/support/quillet_process.h"

namespace {

using flutter::EncodableList;
using flutter::EncodableValue;
using quillet_test::Describe;
using quillet_test::Hex;
using quillet_test::HostWindow;
using quillet_test::Lines;
using quillet_test::QuilletProcess;
using quillet_test::QuilletResult;
using quillet_test::QuilletRun;
using quillet_test::RectInParent;
using quillet_test::RunQuillet;
using quillet_test::Same;
using quillet_test::Text;
using quillet_test::WaitUntil;

constexpr wchar_t kClassName[] = L"FLUTTER_RUNNER_WIN32_WINDOW";
// Keeps the program running (and the window open) until the test closes it.
constexpr char kStayOpen[] = "sleep 600000";

// Every registrar, in the order the program registers them.
const std::vector<std::string> kRegistrarNames = {
#define QUILLET_PLUGIN_LIBRARY(library, registrar) #registrar,
#define QUILLET_PLUGIN_BUILT_IN(registrar) #registrar,
#include "runner/plugin_list.h"
#undef QUILLET_PLUGIN_LIBRARY
#undef QUILLET_PLUGIN_BUILT_IN
};
// The registrars of the plugin libraries, each with a stand-in DLL.
const std::vector<std::string> kLibraryRegistrarNames = {
#define QUILLET_PLUGIN_LIBRARY(library, registrar) #registrar,
#define QUILLET_PLUGIN_BUILT_IN(registrar)
#include "runner/plugin_list.h"
#undef QUILLET_PLUGIN_LIBRARY
#undef QUILLET_PLUGIN_BUILT_IN
};

// A replay request line: `channel` and the encoded list of texts.
std::string Request(const std::string& channel, const std::vector<std::string>& texts) {
  EncodableList list;
  for (const std::string& text : texts) list.emplace_back(text);
  auto bytes = flutter::StandardMessageCodec::GetInstance().EncodeMessage(EncodableValue(list));
  return channel + " " + Hex(*bytes);
}

// The single result of a reply line "<channel> <hex>", or nothing when the
// line is for another channel or holds no one-element list.
std::optional<EncodableValue> Result(const std::string& line, const std::string& channel) {
  if (line.rfind(channel + " ", 0) != 0) return std::nullopt;
  const std::vector<uint8_t> bytes = quillet_test::Unhex(line.substr(channel.size() + 1));
  auto value = flutter::StandardMessageCodec::GetInstance().DecodeMessage(bytes);
  const auto* list = value ? std::get_if<EncodableList>(value.get()) : nullptr;
  if (list == nullptr || list->size() != 1) return std::nullopt;
  return (*list)[0];
}

QuilletRun Replaying(std::vector<std::string> replay, std::wstring command_tail = L"") {
  QuilletRun run;
  run.replay = std::move(replay);
  run.command_tail = std::move(command_tail);
  return run;
}

std::vector<int32_t> Ints(const std::optional<EncodableValue>& value) {
  std::vector<int32_t> ints;
  if (const auto* list = value ? std::get_if<EncodableList>(&*value) : nullptr) {
    for (const EncodableValue& item : *list) {
      if (const auto* i = std::get_if<int32_t>(&item)) ints.push_back(*i);
    }
  }
  return ints;
}

std::vector<std::string> Texts(const std::optional<EncodableValue>& value) {
  std::vector<std::string> texts;
  if (const auto* list = value ? std::get_if<EncodableList>(&*value) : nullptr) {
    for (const EncodableValue& item : *list) {
      const auto* text = std::get_if<std::string>(&item);
      texts.push_back(text ? *text : "<not text>");
    }
  }
  return texts;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[128] = {};
  GetClassNameW(window, name, 128);
  return name;
}

RECT ClientOf(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return rect;
}

// Sets the monitor DPI that Wine reports to processes started from now on,
// and puts 96 back afterwards.
class ScopedLogPixels {
 public:
  explicit ScopedLogPixels(DWORD dpi) { Set(dpi); }
  ~ScopedLogPixels() { Set(96); }

 private:
  static void Set(DWORD dpi) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
      ADD_FAILURE() << "cannot open Control Panel\\Desktop";
      return;
    }
    const quillet::UniqueHKey owner(key);
    RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                   sizeof(dpi));
  }
};

TEST(QuilletE2eTest, ExitsWithZeroOnceTheWindowIsClosed) {
  // Replay closes the window through the window channel after its last step.
  const QuilletResult result = RunQuillet(Replaying({"# nothing to ask"}));
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0u) << Describe(result);
  ASSERT_FALSE(result.replay_lines.empty()) << Describe(result);
  EXPECT_EQ(result.replay_lines[0], "args");
  EXPECT_EQ(result.err, "");
}

TEST(QuilletE2eTest, ArgumentsReachTheApplicationInOrderAsUtf8) {
  struct Case {
    const char* name;
    std::wstring tail;
    std::string args_line;
  };
  const std::vector<Case> cases = {
      {"none", L"", "args"},
      {"a b", L"a b", "args 61 62"},
      {"quoted spaces", L"\"a b\" c", "args 612062 63"},
      {"empty argument", L"a \"\" b", "args 61 - 62"},
      {"e acute", L"\u00e9", "args c3a9"},
      {"unpaired surrogate", L"a \xd800 b", "args 61 - 62"},
  };
  for (const Case& c : cases) {
    const QuilletResult result = RunQuillet(Replaying({"# args only"}, c.tail));
    EXPECT_EQ(result.exit_code, 0u) << c.name << "\n" << Describe(result);
    ASSERT_FALSE(result.replay_lines.empty()) << c.name << "\n" << Describe(result);
    EXPECT_EQ(result.replay_lines[0], c.args_line) << c.name;
  }
}

TEST(QuilletE2eTest, ProjectRegistrarsAndPluginsAsTheEngineSawThem) {
  std::vector<std::string> replay = {Request("quillet.engine", {"project"}),
                                     Request("quillet.engine", {"registrars"})};
  std::vector<std::string> plugin_channels;
  for (const std::string& name : kLibraryRegistrarNames) {
    plugin_channels.push_back("quillet.plugin." + name);
    replay.push_back(Request(plugin_channels.back(), {"name"}));
  }
  const QuilletResult result = RunQuillet(Replaying(replay, L"x"));
  ASSERT_EQ(result.exit_code, 0u) << Describe(result);
  ASSERT_EQ(result.replay_lines.size(), replay.size() + 1) << Describe(result);

  const std::optional<EncodableValue> project = Result(result.replay_lines[1], "quillet.engine");
  ASSERT_TRUE(project) << result.replay_lines[1];
  const auto& fields = std::get<EncodableList>(*project);
  ASSERT_EQ(fields.size(), 7u);
  EXPECT_EQ(std::get<std::string>(fields[0]), "data\\flutter_assets");
  EXPECT_EQ(std::get<std::string>(fields[1]), "data\\icudtl.dat");
  EXPECT_EQ(std::get<std::string>(fields[2]), "data\\app.so");
  EXPECT_EQ(std::get<std::string>(fields[3]), "");
  EXPECT_EQ(Texts(fields[4]), std::vector<std::string>{"x"});
  EXPECT_EQ(fields[5], EncodableValue(int32_t{0}));
  EXPECT_EQ(fields[6], EncodableValue(int32_t{0}));

  // The application relies on the order: ascending by registrar name.
  EXPECT_TRUE(std::is_sorted(kRegistrarNames.begin(), kRegistrarNames.end()));
  EXPECT_EQ(Texts(Result(result.replay_lines[2], "quillet.engine")), kRegistrarNames)
      << result.replay_lines[2];

  for (size_t i = 0; i < plugin_channels.size(); ++i) {
    const std::string& line = result.replay_lines[3 + i];
    const std::string name = plugin_channels[i].substr(std::string("quillet.plugin.").size());
    EXPECT_EQ(Result(line, plugin_channels[i]), EncodableValue(name)) << line;
  }
}

TEST(QuilletE2eTest, WindowOpensHiddenAtTheScaledGeometry) {
  struct Case {
    DWORD dpi;
    std::vector<int32_t> bounds;  // left, top, outer width, outer height
  };
  const std::vector<Case> cases = {
      {96, {10, 10, 1280, 720}},
      {120, {12, 12, 1600, 900}},
      {144, {15, 15, 1920, 1080}},
  };
  for (const Case& c : cases) {
    const ScopedLogPixels dpi(c.dpi);
    const QuilletResult result = RunQuillet(
        Replaying({Request("quillet.window", {"bounds"}), Request("quillet.window", {"visible"}),
                   Request("quillet.window", {"title"})}));
    ASSERT_EQ(result.exit_code, 0u) << c.dpi << " DPI\n" << Describe(result);
    ASSERT_EQ(result.replay_lines.size(), 4u) << c.dpi << " DPI\n" << Describe(result);
    EXPECT_EQ(Ints(Result(result.replay_lines[1], "quillet.window")), c.bounds)
        << c.dpi << " DPI: " << result.replay_lines[1];
    EXPECT_EQ(Result(result.replay_lines[2], "quillet.window"), EncodableValue(false))
        << c.dpi << " DPI: " << result.replay_lines[2];
    EXPECT_EQ(Result(result.replay_lines[3], "quillet.window"), EncodableValue("Quillet"))
        << c.dpi << " DPI: " << result.replay_lines[3];
  }
}

// The window as another program sees it while Quillet runs.
TEST(QuilletE2eTest, RunningWindowHostsTheViewFillingItsClientArea) {
  QuilletProcess quillet;
  ASSERT_TRUE(quillet.Start(Replaying({kStayOpen})));
  HWND window = nullptr;
  HWND content = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    window = HostWindow(quillet.pid());
    content = window ? GetWindow(window, GW_CHILD) : nullptr;
    return content != nullptr;
  })) << "no window with content from pid "
      << quillet.pid();

  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  EXPECT_STREQ(title, L"Quillet");
  EXPECT_FALSE(IsWindowVisible(window)) << "the host never shows the window";
  EXPECT_EQ(GetWindow(content, GW_HWNDNEXT), nullptr) << "exactly one content window";
  EXPECT_TRUE(Same(RectInParent(content), ClientOf(window)))
      << "content " << Text(RectInParent(content)) << ", client " << Text(ClientOf(window));

  // A resize from outside: the content follows the new client area.
  const RECT before = ClientOf(window);
  SetWindowPos(window, nullptr, 0, 0, 700, 400, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const bool followed = WaitUntil([&] {
    const RECT client = ClientOf(window);
    return client.right != before.right && Same(RectInParent(content), client);
  });
  EXPECT_TRUE(followed) << "content " << Text(RectInParent(content)) << ", client "
                        << Text(ClientOf(window));

  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(quillet.Wait(30000), 0u) << quillet.err();
  EXPECT_EQ(quillet.err(), "");
}

// Window creation events of the whole desktop, with the creating thread.
class WindowEventLog {
 public:
  WindowEventLog() {
    instance_ = this;
    hook_ = SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_SHOW, nullptr, OnEvent, 0, 0,
                            WINEVENT_OUTOFCONTEXT);
  }
  ~WindowEventLog() {
    if (hook_) UnhookWinEvent(hook_);
    instance_ = nullptr;
  }
  bool active() const { return hook_ != nullptr; }
  // Window events (creation or showing) that `thread` caused, as text.
  // Message-only windows are left out: COM creates one for every
  // apartment, and nothing of them can be seen.
  std::vector<std::string> From(DWORD thread) const {
    std::vector<std::string> found;
    for (const Event& e : events_) {
      if (e.thread != thread || e.message_only) continue;
      found.push_back((e.event == EVENT_OBJECT_CREATE ? "create " : "show ") +
                      quillet::NativeToUtf8(e.class_name));
    }
    return found;
  }

 private:
  struct Event {
    DWORD event;
    HWND window;
    DWORD thread;
    // Both read when the event arrives, while the window still exists.
    std::wstring class_name;
    bool message_only;
  };
  static bool MessageOnly(HWND window) {
    HWND top = GetAncestor(window, GA_ROOT);
    return GetAncestor(top ? top : window, GA_PARENT) != GetDesktopWindow();
  }
  static void CALLBACK OnEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG,
                               DWORD thread, DWORD) {
    if (instance_ && object == OBJID_WINDOW && window &&
        (event == EVENT_OBJECT_CREATE || event == EVENT_OBJECT_SHOW)) {
      instance_->events_.push_back({event, window, thread, ClassOf(window), MessageOnly(window)});
    }
  }
  static inline WindowEventLog* instance_ = nullptr;
  HWINEVENTHOOK hook_ = nullptr;
  std::vector<Event> events_;
};

// Starts Quillet suspended, so its main thread is known before it runs.
struct SuspendedQuillet {
  PROCESS_INFORMATION info{};
  quillet::UniqueKernelHandle process, thread;

  bool Start(const std::wstring& replay_file) {
    SetEnvironmentVariableW(L"QUILLET_REPLAY", replay_file.c_str());
    std::wstring command = L"\"" + quillet_test::StagedAppDir() + L"\\Quillet.exe\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    const std::wstring folder = quillet_test::NewTempDir();
    const bool started =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                       folder.c_str(), &startup, &info) != FALSE;
    SetEnvironmentVariableW(L"QUILLET_REPLAY", nullptr);
    if (!started) return false;
    process.reset(info.hProcess);
    thread.reset(info.hThread);
    return true;
  }
};

TEST(QuilletE2eTest, SecondInstanceEndsWithOneAndShowsNothing) {
  WindowEventLog events;
  ASSERT_TRUE(events.active());

  QuilletProcess first;
  ASSERT_TRUE(first.Start(Replaying({kStayOpen})));
  HWND first_window = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    first_window = HostWindow(first.pid());
    return first_window && GetWindow(first_window, GW_CHILD);
  }));
  const DWORD first_thread = GetWindowThreadProcessId(first_window, nullptr);
  // The log sees a window being created in another process at all.
  ASSERT_TRUE(WaitUntil([&] { return !events.From(first_thread).empty(); }))
      << "no window events from the first instance";

  const std::wstring replay = quillet_test::NewTempDir() + L"\\replay.txt";
  quillet_test::WriteFileBytes(replay, Request("quillet.window", {"visible"}) + "\n");
  SuspendedQuillet second;
  ASSERT_TRUE(second.Start(replay));
  const DWORD second_thread = second.info.dwThreadId;
  ResumeThread(second.thread.get());
  ASSERT_TRUE(WaitUntil(
      [&] { return WaitForSingleObject(second.process.get(), 0) == WAIT_OBJECT_0; }, 60000));
  DWORD exit_code = 0;
  GetExitCodeProcess(second.process.get(), &exit_code);
  EXPECT_EQ(exit_code, 1u);
  // Let any late event reach the log before reading it.
  WaitUntil([] { return false; }, 300);
  const auto second_events = events.From(second_thread);
  EXPECT_TRUE(second_events.empty()) << ::testing::PrintToString(second_events);

  // The first instance noticed nothing.
  EXPECT_EQ(first.Wait(0), static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_TRUE(IsWindow(first_window));
  EXPECT_FALSE(IsWindowVisible(first_window));
  PostMessageW(first_window, WM_CLOSE, 0, 0);
  EXPECT_EQ(first.Wait(30000), 0u);
  ASSERT_FALSE(first.replay_lines().empty());
  EXPECT_EQ(first.replay_lines()[0], "args");
}

// A window of this test process with the host's window class: another
// program that happens to use it. Counts the data sent to it.
class DecoyWindow {
 public:
  DecoyWindow() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = Procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kClassName;
    RegisterClassW(&window_class);
    window_.reset(CreateWindowExW(0, kClassName, L"Quillet", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
  }
  ~DecoyWindow() {
    window_.reset();
    UnregisterClassW(kClassName, GetModuleHandleW(nullptr));
  }
  bool exists() const { return static_cast<bool>(window_); }
  static int copies_received() { return copies_received_; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COPYDATA) {
      ++copies_received_;
      return TRUE;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }
  static inline int copies_received_ = 0;
  quillet::UniqueWindow window_;
};

// The replay line the stand-in application writes for the launches it got.
std::string LaunchesLine(const std::vector<std::vector<std::string>>& launches) {
  EncodableList lists;
  for (const auto& arguments : launches) {
    lists.emplace_back(EncodableList(arguments.begin(), arguments.end()));
  }
  return "launches " +
         Hex(*flutter::StandardMessageCodec::GetInstance().EncodeMessage(EncodableValue(lists)));
}

// Starts the first instance and waits until its application listens for
// launches, which it reports with the first "launches" line.
void StartListening(QuilletProcess* first, const QuilletRun& run, size_t first_launches_line) {
  ASSERT_TRUE(first->Start(run));
  ASSERT_TRUE(WaitUntil([&] { return first->replay_lines().size() > first_launches_line; }))
      << Describe({first->Wait(0), false, first->out(), first->err(), first->replay_lines()});
  ASSERT_EQ(first->replay_lines()[first_launches_line], "launches 0c00");
}

// Runs a later launch to its end; this thread handles its messages
// meanwhile, so a window of the test's own could take what it is sent.
DWORD LaunchAgain(const std::wstring& command_tail, const std::wstring& working_dir = L"",
                  const std::wstring& app_dir = L"") {
  QuilletRun run;
  run.command_tail = command_tail;
  run.working_dir = working_dir;
  run.app_dir = app_dir;
  QuilletProcess later;
  EXPECT_TRUE(later.Start(run));
  EXPECT_TRUE(WaitUntil([&] { return later.Wait(0) != STILL_ACTIVE; }));
  EXPECT_EQ(later.err(), "");
  return later.Wait(0);
}

TEST(QuilletE2eTest, LaterLaunchesHandTheirArgumentsToTheRunningInstance) {
  QuilletProcess first;
  ASSERT_NO_FATAL_FAILURE(
      StartListening(&first, Replaying({"launches", "launches 2", kStayOpen}), 1));
  DecoyWindow decoy;
  ASSERT_TRUE(decoy.exists());

  EXPECT_EQ(LaunchAgain(L"quillet://open?note=7 Gr\u00fc\u00dfe \"\""), 1u);
  EXPECT_EQ(LaunchAgain(L""), 1u);

  ASSERT_TRUE(WaitUntil([&] { return first.replay_lines().size() > 2; }));
  EXPECT_EQ(first.replay_lines()[2], LaunchesLine({{"quillet://open?note=7",
                                                    "Gr\xc3\xbc\xc3\x9f"
                                                    "e",
                                                    ""},
                                                   {}}));
  EXPECT_EQ(DecoyWindow::copies_received(), 0) << "another program got a launch";
  // Never shown by the application, so it stays hidden.
  const HWND window = HostWindow(first.pid());
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(IsWindowVisible(window));
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(first.Wait(30000), 0u);
  EXPECT_EQ(first.err(), "");
}

TEST(QuilletE2eTest, ALaunchRestoresTheShownWindowAndBringsItForward) {
  QuilletProcess first;
  ASSERT_NO_FATAL_FAILURE(StartListening(
      &first, Replaying({Request("quillet.window", {"show"}), "launches", "launches 1", kStayOpen}),
      2));
  const HWND window = HostWindow(first.pid());
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(WaitUntil([&] { return IsIconic(window) != FALSE; }));

  EXPECT_EQ(LaunchAgain(L"again"), 1u);
  ASSERT_TRUE(WaitUntil([&] { return first.replay_lines().size() > 3; }));
  EXPECT_EQ(first.replay_lines()[3], LaunchesLine({{"again"}}));
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_FALSE(IsIconic(window));
  EXPECT_EQ(GetForegroundWindow(), window);
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(first.Wait(30000), 0u);
}

TEST(QuilletE2eTest, MalformedHandOversAreDroppedAndTheInstanceCarriesOn) {
  QuilletProcess first;
  ASSERT_NO_FATAL_FAILURE(StartListening(
      &first,
      Replaying({"launches", "launches 1", Request("quillet.window", {"visible"}), kStayOpen}), 1));
  const HWND window = HostWindow(first.pid());
  ASSERT_NE(window, nullptr);

  const auto& codec = flutter::StandardMessageCodec::GetInstance();
  const std::vector<uint8_t> oversized =
      *codec.EncodeMessage(EncodableValue(EncodableList{EncodableValue(std::string(140000, 'x'))}));
  const std::vector<uint8_t> valid = *codec.EncodeMessage(
      EncodableValue(EncodableList{EncodableValue("C:\\"), EncodableValue("sneaked")}));
  struct Sent {
    ULONG_PTR tag;
    std::vector<uint8_t> bytes;
  };
  const Sent sent[] = {
      {0x514c4c32, oversized},
      {0x514c4c32, *codec.EncodeMessage(EncodableValue(EncodableList{EncodableValue(7)}))},
      {0x514c4c32, {0x0c, 0xff, 0xff, 0xff, 0xff, 0x7f}},
      {0x12345678, valid},
  };
  for (const Sent& s : sent) {
    COPYDATASTRUCT data{s.tag, static_cast<DWORD>(s.bytes.size()),
                        const_cast<uint8_t*>(s.bytes.data())};
    DWORD_PTR taken = TRUE;
    EXPECT_NE(SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                  SMTO_BLOCK, 30000, &taken),
              0);
    EXPECT_EQ(taken, static_cast<DWORD_PTR>(FALSE));
  }

  EXPECT_EQ(LaunchAgain(L"after"), 1u);
  ASSERT_TRUE(WaitUntil([&] { return first.replay_lines().size() > 3; }));
  EXPECT_EQ(first.replay_lines()[2], LaunchesLine({{"after"}}));
  EXPECT_EQ(Result(first.replay_lines()[3], "quillet.window"), EncodableValue(false));
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(first.Wait(30000), 0u);
  const std::vector<std::string> warnings = Lines(first.err());
  EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                          [](const std::string& line) {
                            return line.rfind("Dropped a launch handed over by another instance: ",
                                              0) == 0;
                          }),
            4)
      << first.err();
}

// Whether some process holds the single-instance guard.
bool GuardHeld() {
  const quillet::UniqueKernelHandle guard(OpenEventW(SYNCHRONIZE, FALSE, L"Global\\zz.quillet"));
  return static_cast<bool>(guard);
}

// The stand-in engine's seams: it takes this long to start, or to stop (both
// while its window goes and after, as the process ends).
std::pair<std::wstring, std::wstring> EngineStartsIn(const wchar_t* ms) {
  return {L"QUILLET_ENGINE_START_MS", ms};
}
std::pair<std::wstring, std::wstring> EngineStopsIn(const wchar_t* ms) {
  return {L"QUILLET_ENGINE_STOP_MS", ms};
}

// The moments a click finds the first instance in: starting, its
// application not listening yet; a launch arrives once, in order.
TEST(QuilletE2eTest, LaunchesWhileTheFirstInstanceStartsArriveOnceInOrder) {
  QuilletProcess first;
  QuilletRun run = Replaying({"sleep 3000", "listen", "launches 3", kStayOpen});
  run.env = {EngineStartsIn(L"3000")};
  ASSERT_TRUE(first.Start(run));
  ASSERT_TRUE(WaitUntil(GuardHeld));

  // Each returns once the first instance took its launch.
  EXPECT_EQ(LaunchAgain(L"one"), 1u);
  EXPECT_EQ(LaunchAgain(L"two \"\""), 1u);
  EXPECT_EQ(LaunchAgain(L"three"), 1u);

  ASSERT_TRUE(WaitUntil([&] { return first.replay_lines().size() > 2; }))
      << Describe({first.Wait(0), false, first.out(), first.err(), first.replay_lines()});
  // The host's answer to ["listen"]: [null].
  EXPECT_EQ(first.replay_lines()[1], "quillet.instance 0c0100");
  EXPECT_EQ(first.replay_lines()[2], LaunchesLine({{"one"}, {"two", ""}, {"three"}}));
  const HWND window = HostWindow(first.pid());
  ASSERT_NE(window, nullptr);
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(first.Wait(30000), 0u);
  EXPECT_EQ(first.err(), "");
}

TEST(QuilletE2eTest, ABurstOfLaunchesWhileTheFirstInstanceStartsArrivesWhole) {
  QuilletProcess first;
  QuilletRun run = Replaying({"launches 5", kStayOpen});
  run.env = {EngineStartsIn(L"3000")};
  ASSERT_TRUE(first.Start(run));
  ASSERT_TRUE(WaitUntil(GuardHeld));

  std::vector<std::unique_ptr<QuilletProcess>> burst;
  for (int i = 0; i < 5; ++i) {
    QuilletRun later;
    later.command_tail = L"burst-" + std::to_wstring(i);
    burst.push_back(std::make_unique<QuilletProcess>());
    EXPECT_TRUE(burst.back()->Start(later));
  }
  for (const auto& later : burst) {
    EXPECT_EQ(later->Wait(60000), 1u);
    EXPECT_EQ(later->err(), "");
  }

  ASSERT_TRUE(WaitUntil([&] { return first.replay_lines().size() > 1; }))
      << Describe({first.Wait(0), false, first.out(), first.err(), first.replay_lines()});
  // The order among processes started together is the system's; each
  // arrives once.
  const std::string line = first.replay_lines()[1];
  ASSERT_EQ(line.rfind("launches ", 0), 0u) << line;
  auto value = flutter::StandardMessageCodec::GetInstance().DecodeMessage(
      quillet_test::Unhex(line.substr(9)));
  ASSERT_TRUE(value);
  std::vector<std::string> arrived;
  for (const EncodableValue& launch : std::get<EncodableList>(*value)) {
    const std::vector<std::string> arguments = Texts(launch);
    ASSERT_EQ(arguments.size(), 1u);
    arrived.push_back(arguments[0]);
  }
  std::sort(arrived.begin(), arrived.end());
  EXPECT_EQ(arrived,
            (std::vector<std::string>{"burst-0", "burst-1", "burst-2", "burst-3", "burst-4"}));
  PostMessageW(HostWindow(first.pid()), WM_CLOSE, 0, 0);
  EXPECT_EQ(first.Wait(30000), 0u);
  EXPECT_EQ(first.err(), "");
}

// A click right after closing: the closing instance takes no launch, and the
// later one runs as the instance with its own arguments.
TEST(QuilletE2eTest, ALaunchRightAfterClosingRunsAsTheInstance) {
  for (const bool window_gone : {false, true}) {
    SCOPED_TRACE(window_gone ? "its window is gone, the process not yet"
                             : "its engine is stopping");
    QuilletProcess first;
    QuilletRun run = Replaying({"launches", kStayOpen});
    run.env = {EngineStopsIn(L"2500")};
    ASSERT_NO_FATAL_FAILURE(StartListening(&first, run, 1));
    const HWND window = HostWindow(first.pid());
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_CLOSE, 0, 0);
    if (window_gone) {
      ASSERT_TRUE(WaitUntil([&] { return !IsWindow(window); }));
    }

    const QuilletResult later = RunQuillet(Replaying({"# runs as the instance"}, L"after close"));
    EXPECT_EQ(later.exit_code, 0u) << Describe(later);
    ASSERT_FALSE(later.replay_lines.empty()) << Describe(later);
    EXPECT_EQ(later.replay_lines[0], "args 6166746572 636c6f7365");  // "after", "close"
    EXPECT_EQ(later.err, "");
    EXPECT_EQ(first.Wait(30000), 0u);
    EXPECT_EQ(first.replay_lines().size(), 2u) << "the closing instance took a launch";
    EXPECT_EQ(first.err(), "");
  }
}

// The guard is held by something that is not this program in this session
// and of this user (here: the test itself), so no one can take the launch.
TEST(QuilletE2eTest, ALaunchThatReachesNoOneSaysWhyAndEndsWithOne) {
  const quillet::UniqueKernelHandle guard(
      CreateEventW(nullptr, FALSE, FALSE, L"Global\\zz.quillet"));
  ASSERT_TRUE(guard);
  DecoyWindow decoy;
  ASSERT_TRUE(decoy.exists());
  QuilletRun run;
  run.command_tail = L"quillet://open?note=7";
  const QuilletResult later = RunQuillet(run);
  EXPECT_EQ(later.exit_code, 1u) << Describe(later);
  EXPECT_EQ(Lines(later.err),
            std::vector<std::string>{
                "This launch of Quillet reached no running instance: the instance holding the "
                "guard showed no window of Quillet in this session and of this user within 10 "
                "seconds."});
  EXPECT_EQ(DecoyWindow::copies_received(), 0);
}

// The replay line of the working directories of the launches so far.
std::string FoldersLine(const std::vector<std::string>& folders) {
  EncodableList texts(folders.begin(), folders.end());
  return "folders " +
         Hex(*flutter::StandardMessageCodec::GetInstance().EncodeMessage(EncodableValue(texts)));
}

// The command the registration runs for a link: the shell pastes the link
// between the quotes verbatim.
std::wstring LinkCommandTail(const std::wstring& link) { return L"--open-link \"" + link + L"\""; }

// Crafted links, each pasted verbatim as the shell does. What is taken
// reaches the application as one argument equal to the link; what is
// refused never starts the application and says why.
struct CraftedLink {
  const char* what;
  std::wstring link;
  std::string utf8;     // what the application gets
  const char* refusal;  // or why it is refused
};
const std::vector<CraftedLink>& CraftedLinks() {
  static const std::vector<CraftedLink> links = {
      {"quotes around switches", L"quillet://x\" --flag \"y", "quillet://x\" --flag \"y", ""},
      {"a trailing backslash", L"quillet://a\\", "quillet://a\\", ""},
      {"spaces", L"quillet://open?t=a b  c", "quillet://open?t=a b  c", ""},
      {"percent escapes", L"quillet://x%22%20--flag", "quillet://x%22%20--flag", ""},
      {"not ASCII", L"QUILLET://Gr\u00fc\u00dfe",
       "QUILLET://Gr\xc3\xbc\xc3\x9f"
       "e",
       ""},
      {"a control character", L"quillet://x\x1b[2J", "", "it holds a control character"},
      {"another scheme", L"file:///C:/Windows", "", "it does not start with \"quillet:\""},
  };
  return links;
}

std::string RefusalLine(const char* refusal) {
  return std::string("Quillet did not open the link it was given: ") + refusal + ".";
}

TEST(QuilletE2eTest, ALinkIsOneArgumentOrIsRefusedWithItsReason) {
  for (const CraftedLink& c : CraftedLinks()) {
    SCOPED_TRACE(c.what);
    const QuilletResult result = RunQuillet(Replaying({"# args only"}, LinkCommandTail(c.link)));
    if (*c.refusal == '\0') {
      EXPECT_EQ(result.exit_code, 0u) << Describe(result);
      ASSERT_FALSE(result.replay_lines.empty()) << Describe(result);
      EXPECT_EQ(result.replay_lines[0], "args " + Hex({c.utf8.begin(), c.utf8.end()}));
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_EQ(result.exit_code, 1u) << Describe(result);
      EXPECT_TRUE(result.replay_lines.empty()) << Describe(result);
      EXPECT_EQ(Lines(result.err), std::vector<std::string>{RefusalLine(c.refusal)});
    }
  }
}

TEST(QuilletE2eTest, ALinkHandedOverIsOneArgumentFromTheExecutablesFolder) {
  QuilletProcess first;
  ASSERT_NO_FATAL_FAILURE(
      StartListening(&first, Replaying({"launches", "launches 5", "folders", kStayOpen}), 1));
  std::vector<std::vector<std::string>> taken;
  for (const CraftedLink& c : CraftedLinks()) {
    SCOPED_TRACE(c.what);
    QuilletRun run;
    run.command_tail = LinkCommandTail(c.link);
    const QuilletResult later = RunQuillet(run);
    EXPECT_EQ(later.exit_code, 1u) << Describe(later);
    if (*c.refusal == '\0') {
      EXPECT_EQ(later.err, "");
      taken.push_back({c.utf8});
    } else {
      EXPECT_EQ(Lines(later.err), std::vector<std::string>{RefusalLine(c.refusal)});
    }
  }
  ASSERT_TRUE(WaitUntil([&] { return first.replay_lines().size() > 3; }))
      << Describe({first.Wait(0), false, first.out(), first.err(), first.replay_lines()});
  EXPECT_EQ(first.replay_lines()[2], LaunchesLine(taken));
  // A link reads nothing from the folder it was opened from.
  const std::string app = quillet::NativeToUtf8(quillet_test::StagedAppDir());
  EXPECT_EQ(first.replay_lines()[3], FoldersLine(std::vector<std::string>(taken.size(), app)));
  PostMessageW(HostWindow(first.pid()), WM_CLOSE, 0, 0);
  EXPECT_EQ(first.Wait(30000), 0u);
  EXPECT_EQ(first.err(), "");
}

// A configuration file planted where a link was opened from gives the
// application nothing: the one beside the executable is found, or none.
TEST(QuilletE2eTest, ALinkTakesTheConfigurationBesideTheExecutableNotThePlantedOne) {
  const auto config = [](const char* project) {
    return std::string(R"({"project_info": {"project_number": "s", "project_id": ")") + project +
           R"("}, "client": [{"client_info": {"mobilesdk_app_id": "a",
               "android_client_info": {"package_name": "pkg"}},
               "api_key": [{"current_key": "k"}]}]})";
  };
  const std::wstring planted = quillet_test::NewTempDir();
  ASSERT_TRUE(quillet_test::WriteFileBytes(planted + L"\\google-services.json",
                                           config("planted-elsewhere")));
  const std::wstring app = quillet_test::CopyStagedApp();
  ASSERT_FALSE(app.empty());
  const std::string options_request =
      "dev.flutter.pigeon.FirebaseCoreHostApi.optionsFromResource 0c00";
  const std::string planted_hex =
      Hex({std::begin("planted-elsewhere"), std::end("planted-elsewhere") - 1});
  const std::string beside_hex =
      Hex({std::begin("beside-the-exe"), std::end("beside-the-exe") - 1});
  for (const bool beside : {false, true}) {
    SCOPED_TRACE(beside ? "a file beside the executable" : "no file beside the executable");
    if (beside) {
      ASSERT_TRUE(
          quillet_test::WriteFileBytes(app + L"\\google-services.json", config("beside-the-exe")));
    }
    QuilletRun run = Replaying({options_request}, LinkCommandTail(L"quillet://open"));
    run.app_dir = app;
    run.working_dir = planted;
    const QuilletResult result = RunQuillet(run);
    ASSERT_EQ(result.exit_code, 0u) << Describe(result);
    ASSERT_EQ(result.replay_lines.size(), 2u) << Describe(result);
    EXPECT_EQ(result.replay_lines[1].find(planted_hex), std::string::npos)
        << result.replay_lines[1];
    EXPECT_EQ(result.replay_lines[1].find(beside_hex) != std::string::npos, beside)
        << result.replay_lines[1];
  }
  // Without the link, the working directory still comes first.
  QuilletRun plain = Replaying({options_request});
  plain.app_dir = app;
  plain.working_dir = planted;
  const QuilletResult result = RunQuillet(plain);
  ASSERT_EQ(result.replay_lines.size(), 2u) << Describe(result);
  EXPECT_NE(result.replay_lines[1].find(planted_hex), std::string::npos) << result.replay_lines[1];
}

// Relative paths resolve where the later launch was started; any copy of
// Quillet, wherever it lies, hands over to the running one.
TEST(QuilletE2eTest, AHandOverCarriesItsFolderFromAnyCopy) {
  const std::wstring copy = quillet_test::CopyStagedApp();
  ASSERT_FALSE(copy.empty());
  QuilletProcess first;
  QuilletRun run = Replaying({"launches", "launches 2", "folders", kStayOpen});
  run.app_dir = copy;
  ASSERT_NO_FATAL_FAILURE(StartListening(&first, run, 1));
  const std::wstring typed_here = quillet_test::NewTempDir() + L"\\t\u00e9st";
  ASSERT_TRUE(CreateDirectoryW(typed_here.c_str(), nullptr));

  EXPECT_EQ(LaunchAgain(L"notes\\today.md", typed_here), 1u);
  EXPECT_EQ(LaunchAgain(L"from-the-copy", typed_here, copy), 1u);

  ASSERT_TRUE(WaitUntil([&] { return first.replay_lines().size() > 3; }))
      << Describe({first.Wait(0), false, first.out(), first.err(), first.replay_lines()});
  EXPECT_EQ(first.replay_lines()[2], LaunchesLine({{"notes\\today.md"}, {"from-the-copy"}}));
  const std::string folder = quillet::NativeToUtf8(typed_here);
  EXPECT_EQ(first.replay_lines()[3], FoldersLine({folder, folder}));
  PostMessageW(HostWindow(first.pid()), WM_CLOSE, 0, 0);
  EXPECT_EQ(first.Wait(30000), 0u);
  EXPECT_EQ(first.err(), "");
}

// The texts of a message box of `pid` titled Quillet, or nothing yet.
HWND QuilletMessageBox(DWORD pid) {
  for (HWND window : quillet_test::ProcessWindows(pid)) {
    wchar_t title[32] = {};
    GetWindowTextW(window, title, 32);
    if (ClassOf(window) == L"#32770" && std::wstring(title) == L"Quillet") return window;
  }
  return nullptr;
}

std::vector<std::string> ChildTexts(HWND window) {
  std::vector<std::string> texts;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t text[512] = {};
    GetWindowTextW(child, text, 512);
    if (ClassOf(child) == L"Static" && text[0] != L'\0')
      texts.push_back(quillet::NativeToUtf8(text));
  }
  return texts;
}

// Started with no console (as from Explorer, a shortcut or a link), a
// launch that cannot go on also says why in a message box, and still ends
// with 1. Its parent here is a command processor without a console.
TEST(QuilletE2eTest, WithoutAConsoleAFailedLaunchShowsItsReasonInABox) {
  struct Case {
    const char* what;
    std::wstring tail;
    bool hold_guard;
    std::string line;
  };
  const Case cases[] = {
      {"a refused link", L"--open-link https://x", false,
       RefusalLine("it does not start with \"quillet:\"")},
      {"no instance answers", L"quillet://x", true,
       "This launch of Quillet reached no running instance: the instance holding the guard "
       "showed no window of Quillet in this session and of this user within 10 seconds."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    quillet::UniqueKernelHandle guard;
    if (c.hold_guard) {
      guard.reset(CreateEventW(nullptr, FALSE, FALSE, L"Global\\zz.quillet"));
      ASSERT_TRUE(guard);
    }
    std::wstring command =
        L"cmd.exe /c \"" + quillet_test::StagedAppDir() + L"\\Quillet.exe\" " + c.tail;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    SetEnvironmentVariableW(L"QUILLET_REPLAY", nullptr);
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                               nullptr, quillet_test::NewTempDir().c_str(), &startup, &info));
    const quillet::UniqueKernelHandle shell(info.hProcess), shell_thread(info.hThread);
    // Quillet is the command processor's child: found by its box.
    // The texts are read once, where the box is found: under load a second
    // read of another process's controls can come back empty.
    HWND box = nullptr;
    DWORD quillet_pid = 0;
    std::vector<std::string> texts;
    ASSERT_TRUE(WaitUntil([&] {
      HWND found = FindWindowW(L"#32770", L"Quillet");
      if (found == nullptr) return false;
      GetWindowThreadProcessId(found, &quillet_pid);
      box = QuilletMessageBox(quillet_pid);
      if (box != nullptr) texts = ChildTexts(box);
      return !texts.empty();
    })) << "no message box titled Quillet";
    const quillet::UniqueKernelHandle quillet(
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, quillet_pid));
    ASSERT_TRUE(quillet);
    EXPECT_EQ(texts, std::vector<std::string>{c.line});
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_EQ(WaitForSingleObject(quillet.get(), 30000), WAIT_OBJECT_0);
    DWORD exit_code = 0;
    GetExitCodeProcess(quillet.get(), &exit_code);
    EXPECT_EQ(exit_code, 1u);
    WaitForSingleObject(shell.get(), 30000);
  }
}

// A window station of the test's own that no user sees, as a scheduled task
// run whether or not the user is signed in gets, with its desktop.
class HiddenStation {
 public:
  HiddenStation() {
    name_ = L"quillet-hidden-" + std::to_wstring(GetCurrentProcessId());
    station_ = CreateWindowStationW(name_.c_str(), 0, WINSTA_ALL_ACCESS, nullptr);
    if (station_ == nullptr) return;
    // A desktop is made in the process's own station: this one's, briefly.
    const HWINSTA own = GetProcessWindowStation();
    if (!SetProcessWindowStation(station_)) return;
    desktop_ = CreateDesktopW(L"Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    SetProcessWindowStation(own);
  }
  ~HiddenStation() {
    if (desktop_) CloseDesktop(desktop_);
    if (station_) CloseWindowStation(station_);
  }
  bool ready() const { return desktop_ != nullptr; }
  std::wstring desktop() const { return name_ + L"\\Default"; }

 private:
  std::wstring name_;
  HWINSTA station_ = nullptr;
  HDESK desktop_ = nullptr;
};

// Started where no one sees anything and with no console or standard
// handles, a launch that cannot go on shows no message box, which would
// never be answered there: it ends with 1, its line in the log.
TEST(QuilletE2eTest, InAWindowStationNobodySeesAFailedLaunchShowsNoBox) {
  HiddenStation station;
  ASSERT_TRUE(station.ready()) << GetLastError();
  std::wstring command =
      L"\"" + quillet_test::StagedAppDir() + L"\\Quillet.exe\" --open-link https://x";
  std::wstring desktop = station.desktop();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.lpDesktop = desktop.data();
  PROCESS_INFORMATION info{};
  SetEnvironmentVariableW(L"QUILLET_REPLAY", nullptr);
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                             nullptr, quillet_test::NewTempDir().c_str(), &startup, &info));
  const quillet::UniqueKernelHandle quillet(info.hProcess), thread(info.hThread);
  const bool ended = WaitForSingleObject(quillet.get(), 30000) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(quillet.get(), 99);
  ASSERT_TRUE(ended) << "it waits for an answer nobody can give";
  DWORD exit_code = 0;
  GetExitCodeProcess(quillet.get(), &exit_code);
  EXPECT_EQ(exit_code, 1u);
  const std::vector<std::string> logged = quillet_test::LinesOf(info.dwProcessId);
  EXPECT_EQ(std::count(logged.begin(), logged.end(),
                       "ERROR instance: " + RefusalLine("it does not start with \"quillet:\"")),
            1)
      << ::testing::PrintToString(logged);
}

// The command the installer registers for quillet://, for the staged
// program: read from the installer's template, so the test follows it.
std::wstring RegisteredCommand() {
  const std::string wxs =
      quillet_test::ReadFileBytes(quillet_test::SourcePath(L"packaging\\quillet.wxs"));
  const size_t key = wxs.find(R"(Key="Software\Classes\quillet\shell\open\command")");
  const size_t value = key == std::string::npos ? key : wxs.find("Value=\"", key);
  if (value == std::string::npos) return {};
  const size_t start = value + 7;
  std::string command = wxs.substr(start, wxs.find('"', start) - start);
  for (size_t at; (at = command.find("&quot;")) != std::string::npos;) command.replace(at, 6, "\"");
  const std::string folder = "[INSTALLDIR]";
  const size_t at = command.find(folder);
  if (at == std::string::npos) return {};
  command.replace(at, folder.size(), quillet::NativeToUtf8(quillet_test::StagedAppDir()) + "\\");
  return quillet::Utf8ToNative(command);
}

// quillet:// registered for the staged program in the machine's classes,
// which Wine's start follows (it does not merge the user's), while it lives.
class ScopedLinkRegistration {
 public:
  explicit ScopedLinkRegistration(const std::wstring& command) {
    ok_ = Set(L"", L"", L"URL:Quillet") && Set(L"", L"URL Protocol", L"") &&
          Set(L"\\shell\\open\\command", L"", command);
  }
  ~ScopedLinkRegistration() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKey); }
  bool ok() const { return ok_; }

 private:
  static constexpr wchar_t kKey[] = L"Software\\Classes\\quillet";
  static bool Set(const std::wstring& subkey, const wchar_t* name, const std::wstring& data) {
    return RegSetKeyValueW(HKEY_LOCAL_MACHINE, (std::wstring(kKey) + subkey).c_str(),
                           *name ? name : nullptr, REG_SZ, data.c_str(),
                           static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) ==
           ERROR_SUCCESS;
  }
  bool ok_ = false;
};

// One argument as CommandLineToArgvW reads it back.
std::wstring Quoted(const std::wstring& text) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : text) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

// Opens `link` through the shell (start /wait), as a browser or a document
// would, from `folder`; the replay, when given, is for the instance it starts.
// A message box titled Quillet, if one comes, is read and closed.
struct ShellOpen {
  DWORD start_exit = STILL_ACTIVE;
  std::vector<std::string> box;
};
ShellOpen OpenThroughTheShell(const std::wstring& link, const std::wstring& replay = L"",
                              const std::wstring& replay_out = L"") {
  ShellOpen result;
  SetEnvironmentVariableW(L"QUILLET_REPLAY", replay.empty() ? nullptr : replay.c_str());
  SetEnvironmentVariableW(L"QUILLET_REPLAY_OUT", replay_out.empty() ? nullptr : replay_out.c_str());
  std::wstring command = L"start.exe /wait " + Quoted(link);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  const bool started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                     quillet_test::NewTempDir().c_str(), &startup, &info) != FALSE;
  SetEnvironmentVariableW(L"QUILLET_REPLAY", nullptr);
  SetEnvironmentVariableW(L"QUILLET_REPLAY_OUT", nullptr);
  if (!started) return result;
  const quillet::UniqueKernelHandle start(info.hProcess), start_thread(info.hThread);
  WaitUntil([&] {
    if (WaitForSingleObject(start.get(), 0) == WAIT_OBJECT_0) return true;
    const HWND box = FindWindowW(L"#32770", L"Quillet");
    if (box == nullptr) return false;
    // Read once: under load a second read can come back empty.
    std::vector<std::string> texts = ChildTexts(box);
    if (texts.empty()) return false;
    result.box = std::move(texts);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return false;
  });
  GetExitCodeProcess(start.get(), &result.start_exit);
  return result;
}

// Crafted links through the shell: each reaches the application as one
// argument equal to the link, or is refused with its reason, with no
// instance and with one running. (A text that does not start with quillet:
// is never given to Quillet by the shell; the direct tests above refuse it.)
TEST(QuilletE2eTest, CraftedLinksThroughTheShellAreOneArgumentOrRefused) {
  const std::wstring command = RegisteredCommand();
  ASSERT_NE(command.find(L"--open-link \"%1\""), std::wstring::npos)
      << quillet::NativeToUtf8(command);
  const ScopedLinkRegistration registration(command);
  ASSERT_TRUE(registration.ok());
  std::vector<std::vector<std::string>> taken;
  for (const CraftedLink& c : CraftedLinks()) {
    if (c.link.rfind(L"file:", 0) == 0) continue;
    SCOPED_TRACE(c.what);
    const std::wstring folder = quillet_test::NewTempDir();
    quillet_test::WriteFileBytes(folder + L"\\replay.txt", "# started for a link\n");
    const ShellOpen opened =
        OpenThroughTheShell(c.link, folder + L"\\replay.txt", folder + L"\\replay-out.txt");
    const std::vector<std::string> lines =
        Lines(quillet_test::ReadFileBytes(folder + L"\\replay-out.txt"));
    if (*c.refusal == '\0') {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines[0], "args " + Hex({c.utf8.begin(), c.utf8.end()}));
      EXPECT_TRUE(opened.box.empty());
      taken.push_back({c.utf8});
    } else {
      EXPECT_TRUE(lines.empty());
      // Started by the shell, it has no console: the reason shows in a box.
      EXPECT_EQ(opened.box, std::vector<std::string>{RefusalLine(c.refusal)});
    }
  }

  QuilletProcess first;
  ASSERT_NO_FATAL_FAILURE(StartListening(
      &first, Replaying({"launches", "launches " + std::to_string(taken.size()), kStayOpen}), 1));
  for (const CraftedLink& c : CraftedLinks()) {
    if (c.link.rfind(L"file:", 0) == 0) continue;
    SCOPED_TRACE(c.what);
    const ShellOpen opened = OpenThroughTheShell(c.link);
    EXPECT_EQ(opened.box, *c.refusal == '\0' ? std::vector<std::string>{}
                                             : std::vector<std::string>{RefusalLine(c.refusal)});
  }
  ASSERT_TRUE(WaitUntil([&] { return first.replay_lines().size() > 2; }))
      << Describe({first.Wait(0), false, first.out(), first.err(), first.replay_lines()});
  EXPECT_EQ(first.replay_lines()[2], LaunchesLine(taken));
  PostMessageW(HostWindow(first.pid()), WM_CLOSE, 0, 0);
  EXPECT_EQ(first.Wait(30000), 0u);
  EXPECT_EQ(first.err(), "");
}

TEST(QuilletE2eTest, MissingApplicationLibraryFailsWithOne) {
  const std::wstring app = quillet_test::CopyStagedApp();
  ASSERT_FALSE(app.empty());
  ASSERT_TRUE(DeleteFileW((app + L"\\data\\app.so").c_str()));
  QuilletRun run = Replaying({"# never runs"});
  run.app_dir = app;
  const QuilletResult result = RunQuillet(run);
  EXPECT_EQ(result.exit_code, 1u) << Describe(result);
  EXPECT_EQ(Lines(result.err), std::vector<std::string>{"Failed to create view controller."});
  EXPECT_TRUE(result.replay_lines.empty()) << Describe(result);
}

}  // namespace
