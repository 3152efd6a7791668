// Start-up utilities of the process entry: the console for diagnostic output.
#pragma once

#include <windows.h>

#include <cstdio>

namespace quillet {

// The system calls that console set-up makes. Replaceable so that tests can
// drive the cases a test machine cannot produce on demand, such as a debugger
// without a parent console.
struct ConsoleApi {
  // AttachConsole; TRUE too when the process has a console already.
  BOOL(WINAPI* attach_console)(DWORD process_id);
  BOOL(WINAPI* is_debugger_present)();
  BOOL(WINAPI* alloc_console)();
  // Re-opens `stream` on `path`; 0 on success, as freopen_s.
  int (*reopen_stream)(const char* path, const char* mode, FILE* stream);
  int (*duplicate_descriptor)(int from, int to);
  void (*resync_output_streams)();
  // GetFileType of the standard handle `which` (STD_OUTPUT_HANDLE,
  // STD_ERROR_HANDLE); FILE_TYPE_UNKNOWN when the process has none.
  DWORD (*std_handle_type)(DWORD which);
  // Makes the handle `stream` now writes to the standard handle `which`, so
  // that code asking Windows for it writes to the same place.
  void (*adopt_std_handle)(DWORD which, FILE* stream);
  BOOL(WINAPI* set_ctrl_handler)(PHANDLER_ROUTINE handler, BOOL add);
};

// The real calls.
const ConsoleApi& SystemConsoleApi();

// Attaches to the parent's console; opens a new console only when there is
// none and a debugger is present. On attachment, standard output and error
// write to the console unless the starter sent them to a file, a pipe or a
// device, where they stay. With a console, its Ctrl+C, Ctrl+Break and close
// ask the window to close (HandleConsoleControl). Whether the process has a
// console now, which shows what it writes.
bool SetUpConsole(const ConsoleApi& api = SystemConsoleApi());

// Whether standard error leads somewhere the process's starter gave it (a
// file or pipe handed over at start-up); a GUI process started from the
// shell has none.
bool StandardErrorIsOpen();

// Opens a console for a GUI process and points standard output and standard
// error at it, then lets the engine's output follow. Whether it opened.
bool AttachNewConsole(const ConsoleApi& api = SystemConsoleApi());

}  // namespace quillet
