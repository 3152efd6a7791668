#include "system/log_file.h"

#include "system/fixed_text.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

namespace quillet {
namespace {

NativeString Numbered(const NativeString& path, int number) {
  return path + Utf8ToNative("." + std::to_string(number));
}

}  // namespace

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kDebug:
      return "DEBUG";
    case LogLevel::kInfo:
      return "INFO";
    case LogLevel::kWarning:
      return "WARNING";
    case LogLevel::kError:
      return "ERROR";
    case LogLevel::kFatal:
      return "FATAL";
  }
  return "INFO";
}

size_t FormatLogPrefix(char* out, const LogStamp& stamp, LogLevel level, std::string_view source) {
  FixedText text(out, kMaxLogPrefixLength);
  text.Number(static_cast<uint64_t>(stamp.year), 4);
  text.Char('-');
  text.Number(static_cast<uint64_t>(stamp.month), 2);
  text.Char('-');
  text.Number(static_cast<uint64_t>(stamp.day), 2);
  text.Char('T');
  text.Number(static_cast<uint64_t>(stamp.hour), 2);
  text.Char(':');
  text.Number(static_cast<uint64_t>(stamp.minute), 2);
  text.Char(':');
  text.Number(static_cast<uint64_t>(stamp.second), 2);
  text.Char('.');
  text.Number(static_cast<uint64_t>(stamp.millisecond), 3);
  text.Text("Z ");
  text.Number(stamp.process_id);
  text.Char(' ');
  text.Number(stamp.thread_id);
  text.Char(' ');
  text.Text(LogLevelName(level));
  text.Char(' ');
  text.Text(source.substr(0, 32));
  text.Text(": ");
  return text.length();
}

std::string FormatLogLine(const LogStamp& stamp, LogLevel level, std::string_view source,
                          std::string_view message) {
  char prefix[kMaxLogPrefixLength];
  std::string line(prefix, FormatLogPrefix(prefix, stamp, level, source));
  line.reserve(line.size() + message.size() + 1);
  // A message never starts a line of its own, whatever it holds.
  for (const char c : message) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
  line.push_back('\n');
  return line;
}

struct LogFile::State {
  LogFileOptions options;
  NativeString path;

  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable written;
  std::vector<std::string> queue;
  uint64_t queued = 0;   // lines ever queued
  uint64_t handled = 0;  // of those, written out (or failed)
  uint64_t dropped = 0;
  uint64_t dropped_unreported = 0;
  bool stopping = false;
  bool unwritable = false;
  std::thread thread;

  void Run();
  void RotateIfLarge();
};

void LogFile::State::Run() {
  if (!log_file_system::CreateFolders(options.folder) || !log_file_system::AppendLines(path, {})) {
    std::lock_guard<std::mutex> lock(mutex);
    unwritable = true;
    queue.clear();
    handled = queued;
    written.notify_all();
    if (options.on_unwritable) options.on_unwritable("cannot write " + NativeToUtf8(path));
    return;
  }
  std::vector<std::string> batch;
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    wake.wait(lock, [this] { return stopping || !queue.empty() || dropped_unreported != 0; });
    if (queue.empty() && dropped_unreported == 0) break;  // stopping, nothing left
    batch.clear();
    batch.swap(queue);
    const uint64_t batch_end = queued;
    const uint64_t lost = std::exchange(dropped_unreported, 0);
    lock.unlock();
    if (lost != 0) {
      batch.push_back(FormatLogLine(
          log_file_system::Now(), LogLevel::kWarning, "log",
          std::to_string(lost) + " lines were dropped: the log file could not keep up"));
    }
    {
      log_file_system::WriteLock write_lock(path);
      log_file_system::AppendLines(path, batch);
      RotateIfLarge();
    }
    lock.lock();
    handled = batch_end;
    written.notify_all();
  }
}

// Under the lock every process takes, so that two never rotate the same file
// twice.
void LogFile::State::RotateIfLarge() {
  if (log_file_system::FileSize(path) < options.rotate_bytes) return;
  for (int number = options.kept_files - 1; number >= 1; --number) {
    log_file_system::Rename(Numbered(path, number), Numbered(path, number + 1));
  }
  if (options.kept_files >= 1) log_file_system::Rename(path, Numbered(path, 1));
}

LogFile::LogFile(std::unique_ptr<State> state) : state_(std::move(state)) {}

LogFile::~LogFile() { Stop(); }

void LogFile::Stop() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  if (state_->thread.joinable()) state_->thread.join();
}

std::unique_ptr<LogFile> LogFile::Open(const LogFileOptions& options) {
  auto state = std::make_unique<State>();
  state->options = options;
  NativeString folder = options.folder;
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') {
#ifdef _WIN32
    folder.push_back(L'\\');
#else
    folder.push_back(u'/');
#endif
  }
  state->path = folder + Utf8ToNative(options.name);
  State* raw = state.get();
  state->thread = std::thread([raw] { raw->Run(); });
  return std::unique_ptr<LogFile>(new LogFile(std::move(state)));
}

void LogFile::Write(LogLevel level, std::string_view source, std::string_view message) {
  std::string line = FormatLogLine(log_file_system::Now(), level, source, message);
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->stopping || state_->unwritable) return;
    if (state_->queue.size() >= state_->options.queue_lines) {
      ++state_->dropped;
      ++state_->dropped_unreported;
      return;
    }
    state_->queue.push_back(std::move(line));
    ++state_->queued;
  }
  state_->wake.notify_one();
}

void LogFile::Flush(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  const uint64_t target = state_->queued;
  state_->wake.notify_one();
  state_->written.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this, target] {
    return state_->unwritable || (state_->handled >= target && state_->dropped_unreported == 0);
  });
}

uint64_t LogFile::dropped_lines() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->dropped;
}

NativeString LogFile::path() const { return state_->path; }

// The process's log -----------------------------------------------------------

namespace {

std::mutex g_host_log_mutex;
// Never destroyed while the process runs: a thread may still hold it after
// StopHostLog, so that one only stops its writer.
std::atomic<LogFile*> g_host_log{nullptr};
LogFile* g_stopped_host_log = nullptr;

}  // namespace

void StartHostLog(std::unique_ptr<LogFile> file) {
  std::lock_guard<std::mutex> lock(g_host_log_mutex);
  if (g_host_log.load() != nullptr || file == nullptr) return;
  g_host_log.store(file.release());
}

void StopHostLog() {
  std::lock_guard<std::mutex> lock(g_host_log_mutex);
  LogFile* file = g_host_log.exchange(nullptr);
  if (file == nullptr) return;
  // Writers that fetched the pointer just before keep a live object that
  // takes no more lines.
  file->Stop();
  g_stopped_host_log = file;
}

void FlushHostLog() {
  if (LogFile* file = g_host_log.load()) file->Flush();
}

bool HostLogRunning() { return g_host_log.load() != nullptr; }

NativeString HostLogPath() {
  LogFile* file = g_host_log.load();
  return file ? file->path() : NativeString();
}

void HostLog(LogLevel level, std::string_view source, std::string_view message) {
  if (LogFile* file = g_host_log.load()) file->Write(level, source, message);
}

void HostLogF(LogLevel level, const char* source, const char* format, ...) {
  LogFile* file = g_host_log.load();
  if (file == nullptr) return;
  char message[1024];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  if (length < 0) return;
  file->Write(level, source, message);
}

}  // namespace quillet
