// The log file's system calls outside Windows, so that its logic is built
// and tested natively too.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

#include "system/log_file.h"

namespace quillet::log_file_system {
namespace {

std::string Utf8(const NativeString& path) { return NativeToUtf8(path); }

}  // namespace

LogStamp Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  LogStamp stamp;
  stamp.year = utc.tm_year + 1900;
  stamp.month = utc.tm_mon + 1;
  stamp.day = utc.tm_mday;
  stamp.hour = utc.tm_hour;
  stamp.minute = utc.tm_min;
  stamp.second = utc.tm_sec;
  stamp.millisecond = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  stamp.process_id = static_cast<uint32_t>(getpid());
  stamp.thread_id = static_cast<uint32_t>(syscall(SYS_gettid));
  return stamp;
}

bool CreateFolders(const NativeString& folder) {
  const std::string path = Utf8(folder);
  if (path.empty()) return false;
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string piece = path.substr(0, end);
    if (mkdir(piece.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (end == std::string::npos) break;
  }
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool AppendLines(const NativeString& path, const std::vector<std::string>& lines) {
  const int file = open(Utf8(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (file < 0) return false;
  for (const std::string& line : lines) {
    if (write(file, line.data(), line.size()) < 0) break;
  }
  close(file);
  return true;
}

uint64_t FileSize(const NativeString& path) {
  struct stat info {};
  return stat(Utf8(path).c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

bool Rename(const NativeString& from, const NativeString& to) {
  return rename(Utf8(from).c_str(), Utf8(to).c_str()) == 0;
}

// A lock file beside the log, locked whole.
WriteLock::WriteLock(const NativeString& path) {
  const int file = open((Utf8(path) + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (file < 0) return;
  if (flock(file, LOCK_EX) != 0) {
    close(file);
    return;
  }
  handle_ = reinterpret_cast<void*>(static_cast<intptr_t>(file) + 1);
}

WriteLock::~WriteLock() {
  if (handle_ == nullptr) return;
  const int file = static_cast<int>(reinterpret_cast<intptr_t>(handle_) - 1);
  flock(file, LOCK_UN);
  close(file);
}

}  // namespace quillet::log_file_system
