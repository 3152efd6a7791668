/*
 * Runs the staged program as a child process whose output goes to files in a temporary folder, and
 * reads those files back afterwards. RunQuillet shows the order of calls: Start, Wait, Kill after
 * a time-out, then the readers, which find their files through the folder that Start sets. The
 * program and its build folder are located through environment variables holding Unix paths,
 * turned into Wine's drive paths here. The other helpers convert bytes and text, find windows by
 * process, and wait while handling the calling thread's messages.
 */
#include "tests/support/quillet_process.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <sstream>

#include "system/text_conversion.h"

namespace quillet_test {
namespace {

// The first call returns the size with the terminating null, or 0 for an unset variable; the
// second returns the length without it, so the resize drops the null.
std::wstring Environment(const wchar_t* name) {
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  DWORD written = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(written);
  return value;
}

// Wine maps the Unix root to Z:, so a Unix path is a Windows path there.
std::wstring UnixToWindows(const std::wstring& path) {
  // "/build/out" becomes "Z:\build\out".
  std::wstring windows = L"Z:" + path;
  std::replace(windows.begin(), windows.end(), L'/', L'\\');
  return windows;
}

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
  return folder + L"\\" + name;
}

// The current environment with `overrides` applied, as a CreateProcessW block.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::wstring, std::wstring>>& overrides) {
  // Windows ignores case in variable names, so the upper-case key lets an override named "Path"
  // replace an inherited "PATH" instead of adding a second entry.
  std::map<std::wstring, std::wstring> entries;  // upper-case name -> "name=value"
  auto key = [](std::wstring name) {
    for (auto& c : name) c = static_cast<wchar_t>(towupper(c));
    return name;
  };
  // The block is a row of null-terminated strings, ended by an empty one.
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; entry && *entry; entry += wcslen(entry) + 1) {
    std::wstring text(entry);
    // The search starts at 1 because Windows keeps each drive's current folder in entries such as
    // "=C:=C:\work", whose names begin with an equals sign.
    size_t equals = text.find(L'=', 1);
    if (equals == std::wstring::npos) continue;
    entries[key(text.substr(0, equals))] = text;
  }
  if (block) FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : overrides) {
    // An empty value removes the variable, so the child does not see it at all.
    if (value.empty()) {
      entries.erase(key(name));
    } else {
      entries[key(name)] = name + L"=" + value;
    }
  }
  std::wstring result;
  for (const auto& [unused, entry] : entries) {
    result += entry;
    result += L'\0';
  }
  // This second null after the last entry ends the block.
  result += L'\0';
  return result;
}

