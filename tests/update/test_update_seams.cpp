/*
 * Answers the program's questions about its surroundings from environment variables, read afresh
 * at each call, so a test can set them per process.
 */
#include "tests/update/test_update_seams.h"

#include <windows.h>

#include <string>

#include "system/update_environment.h"
#include "update_helper/install_helper.h"

namespace quillet {

namespace {

std::wstring Environment(const wchar_t* name) {
  wchar_t value[MAX_PATH] = {};
  // A value that does not fit returns the size needed, at least MAX_PATH, and so counts as unset,
  // like an empty one.
  const DWORD length = ::GetEnvironmentVariableW(name, value, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

}  // namespace

bool TestConnectionIsMetered() { return Environment(L"QUILLET_TEST_METERED") == L"1"; }

bool TestInstalledByPackage(const wchar_t* upgrade_code, const NativeString& folder) {
  const std::wstring copy = Environment(L"QUILLET_TEST_COPY");
  if (copy == L"system") return InstalledByPackage(upgrade_code, folder);
  return copy != L"portable";
}

bool TestProcessIsElevated() { return Environment(L"QUILLET_TEST_ELEVATED") == L"1"; }

std::wstring MsiexecPath() {
  const std::wstring stand_in = Environment(L"QUILLET_TEST_MSIEXEC");
  if (!stand_in.empty()) return stand_in;
  wchar_t folder[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  // The full path keeps a msiexec.exe in another folder from being found first.
  return std::wstring(folder, length) + L"\\msiexec.exe";
}

}  // namespace quillet
