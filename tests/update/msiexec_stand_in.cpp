// Stands in for msiexec in the updater's end-to-end tests: checks that it
// was started as the install helper starts the real one (/i <msi> /qn
// /norestart /l*v <log>), that the installer cannot be changed or removed
// while it runs, writes what it saw to the log, and ends with the exit code
// the test asks for (QUILLET_TEST_MSIEXEC_EXIT, 0 by default).
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 7 || std::wstring(argv[1]) != L"/i" ||
      std::wstring(argv[3]) != L"/qn" || std::wstring(argv[4]) != L"/norestart" ||
      std::wstring(argv[5]) != L"/l*v") {
    return 1639;  // ERROR_INVALID_COMMAND_LINE
  }
  const std::wstring installer = argv[2];
  const std::wstring log = argv[6];
  // The helper holds the installer: writing and deleting must fail.
  const HANDLE writer = ::CreateFileW(installer.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
  const bool write_denied = writer == INVALID_HANDLE_VALUE;
  if (!write_denied) ::CloseHandle(writer);
  const bool delete_denied = !::DeleteFileW(installer.c_str());
  FILE* out = _wfopen(log.c_str(), L"wb");
  if (out != nullptr) {
    std::fprintf(out, "stand-in msiexec /i /qn /norestart /l*v\nwrite %s\ndelete %s\n",
                 write_denied ? "denied" : "allowed", delete_denied ? "denied" : "allowed");
    std::fclose(out);
  }
  wchar_t code[16] = {};
  const DWORD length = ::GetEnvironmentVariableW(L"QUILLET_TEST_MSIEXEC_EXIT", code, 16);
  return length > 0 && length < 16 ? static_cast<int>(std::wcstol(code, nullptr, 10)) : 0;
}
