// The product's msiexec: the system's own, by full path, so no folder on the
// search path supplies another.
#include <windows.h>

#include "update_helper/install_helper.h"

namespace quillet {

std::wstring MsiexecPath() {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return L"msiexec.exe";
  return std::wstring(folder, length) + L"\\msiexec.exe";
}

}  // namespace quillet
