// The log file's system calls on Windows.
#include <windows.h>

#include "system/log_file.h"
#include "system/unique_handle.h"

namespace quillet::log_file_system {

LogStamp Now() {
  SYSTEMTIME time;
  ::GetSystemTime(&time);
  LogStamp stamp;
  stamp.year = time.wYear;
  stamp.month = time.wMonth;
  stamp.day = time.wDay;
  stamp.hour = time.wHour;
  stamp.minute = time.wMinute;
  stamp.second = time.wSecond;
  stamp.millisecond = time.wMilliseconds;
  stamp.process_id = ::GetCurrentProcessId();
  stamp.thread_id = ::GetCurrentThreadId();
  return stamp;
}

bool CreateFolders(const NativeString& folder) {
  if (folder.empty()) return false;
  // Each piece in turn: the parents of the log folder may be missing too.
  for (size_t end = folder.find_first_of(L"\\/", 3);; end = folder.find_first_of(L"\\/", end + 1)) {
    const NativeString piece = folder.substr(0, end);
    if (!piece.empty() && !::CreateDirectoryW(piece.c_str(), nullptr) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
    if (end == NativeString::npos) break;
  }
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool AppendLines(const NativeString& path, const std::vector<std::string>& lines) {
  // Appending only: the system puts each write at the end of the file as it
  // is at that moment, so lines of other processes are never overwritten.
  // Every sharing mode, so that another process may rotate the file away.
  const UniqueFileHandle file(::CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  for (const std::string& line : lines) {
    DWORD written = 0;
    // One write per line keeps each line whole between processes.
    ::WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
  return true;
}

uint64_t FileSize(const NativeString& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool Rename(const NativeString& from, const NativeString& to) {
  return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

// One name per log file for the user's session: every Quillet that writes
// this file takes it.
NativeString WriteLockName(const NativeString& path) {
  NativeString name = L"Local\\quillet.log.";
  for (const wchar_t c : path)
    name.push_back(c == L'\\' || c == L'/' || c == L':' ? L'_' : towlower(c));
  return name;
}

WriteLock::WriteLock(const NativeString& path) {
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, WriteLockName(path).c_str());
  if (mutex == nullptr) return;
  const DWORD waited = ::WaitForSingleObject(mutex, 5000);
  // An abandoned lock is ours now: its holder ended mid-rotation, and the
  // renames it left are each whole.
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    ::CloseHandle(mutex);
    return;
  }
  handle_ = mutex;
}

WriteLock::~WriteLock() {
  if (handle_ == nullptr) return;
  ::ReleaseMutex(handle_);
  ::CloseHandle(handle_);
}

}  // namespace quillet::log_file_system
