// The log file's system calls outside Windows, so that its logic is built
// and tested natively too.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

#include "system/log_file.h"

namespace quillet::log_file_system {
namespace {

std::string Utf8(const NativeString& path) { return NativeToUtf8(path); }

// Locks the open lock file `fd` whole, trying until `timeout_ms` have passed.
bool Take(int fd, uint32_t timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Tried before the deadline is looked at, so a timeout of 0 still makes one attempt.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

int OpenLockFile(const std::string& path) {
  // The lock has a file of its own because flock belongs to the open file, not its name: a lock on
  // the log itself would move along when rotation renames it.
  return open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

}  // namespace

LogStamp Now() {
  LogStamp stamp = StampOfNow();
  // Asked once per thread: each asking is a system call.
  static const uint32_t process_id = static_cast<uint32_t>(getpid());
  thread_local const uint32_t thread_id = static_cast<uint32_t>(syscall(SYS_gettid));
  stamp.process_id = process_id;
  stamp.thread_id = thread_id;
  return stamp;
}

bool AppendLines(const NativeString& path, const std::vector<std::string>& lines) {
  // With no lines this just creates the file and shows that it can be opened, which LogFile's
  // writer checks at its start.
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
  // A missing source counts as renamed, so gaps in the numbering do not stop a rotation: with
  // three kept files, the first one finds neither name.2 nor name.1 to shift.
  return rename(Utf8(from).c_str(), Utf8(to).c_str()) == 0 || errno == ENOENT;
}

// Open files never keep a rename from happening here.
bool CanRename(const NativeString&) { return true; }

// A lock file beside the log, locked whole.
WriteLock::WriteLock(const NativeString& path, uint32_t timeout_ms) {
  const int file = OpenLockFile(Utf8(path));
  if (file < 0) return;
  // Stored plus one, since descriptor 0 is valid but would look like the null of a failed open: 0
  // becomes 1, and the destructor takes the one off.
  handle_ = reinterpret_cast<void*>(static_cast<intptr_t>(file) + 1);
  held_ = Take(file, timeout_ms);
}

WriteLock::~WriteLock() {
  if (handle_ == nullptr) return;
  const int file = static_cast<int>(reinterpret_cast<intptr_t>(handle_) - 1);
  if (held_) flock(file, LOCK_UN);
  close(file);
}

struct AppendTarget {
  std::string path;
  int lock = -1;
};

AppendTargetPtr PrepareAppendTarget(const NativeString& path) {
  const std::string utf8 = Utf8(path);
  return AppendTargetPtr(new AppendTarget{utf8, OpenLockFile(utf8)});
}

bool AppendToTarget(AppendTarget& target, const char* data, size_t length, uint32_t lock_wait_ms) {
  // Opened by name on each call, so that after an earlier rotation the line goes to the new
  // current file.
  const int file = open(target.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (file < 0) return false;
  // Without the lock, unopened or not had in time, the line is still written.
  const bool locked = target.lock >= 0 && Take(target.lock, lock_wait_ms);
  const bool wrote = write(file, data, length) == static_cast<ssize_t>(length);
  if (locked) flock(target.lock, LOCK_UN);
  close(file);
  return wrote;
}

void AppendTargetDeleter::operator()(AppendTarget* target) const {
  // The lock file stays open from preparing until here, so an append only has to take the lock.
  if (target->lock >= 0) close(target->lock);
  delete target;
}

}  // namespace quillet::log_file_system
