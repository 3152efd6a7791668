#include "runner/startup_utils.h"

#include <io.h>

#include <iostream>

#include "flutter_windows.h"
#include "runner/console_control.h"

namespace quillet {

namespace {

int ReopenStream(const char* path, const char* mode, FILE* stream) {
  FILE* reopened = nullptr;
  return freopen_s(&reopened, path, mode, stream);
}

void ResyncOutputStreams() { FlutterDesktopResyncOutputStreams(); }

// Attached to the parent's console afterwards. A process that has one
// already (Wine gives a GUI process its parent's) is refused with
// ERROR_ACCESS_DENIED, and is attached all the same.
BOOL WINAPI AttachToConsole(DWORD process_id) {
  return ::AttachConsole(process_id) || ::GetLastError() == ERROR_ACCESS_DENIED;
}

DWORD StdHandleType(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return FILE_TYPE_UNKNOWN;
  return ::GetFileType(handle);
}

void AdoptStdHandle(DWORD which, FILE* stream) {
  const intptr_t handle = ::_get_osfhandle(_fileno(stream));
  if (handle != -1) ::SetStdHandle(which, reinterpret_cast<HANDLE>(handle));
}

// A file, a pipe or a device (NUL, or a console already) is where the
// starter sent the stream; only a stream that goes nowhere is pointed at
// the console.
bool GoesNowhere(DWORD file_type) {
  return file_type != FILE_TYPE_DISK && file_type != FILE_TYPE_PIPE && file_type != FILE_TYPE_CHAR;
}

// Points `stream` at the attached console; true when it was re-opened.
bool ReopenOnConsole(const ConsoleApi& api, DWORD which, FILE* stream) {
  if (api.reopen_stream("CONOUT$", "w", stream) != 0) return false;
  api.adopt_std_handle(which, stream);
  return true;
}

}  // namespace

const ConsoleApi& SystemConsoleApi() {
  static const ConsoleApi api = {
      AttachToConsole,     ::IsDebuggerPresent, ::AllocConsole, ReopenStream,           ::_dup2,
      ResyncOutputStreams, StdHandleType,       AdoptStdHandle, ::SetConsoleCtrlHandler};
  return api;
}

bool SetUpConsole(const ConsoleApi& api) {
  // Looked at before attaching, while the handles are still the starter's.
  const bool output_free = GoesNowhere(api.std_handle_type(STD_OUTPUT_HANDLE));
  const bool error_free = GoesNowhere(api.std_handle_type(STD_ERROR_HANDLE));
  if (api.attach_console(ATTACH_PARENT_PROCESS)) {
    // Windows gives a GUI process no console streams of its own: without
    // this, what it writes appears nowhere.
    bool reopened = output_free && ReopenOnConsole(api, STD_OUTPUT_HANDLE, stdout);
    reopened = (error_free && ReopenOnConsole(api, STD_ERROR_HANDLE, stderr)) || reopened;
    if (reopened) {
      std::ios::sync_with_stdio(true);
      api.resync_output_streams();
    }
    api.set_ctrl_handler(HandleConsoleControl, TRUE);
    return true;
  }
  return api.is_debugger_present() && AttachNewConsole(api);
}

bool StandardErrorIsOpen() {
  // Only a starter that handed over its handles reads them: a handle value
  // left from elsewhere can name an unrelated object of this process.
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  ::GetStartupInfoW(&startup);
  if ((startup.dwFlags & STARTF_USESTDHANDLES) == 0) return false;
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  return error != nullptr && error != INVALID_HANDLE_VALUE &&
         ::GetFileType(error) != FILE_TYPE_UNKNOWN;
}

bool AttachNewConsole(const ConsoleApi& api) {
  if (!api.alloc_console()) return false;
  if (api.reopen_stream("CONOUT$", "w", stdout) != 0) {
    api.duplicate_descriptor(_fileno(stdout), 1);
  }
  // The fallback for standard error borrows standard output's descriptor: the
  // error stream's own may be the very thing that failed.
  if (api.reopen_stream("CONOUT$", "w", stderr) != 0) {
    api.duplicate_descriptor(_fileno(stdout), 2);
  }
  std::ios::sync_with_stdio(true);
  api.resync_output_streams();
  api.set_ctrl_handler(HandleConsoleControl, TRUE);
  return true;
}

}  // namespace quillet
