// The log file's system calls on Windows.
#include <windows.h>

#include <cwctype>

#include "system/log_file.h"
#include "system/unique_handle.h"

namespace quillet::log_file_system {
namespace {

// An abandoned lock is taken too: its holder ended mid-rotation, and the
// renames it left are each whole.
bool Take(HANDLE mutex, uint32_t timeout_ms) {
  const DWORD waited = ::WaitForSingleObject(mutex, timeout_ms);
  return waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

}  // namespace

LogStamp Now() {
  LogStamp stamp = StampOfNow();
  stamp.process_id = ::GetCurrentProcessId();
  stamp.thread_id = ::GetCurrentThreadId();
  return stamp;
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
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  const DWORD error = ::GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Opening for deletion is refused exactly when a holder does not share it,
// which is what would refuse the rename.
bool CanRename(const NativeString& path) {
  const UniqueFileHandle file(
      ::CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file) return true;
  const DWORD error = ::GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// One name per log file for the user's session: every Quillet that writes
// this file takes it.
NativeString WriteLockName(const NativeString& path) {
  NativeString name = L"Local\\quillet.log.";
  for (const wchar_t c : path)
    name.push_back(c == L'\\' || c == L'/' || c == L':' ? L'_' : std::towlower(c));
  return name;
}

WriteLock::WriteLock(const NativeString& path, uint32_t timeout_ms) {
  handle_ = ::CreateMutexW(nullptr, FALSE, WriteLockName(path).c_str());
  held_ = handle_ != nullptr && Take(handle_, timeout_ms);
}

WriteLock::~WriteLock() {
  if (handle_ == nullptr) return;
  if (held_) ::ReleaseMutex(handle_);
  ::CloseHandle(handle_);
}

struct AppendTarget {
  NativeString path;
  HANDLE lock = nullptr;
};

AppendTargetPtr PrepareAppendTarget(const NativeString& path) {
  return AppendTargetPtr(
      new AppendTarget{path, ::CreateMutexW(nullptr, FALSE, WriteLockName(path).c_str())});
}

bool AppendToTarget(AppendTarget& target, const char* data, size_t length, uint32_t lock_wait_ms) {
  const HANDLE file = ::CreateFileW(target.path.c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Between the lines of other writers; a holder that does not let go in
  // time is not waited for.
  const bool locked = target.lock != nullptr && Take(target.lock, lock_wait_ms);
  DWORD written = 0;
  const bool wrote =
      ::WriteFile(file, data, static_cast<DWORD>(length), &written, nullptr) && written == length;
  if (locked) ::ReleaseMutex(target.lock);
  ::CloseHandle(file);
  return wrote;
}

void AppendTargetDeleter::operator()(AppendTarget* target) const {
  if (target->lock != nullptr) ::CloseHandle(target->lock);
  delete target;
}

}  // namespace quillet::log_file_system
