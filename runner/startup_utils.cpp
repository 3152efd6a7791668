#include "startup_utils.h"

#include <io.h>
#include <shellapi.h>

#include <iostream>

#include "flutter_windows.h"
#include "unique_handle.h"
#include "text_conversion.h"

namespace {

int ReopenStream(const char* path, const char* mode, FILE* stream) {
  FILE* reopened = nullptr;
  return freopen_s(&reopened, path, mode, stream);
}

void ResyncOutputStreams() { FlutterDesktopResyncOutputStreams(); }

}  // namespace

const ConsoleApi& SystemConsoleApi() {
  static const ConsoleApi api = {::AttachConsole, ::IsDebuggerPresent, ::AllocConsole, ReopenStream,
                                 ::_dup2,         ResyncOutputStreams};
  return api;
}

bool SetUpConsole(const ConsoleApi& api) {
  if (api.attach_console(ATTACH_PARENT_PROCESS)) return true;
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
  return true;
}

std::vector<std::string> CollectCommandLineArguments() {
  return ArgumentsFromCommandLine(::GetCommandLineW());
}

std::vector<std::string> ArgumentsFromCommandLine(const wchar_t* command_line) {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(command_line, &count);
  if (argv == nullptr) return {};
  const quillet::UniqueLocal argv_memory(reinterpret_cast<HLOCAL>(argv));

  std::vector<std::string> arguments;
  // Element 0 is the program path, never an argument of the application.
  for (int i = 1; i < count; ++i) arguments.push_back(WideToUtf8(argv[i]));
  return arguments;
}

std::string WideToUtf8(const wchar_t* utf16) {
  if (utf16 == nullptr) return {};
  return quillet::NativeToUtf8(utf16, quillet::InvalidText::kReject);
}
