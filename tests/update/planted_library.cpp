// A library the updater's end-to-end test plants beside a copy of the
// install helper, under the names of the libraries the helper loads late
// (bcrypt.dll, wintrust.dll, crypt32.dll): loaded, it creates the file named
// by QUILLET_TEST_PLANTED_MARK, so the test sees that it was.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t mark[MAX_PATH] = {};
  const DWORD length = ::GetEnvironmentVariableW(L"QUILLET_TEST_PLANTED_MARK", mark, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return TRUE;
  const HANDLE file =
      ::CreateFileW(mark, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  return TRUE;
}
