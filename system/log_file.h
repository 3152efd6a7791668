// The host's log file: whole UTF-8 lines, each with its UTC time, process,
// thread, level and source, appended by a writer thread of its own so that no
// caller ever waits on the disk. Rotated by size; several processes may
// append to the same file.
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

enum class LogLevel { kDebug, kInfo, kWarning, kError, kFatal };

const char* LogLevelName(LogLevel level);

struct LogFileOptions {
  NativeString folder;  // created when missing
  std::string name = "quillet.log";
  uint64_t rotate_bytes = 1 << 20;  // the current file is rotated past this size
  int kept_files = 3;               // name.1 (newest) .. name.<kept_files>
  size_t queue_lines = 4096;        // lines waiting beyond this are dropped, and counted
  // Called once, on the writer thread, when the folder or the file cannot be
  // written; every line is then dropped without a word.
  std::function<void(const std::string& reason)> on_unwritable;
};

// The parts of a line that come from the system.
struct LogStamp {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  uint32_t process_id = 0, thread_id = 0;
};

// "2026-12-16T19:16:37.123Z 4242 17 INFO host: message\n". Line breaks inside
// the message become blanks, so one call always gives one line.
// The line up to the message ("... INFO host: "), into `out`, which holds
// kMaxLogPrefixLength characters for a source of up to 32; no allocation, so
// the crash handler can use it. Returns the length.
inline constexpr size_t kMaxLogPrefixLength = 96;
size_t FormatLogPrefix(char* out, const LogStamp& stamp, LogLevel level, std::string_view source);
std::string FormatLogLine(const LogStamp& stamp, LogLevel level, std::string_view source,
                          std::string_view message);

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
  // Writes what is queued and ends the writer; later lines are not taken.
  void Stop();
  uint64_t dropped_lines() const;
  NativeString path() const;

 private:
  struct State;
  explicit LogFile(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The process's log file, once StartHostLog has opened it. Lines written
// before, or when it could not be opened, go nowhere.
void StartHostLog(std::unique_ptr<LogFile> file);
// Writes what is queued and closes the file; later lines go nowhere.
void StopHostLog();
void FlushHostLog();
bool HostLogRunning();
NativeString HostLogPath();

void HostLog(LogLevel level, std::string_view source, std::string_view message);
void HostLogF(LogLevel level, const char* source, const char* format, ...) QUILLET_LOG_FORMAT(3, 4);

// The system calls the log file needs, one implementation per platform.
namespace log_file_system {
LogStamp Now();
bool CreateFolders(const NativeString& folder);
// Appends each line with one write of its own to `path` (created when
// missing), opened for appending only so that other processes' lines are
// never overwritten. False when the file cannot be opened.
bool AppendLines(const NativeString& path, const std::vector<std::string>& lines);
// The size of `path`; 0 when it does not exist.
uint64_t FileSize(const NativeString& path);
// Renames `from` to `to`, replacing `to`.
bool Rename(const NativeString& from, const NativeString& to);
#ifdef _WIN32
// The named mutex behind WriteLock for `path`, for the crash handler, which
// opens it ahead.
NativeString WriteLockName(const NativeString& path);
#endif
// Held across processes while one of them appends to or rotates the files.
// Appending alone would keep lines whole on a local Windows disk, but not on
// every file system (nor under Wine), and a rotation must not come between.
class WriteLock {
 public:
  explicit WriteLock(const NativeString& path);
  ~WriteLock();
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

 private:
  void* handle_ = nullptr;
};
}  // namespace log_file_system

}  // namespace quillet
