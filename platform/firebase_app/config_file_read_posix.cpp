#include "config_file_read.h"

#include <stdio.h>
#include <sys/types.h>

namespace firebase {

// Paths are UTF-8 already, and POSIX opens take no sharing mode: other
// processes may always read and write.
UniqueFile OpenForSharedReading(const char* utf8_path) {
  return UniqueFile(std::fopen(utf8_path, "rb"));
}

bool SeekToEndForSize(std::FILE* file, std::uint64_t* size) {
  if (fseeko(file, 0, SEEK_END) != 0) return false;
  const off_t end = ftello(file);
  if (end < 0) return false;
  *size = static_cast<std::uint64_t>(end);
  return true;
}

}  // namespace firebase
