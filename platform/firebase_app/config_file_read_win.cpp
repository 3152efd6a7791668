#include "config_file_read.h"

#include <windows.h>

#include <share.h>
#include <stdio.h>

#include <string>

namespace firebase {
namespace {

bool Utf8ToWide(const char* utf8, std::wstring* wide) {
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
  if (length <= 0) return false;
  wide->resize(static_cast<std::size_t>(length));
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide->data(), length) !=
      length) {
    return false;
  }
  wide->pop_back();  // the terminating NUL the count included
  return true;
}

}  // namespace

UniqueFile OpenForSharedReading(const char* utf8_path) {
  std::wstring path;
  if (!Utf8ToWide(utf8_path, &path)) return nullptr;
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
