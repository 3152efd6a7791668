// The host's log file: whole UTF-8 lines, each with its UTC time, process,
// thread, level and source, appended by a writer thread of its own so that no
// caller ever waits on the disk. Rotated by size; several processes may
// append to the same file. Also the one formatting front-end of every log
// message of the process, and the one level type from the app component's
// logger to the file.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "system/text_conversion.h"
#include "system/utc_stamp.h"

// Messages are formatted by the C runtime's vsnprintf, which under mingw-w64
// is its C99 one; GCC's plain "printf" archetype there checks Microsoft's
// conversions instead and would reject %zu or %lld.
#if defined(__MINGW32__)
#define QUILLET_LOG_FORMAT(format_index, first_arg) \
  __attribute__((format(gnu_printf, format_index, first_arg)))
#else
#define QUILLET_LOG_FORMAT(format_index, first_arg) \
  __attribute__((format(printf, format_index, first_arg)))
#endif

namespace quillet {

// kFatal is the app component's assert level and a crash's.
enum class LogLevel { kVerbose, kDebug, kInfo, kWarning, kError, kFatal };

// The level as the file shows it ("INFO").
const char* LogLevelName(LogLevel level);

// printf-style into `out` (capacity includes the terminator), cut where it
// does not fit; an encoding error leaves an empty text. The length written.
size_t FormatLogMessage(char* out, size_t capacity, const char* format, va_list args)
    QUILLET_LOG_FORMAT(3, 0);

struct LogFileOptions {
  NativeString folder;  // created when missing
  std::string name = "quillet.log";
  uint64_t rotate_bytes = 1 << 20;  // the current file is rotated past this size
  int kept_files = 3;               // name.1 (newest) .. name.<kept_files>
  // While the current file cannot be rotated (another program holds it
  // without sharing deletion), it grows up to this many times rotate_bytes;
  // lines beyond are dropped, and counted.
  uint64_t unrotated_growth = 4;
  size_t queue_lines = 4096;  // lines waiting beyond this are dropped, and counted
  // How long a batch waits for the lock other processes share before it is
  // appended without it (each line is still one append); once a wait has run
  // out, later batches only try, until the lock is taken again.
  uint32_t lock_wait_ms = 1000;
  // Called once, on the writer thread, when the folder or the file cannot be
  // written; every line is then dropped without a word.
  std::function<void(const std::string& reason)> on_unwritable;
};

// The parts of a line that come from the system.
struct LogStamp : UtcFields {
  uint32_t process_id = 0, thread_id = 0;
};
// Now's date and time from the system's UTC clock (utc_clock.h); the ids
// are left for the caller.
LogStamp StampOfNow();

// "2026-12-16T19:16:37.123Z 4242 17 INFO host: message\n". One call always
// gives one line that a viewer shows as it is: line breaks (CR, LF, U+0085,
// U+2028, U+2029) and tabs become blanks, other control characters (C0, DEL,
// C1) and bytes that are not UTF-8 become U+FFFD.
std::string FormatLogLine(const LogStamp& stamp, LogLevel level, std::string_view source,
                          std::string_view message);
// The same line into `out`, cut to `capacity` bytes with its newline kept;
// no allocation. Returns the length.
size_t FormatLogLineInto(char* out, size_t capacity, const LogStamp& stamp, LogLevel level,
                         std::string_view source, std::string_view message);

// One log file and its writer thread.
class LogFile {
 public:
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Starts the writer, which creates the folder and the file first; the
  // caller never waits on the disk.
  static std::unique_ptr<LogFile> Open(const LogFileOptions& options);

  // Queues one line; never waits on the disk.
  void Write(LogLevel level, std::string_view source, std::string_view message);
  // Returns once every line queued before the call is on the disk (or was
  // dropped), or after `timeout_ms`.
  void Flush(uint32_t timeout_ms = 2000);
  // Writes what is queued and ends the writer, waiting at most `timeout_ms`
  // (a writer stuck on the disk is left behind, and the lines it still held
  // are told on standard error); later lines are not taken.
  void Stop(uint32_t timeout_ms = kStopWaitMs);
  static constexpr uint32_t kStopWaitMs = 2000;
  uint64_t dropped_lines() const;
  NativeString path() const;

