// The folder of the running program's executable, where its DLLs, data and
// installed configuration live whatever the working directory is.
#pragma once

#include <windows.h>

#include <string>

namespace quillet {

// The full path ending in a backslash; empty when the system cannot tell.
inline std::wstring ExecutableFolder() {
  // The call truncates a long path rather than failing, so grow the buffer
  // until the name and its NUL fit.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
  const size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return {};
  path.resize(slash + 1);
  return path;
}

}  // namespace quillet