// The child can write through this handle only because it is inheritable; the sharing mode lets a
// test read the file while the child still has it open.
quillet::UniqueFileHandle InheritableFile(const std::wstring& path) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return quillet::UniqueFileHandle(CreateFileW(path.c_str(), GENERIC_WRITE,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

// Only the folder from the environment is converted; `relative` is appended as it stands, so it
// needs backslashes already.
std::wstring BuildPath(const std::wstring& relative) {
  return Join(UnixToWindows(Environment(L"QUILLET_BUILD_DIR")), relative);
}

std::wstring SourcePath(const std::wstring& relative) {
  return Join(UnixToWindows(Environment(L"QUILLET_SOURCE_DIR")), relative);
}

std::wstring StagedAppDir() { return BuildPath(L"app"); }

// The process id, tick count and counter keep names apart between processes and between calls. A
// name that is taken is tried again with the next counter value; another failure gives an empty
// string.
std::wstring NewTempDir() {
  static std::atomic<int> counter{0};
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  for (;;) {
    std::wstring folder = std::wstring(temp) + L"quillet-test-" +
                          std::to_wstring(GetCurrentProcessId()) + L"-" +
                          std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++);
    if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
}

namespace {
bool CopyTree(const std::wstring& from, const std::wstring& to) {
  // The result is ignored because the folder may exist already; if it could not be made, copying a
  // file into it fails below.
  CreateDirectoryW(to.c_str(), nullptr);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(Join(from, L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // The call stands before `&& ok` so that it is made even after an earlier failure: the copy
      // goes on, and the result still says false.
      ok = CopyTree(Join(from, name), Join(to, name)) && ok;
    } else {
      ok = CopyFileW(Join(from, name).c_str(), Join(to, name).c_str(), FALSE) && ok;
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return ok;
}
}  // namespace

std::wstring CopyStagedApp() {
  // CopyTree makes only the last folder of its target path, so the parent has to exist first.
  std::wstring folder = Join(NewTempDir(), L"app");
  return CopyTree(StagedAppDir(), folder) ? folder : std::wstring();
}

QuilletProcess::~QuilletProcess() {
  // A test that returns early would otherwise leave the program running; Wait(0) only asks whether
  // it has ended.
  if (process_ && Wait(0) == STILL_ACTIVE) Kill();
}

bool QuilletProcess::Start(const QuilletRun& run) {
  folder_ = NewTempDir();
  const std::wstring app_dir = run.app_dir.empty() ? StagedAppDir() : run.app_dir;
  const std::wstring working_dir = run.working_dir.empty() ? NewTempDir() : run.working_dir;
  // The replay variables go after the caller's own entries, and later entries win in
  // EnvironmentBlock, so `run.env` cannot override them.
  auto env = run.env;
  if (!run.replay.empty()) {
    std::string requests;
    for (const std::string& line : run.replay) requests += line + "\n";
    WriteFileBytes(Join(folder_, L"replay.txt"), requests);
    env.emplace_back(L"QUILLET_REPLAY", Join(folder_, L"replay.txt"));
    env.emplace_back(L"QUILLET_REPLAY_OUT", Join(folder_, L"replay-out.txt"));
  } else {
    // Without this, a QUILLET_REPLAY set for the test process itself would reach the child and
    // take it out of demo mode.
    env.emplace_back(L"QUILLET_REPLAY", L"");
  }
  std::wstring block = EnvironmentBlock(env);

  // These two handles close when Start returns; the child keeps its inherited ones.
  quillet::UniqueFileHandle out = InheritableFile(Join(folder_, L"stdout.txt"));
  quillet::UniqueFileHandle err = InheritableFile(Join(folder_, L"stderr.txt"));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = out.get();
  startup.hStdError = err.get();

  // The quotes keep a path with spaces in one piece. CreateProcessW may write into the command
  // line, so it gets this string's own buffer.
  std::wstring command = L"\"" + Join(app_dir, L"Quillet.exe") + L"\"";
  if (!run.command_tail.empty()) command += L" " + run.command_tail;
  PROCESS_INFORMATION info{};
  // Handle inheritance has to be on here, or the standard handles in `startup` would mean nothing
  // in the child.
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                      block.data(), working_dir.c_str(), &startup, &info)) {
    return false;
  }
  CloseHandle(info.hThread);
  process_.reset(info.hProcess);
  pid_ = info.dwProcessId;
  return true;
}

// STILL_ACTIVE also comes back when no process was started.
DWORD QuilletProcess::Wait(DWORD timeout_ms) {
  if (!process_) return STILL_ACTIVE;
  if (WaitForSingleObject(process_.get(), timeout_ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process_.get(), &code);
  return code;
}

void QuilletProcess::Kill() {
  if (!process_) return;
  TerminateProcess(process_.get(), 255);
  // TerminateProcess returns before the process is gone; waiting lets its handles close before the
  // output files are read.
  WaitForSingleObject(process_.get(), 10000);
}

std::string QuilletProcess::out() const { return ReadFileBytes(Join(folder_, L"stdout.txt")); }
std::string QuilletProcess::err() const { return ReadFileBytes(Join(folder_, L"stderr.txt")); }
std::vector<std::string> QuilletProcess::replay_lines() const {
  return Lines(ReadFileBytes(Join(folder_, L"replay-out.txt")));
}

QuilletResult RunQuillet(const QuilletRun& run) {
  QuilletResult result;
  QuilletProcess process;
  if (!process.Start(run)) {
    // A failed start shows as exit code 0xFFFFFFFF with its reason in `err`.
    result.exit_code = static_cast<DWORD>(-1);
    result.err = "could not start Quillet.exe";
    return result;
  }
  result.exit_code = process.Wait(run.timeout_ms);
  // After a time-out `exit_code` stays STILL_ACTIVE, not the 255 that Kill gives, and what the
  // program wrote until then is still collected.
  if (result.exit_code == STILL_ACTIVE) {
    result.timed_out = true;
    process.Kill();
  }
  result.out = process.out();
  result.err = process.err();
  result.replay_lines = process.replay_lines();
  return result;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0xf];
  }
  return hex;
}

// Takes two digits at a time and drops an odd last one: "0a1" gives the single byte 0x0a.
// std::stoi throws when a pair does not start with a number.
std::vector<uint8_t> Unhex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// A file that is missing or cannot be opened reads as an empty string.
std::string ReadFileBytes(const std::wstring& path) {
  std::ifstream file(path.c_str(), std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream file(path.c_str(), std::ios::binary | std::ios::trunc);
  file << bytes;
  // Flushing first makes a failure to hand over buffered bytes count in the result.
  return static_cast<bool>(file.flush());
}

std::vector<HWND> ProcessWindows(DWORD pid) {
  struct Search {
    DWORD pid;
    std::vector<HWND> found;
  } search{pid, {}};
  // A lambda converts to the plain function pointer that EnumWindows takes only without captures,
  // so the search travels through the LPARAM. Returning TRUE continues with the next window.
  EnumWindows(
      [](HWND hwnd, LPARAM lparam) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lparam);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (owner == s->pid) s->found.push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Blank lines inside the text are kept, but a final line end adds none: "a\r\n\r\nb\n" gives "a",
// "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string Describe(const QuilletResult& result) {
  // Bounded, so that a run of thousands of requests still reads.
  constexpr size_t kMaxLines = 50, kMaxLine = 300, kMaxText = 2000;
  std::ostringstream text;
  text << "exit " << result.exit_code << (result.timed_out ? " (timed out)" : "")
       << "\nstdout: " << result.out.substr(0, kMaxText)
       << "\nstderr: " << result.err.substr(0, kMaxText) << "\nreplay ("
       << result.replay_lines.size() << " lines):";
  for (size_t i = 0; i < result.replay_lines.size() && i < kMaxLines; ++i) {
    text << "\n  " << result.replay_lines[i].substr(0, kMaxLine);
  }
  return text.str();
}

HWND HostWindow(DWORD pid) {
  for (HWND window : ProcessWindows(pid)) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (std::wstring(name) == L"FLUTTER_RUNNER_WIN32_WINDOW") return window;
  }
  return nullptr;
}

bool WaitUntil(const std::function<bool()>& probe, DWORD limit_ms) {
  const ULONGLONG deadline = GetTickCount64() + limit_ms;
  // The probe comes before the deadline check, so it runs at least once even with a limit of 0.
  while (!probe()) {
    if (GetTickCount64() >= deadline) return false;
    // Returns on a new message or after 10 ms, whichever is first, so the probe is asked again
    // soon in either case.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  return true;
}

DWORD RunToEnd(std::wstring command) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    return STILL_ACTIVE;
  }
  const quillet::UniqueKernelHandle process(info.hProcess), thread(info.hThread);
  // The probe only polls, with a time-out of 0, so that WaitUntil can handle messages in between.
  // Its result needs no check: a process still running gives STILL_ACTIVE as its exit code below.
  WaitUntil([&] { return WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0; });
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process.get(), &code);
  return code;
}

}  // namespace quillet_test
