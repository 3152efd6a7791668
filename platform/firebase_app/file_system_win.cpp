// The component's file operations on Windows.
#include "file_system.h"

#include <windows.h>

#include <utility>

#include "executable_folder.h"
#include "unique_handle.h"

namespace firebase::file_system {
namespace {

// Others may read, write, rename or delete the file while a handle from here is open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

quillet::UniqueFileHandle Open(const NativeString& path, DWORD access, DWORD disposition) {
  return quillet::UniqueFileHandle(::CreateFileW(path.c_str(), access, kShareAll, nullptr,
                                                 disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Empty stays empty, so a folder that could not be found does not turn into the root of the drive.
NativeString WithSeparator(NativeString folder) {
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder.push_back(L'\\');
  return folder;
}

}  // namespace

// OPEN_ALWAYS leaves an existing file's contents alone and makes an empty file otherwise; the
// handle closes at once.
bool CreateIfMissing(const NativeString& path) {
  return static_cast<bool>(Open(path, FILE_APPEND_DATA, OPEN_ALWAYS));
}

ReadOutcome ReadWholeFile(const NativeString& path, size_t max_size,
                          std::vector<uint8_t>* contents) {
  const quillet::UniqueFileHandle file = Open(path, GENERIC_READ, OPEN_EXISTING);
  if (!file) return ReadOutcome::kOpenFailed;
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) return ReadOutcome::kSizeUnknown;
  // Checked before the buffer is sized, so a huge file costs no memory.
  if (static_cast<unsigned long long>(size.QuadPart) > max_size) return ReadOutcome::kTooLarge;
  contents->resize(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  // ReadFile may give fewer bytes than asked, so the loop goes on from `done`. Zero bytes before
  // the measured size means the file shrank meanwhile; without that test the loop would not end.
  while (done < contents->size()) {
    DWORD read = 0;
    if (!::ReadFile(file.get(), contents->data() + done,
                    static_cast<DWORD>(contents->size() - done), &read, nullptr) ||
        read == 0) {
      return ReadOutcome::kReadFailed;
    }
    done += read;
  }
  return ReadOutcome::kRead;
}

WriteOutcome WriteWholeFile(const NativeString& path, const std::vector<uint8_t>& contents) {
  // CREATE_ALWAYS empties an existing file at once, so a failure after this loses its old
  // contents.
  const quillet::UniqueFileHandle file = Open(path, GENERIC_WRITE, CREATE_ALWAYS);
  if (!file) return WriteOutcome::kOpenFailed;
  size_t done = 0;
  while (done < contents.size()) {
    DWORD written = 0;
    if (!::WriteFile(file.get(), contents.data() + done, static_cast<DWORD>(contents.size() - done),
                     &written, nullptr) ||
        written == 0) {
      return WriteOutcome::kWriteFailed;
    }
    done += written;
  }
  // The data must be on the disk before the file takes the old one's place.
  return ::FlushFileBuffers(file.get()) ? WriteOutcome::kWritten : WriteOutcome::kWriteFailed;
}

MoveOutcome MoveIntoPlace(const NativeString& from, const NativeString& to) {
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return MoveOutcome::kMoved;
  }
  // What a scanner, backup tool or editor with the file open causes; Wine
  // also refuses while any handle at all is open on it.
  switch (::GetLastError()) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_ACCESS_DENIED:
    case ERROR_LOCK_VIOLATION:
      return MoveOutcome::kInUse;
    default:
      return MoveOutcome::kFailed;
  }
}

void RemoveFile(const NativeString& path) { ::DeleteFileW(path.c_str()); }

NativeString ExecutableFolder() { return quillet::ExecutableFolder(); }

NativeString WorkingFolder() {
  // The first call counts the NUL, the second does not: for C:\app they give 7 and 6, and the
  // separator is added after that. A second result of 7 or more means the folder changed to a
  // longer one in between.
  const DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return {};
  NativeString folder(needed, L'\0');
  const DWORD length = ::GetCurrentDirectoryW(needed, folder.data());
  if (length == 0 || length >= needed) return {};
  folder.resize(length);
  return WithSeparator(std::move(folder));
}

// Upper-casing gives paths that differ only in case one key: c:\app\x and C:\App\X both become
// C:\APP\X. Relative paths and links are not resolved.
NativeString FileIdentity(const NativeString& path) {
  NativeString key = path;
  if (!key.empty()) ::CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
  return key;
}

}  // namespace firebase::file_system
