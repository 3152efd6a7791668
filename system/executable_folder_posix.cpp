/*
 * Finds the folder through the /proc/self/exe link, keeping the path up to its last slash.
 */
#include <limits.h>
#include <unistd.h>

#include <string>

#include "system/executable_folder.h"

namespace quillet {

NativeString ExecutableFolder() {
  std::string path(PATH_MAX, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  // A full buffer may hold a cut path, since readlink truncates silently.
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return {};
  path.resize(static_cast<size_t>(length));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  path.resize(slash + 1);
  return Utf8ToNative(path);
}

}  // namespace quillet