 private:
  struct State;
  explicit LogFile(std::shared_ptr<State> state);
  // Shared with the writer thread, which a Stop that runs out of time leaves
  // behind.
  std::shared_ptr<State> state_;
};

namespace log_file_system {
struct AppendTarget;
// Closes what PrepareAppendTarget opened.
struct AppendTargetDeleter {
  void operator()(AppendTarget* target) const;
};
using AppendTargetPtr = std::unique_ptr<AppendTarget, AppendTargetDeleter>;
}  // namespace log_file_system

// A line appended to a log file straight from the calling thread, with no
// allocation, no writer thread and a bounded wait for the lock: for the crash
// handler, when the heap and the other threads may be unusable. Prepared
// ahead; lines keep the log's form and take the same lock as its writer.
class PreparedLogAppend {
 public:
  PreparedLogAppend() = default;
  PreparedLogAppend(const PreparedLogAppend&) = delete;
  PreparedLogAppend& operator=(const PreparedLogAppend&) = delete;

  // At start-up: for the file at `path` (may allocate). False when no path.
  bool Prepare(const NativeString& path);
  bool prepared() const { return target_ != nullptr; }
  // One line as `thread_id` (0: the calling thread's), cut to fit; one caller
  // at a time. False when it could not be written.
  bool Append(LogLevel level, std::string_view source, std::string_view message,
              uint32_t thread_id = 0);

  static constexpr uint32_t kLockWaitMs = 1000;

 private:
  log_file_system::AppendTargetPtr target_;
  char line_[4096] = {};
};

// The process's log file, once StartHostLog has opened it. Lines written
// before, or when it could not be opened, go nowhere.
void StartHostLog(std::unique_ptr<LogFile> file);
// Writes what is queued and closes the file (waiting at most
// LogFile::kStopWaitMs); later lines go nowhere. Never returns while a crash
// is being handled (see SetHostLogStopGate).
void StopHostLog();
// `gate` runs first in every StopHostLog; the crash handler sets one that
// does not return while it handles a crash, so no orderly end cuts it short.
void SetHostLogStopGate(void (*gate)());
void FlushHostLog();
bool HostLogRunning();
NativeString HostLogPath();

void HostLog(LogLevel level, std::string_view source, std::string_view message);
void HostLogF(LogLevel level, const char* source, const char* format, ...) QUILLET_LOG_FORMAT(3, 4);

// The system calls the log file needs, one implementation per platform.
namespace log_file_system {
LogStamp Now();
// Appends each line with one write of its own to `path` (created when
// missing), opened for appending only so that other processes' lines are
// never overwritten. False when the file cannot be opened.
bool AppendLines(const NativeString& path, const std::vector<std::string>& lines);
// The size of `path`; 0 when it does not exist.
uint64_t FileSize(const NativeString& path);
// Renames `from` to `to`, replacing `to`.
bool Rename(const NativeString& from, const NativeString& to);
// Whether `path` could be renamed now: it is missing, or no other program
// holds it without sharing deletion.
bool CanRename(const NativeString& path);
#ifdef _WIN32
// The named mutex behind WriteLock for `path`.
NativeString WriteLockName(const NativeString& path);
#endif
// A file made ready ahead for PreparedLogAppend: its path and its lock.
AppendTargetPtr PrepareAppendTarget(const NativeString& path);
// One write of `length` bytes at the file's end under the lock, waiting at
// most `lock_wait_ms` for it (then without it); no allocation.
bool AppendToTarget(AppendTarget& target, const char* data, size_t length, uint32_t lock_wait_ms);
// Held across processes while one of them appends to or rotates the files.
// Appending alone would keep lines whole on a local Windows disk, but not on
// every file system (nor under Wine), and a rotation must not come between.
// Waits at most `timeout_ms` for another holder; held() says whether it got it.
class WriteLock {
 public:
  WriteLock(const NativeString& path, uint32_t timeout_ms);
  ~WriteLock();
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  bool held() const { return held_; }

 private:
  void* handle_ = nullptr;
  bool held_ = false;
};
}  // namespace log_file_system

}  // namespace quillet
