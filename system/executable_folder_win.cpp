#include <windows.h>

#include "system/executable_folder.h"
#include "system/growing_buffer.h"

namespace quillet {

NativeString ModulePath(void* module) {
  // The call truncates a long path rather than failing: it then returns the
  // buffer's size, which ReadGrowingText takes as "did not fit".
  return ReadGrowingText([module](wchar_t* buffer, DWORD capacity) {
    return ::GetModuleFileNameW(static_cast<HMODULE>(module), buffer, capacity);
  });
}

NativeString ExecutableFolder() {
  std::wstring path = ModulePath(nullptr);
  const size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return {};
  path.resize(slash + 1);
  return path;
}

}  // namespace quillet
