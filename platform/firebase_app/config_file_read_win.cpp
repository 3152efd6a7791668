/*
 * Opens files by wide path and sizes them with 64-bit offsets, leaving the position at the end.
 */
#include "config_file_read.h"

#include <windows.h>

#include <share.h>
#include <stdio.h>

#include <string>

#include "utf16.h"

namespace firebase {

UniqueFile OpenForSharedReading(const char* utf8_path) {
  // Malformed UTF-8 gives an empty path and so null, not a file of another name.
  const std::wstring path = quillet::Utf8ToUtf16(utf8_path, quillet::InvalidText::kReject);
  if (path.empty()) return nullptr;
  return UniqueFile(_wfsopen(path.c_str(), L"rb", _SH_DENYNO));
}

bool SeekToEndForSize(std::FILE* file, std::uint64_t* size) {
  if (_fseeki64(file, 0, SEEK_END) != 0) return false;
  const __int64 end = _ftelli64(file);
  if (end < 0) return false;
  *size = static_cast<std::uint64_t>(end);
  return true;
}

}  // namespace firebase
