// Starts the staged Quillet.exe under test (replay files, arguments, working
// folder, environment) and collects its exit code and output.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "system/unique_handle.h"

namespace quillet_test {

struct QuilletRun {
  std::wstring command_tail;        // appended after the quoted exe path (e.g. L"a b")
  std::vector<std::string> replay;  // replay request lines; empty = demo mode
  std::wstring app_dir;             // default: the staged build/app folder
  std::wstring working_dir;         // default: a fresh temporary folder
  std::vector<std::pair<std::wstring, std::wstring>> env;  // extra environment
  DWORD timeout_ms = 60000;
};

struct QuilletResult {
  DWORD exit_code = 0;
  bool timed_out = false;
  std::string out, err;
  std::vector<std::string> replay_lines;
};

QuilletResult RunQuillet(const QuilletRun& run);

// A started process, for tests that act while it runs.
class QuilletProcess {
 public:
  QuilletProcess() = default;
  ~QuilletProcess();
  bool Start(const QuilletRun& run);
  // The exit code, or STILL_ACTIVE after the time-out.
  DWORD Wait(DWORD timeout_ms);
  void Kill();
  DWORD pid() const { return pid_; }
  HANDLE handle() const { return process_.get(); }
  std::string out() const;
  std::string err() const;
  std::vector<std::string> replay_lines() const;

 private:
  quillet::UniqueKernelHandle process_;
  DWORD pid_ = 0;
  std::wstring folder_;  // holds stdout, stderr, the replay files
};

// Windows path of <build>/app and of <build>/<relative>.
std::wstring StagedAppDir();
std::wstring BuildPath(const std::wstring& relative);
std::wstring SourcePath(const std::wstring& relative);
// A fresh copy of the staged program in a temporary folder.
std::wstring CopyStagedApp();
// A new empty temporary folder.
std::wstring NewTempDir();

std::string Hex(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> Unhex(const std::string& hex);
std::string ReadFileBytes(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);

// Text split at line ends, without the carriage returns of text-mode output.
std::vector<std::string> Lines(const std::string& text);
// A run for failure messages: exit code, output, the first replay lines.
std::string Describe(const QuilletResult& result);

// The top-level windows of a process.
std::vector<HWND> ProcessWindows(DWORD pid);
// The host's top-level window (class FLUTTER_RUNNER_WIN32_WINDOW) in process
// `pid`, or null.
HWND HostWindow(DWORD pid);

// Polls until `probe` holds or `limit_ms` passes, handling this thread's
// messages meanwhile (window event hooks need them). A wait, never a measure.
bool WaitUntil(const std::function<bool()>& probe, DWORD limit_ms = 60000);

// Runs `command` to its end, handling this thread's messages meanwhile; its
// exit code, or STILL_ACTIVE when it could not start or did not end within a
// minute.
DWORD RunToEnd(std::wstring command);

}  // namespace quillet_test
