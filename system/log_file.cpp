#include "system/log_file.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "system/file_access.h"
#include "system/fixed_text.h"
#include "system/utc_clock.h"
#include "system/utc_stamp.h"

namespace quillet {
namespace {

// The longest source a line names.
constexpr size_t kMaxSourceLength = 32;
// Room for the line up to the message ("... INFO host: ").
constexpr size_t kMaxLogPrefixLength = 96;
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

NativeString Numbered(const NativeString& path, int number) {
  return path + Utf8ToNative("." + std::to_string(number));
}

size_t FormatLogPrefix(char* out, const LogStamp& stamp, LogLevel level, std::string_view source) {
  FixedText text(out, kMaxLogPrefixLength);
  WriteUtcStamp(text, stamp, UtcStampForm::kExtended);
  text.Char(' ');
  text.Number(stamp.process_id);
  text.Char(' ');
  text.Number(stamp.thread_id);
  text.Char(' ');
  text.Text(LogLevelName(level));
  text.Char(' ');
  text.Text(source.substr(0, kMaxSourceLength));
  text.Text(": ");
  return text.length();
}

// The length of the well-formed UTF-8 sequence of two to four bytes at
// `at`, or 0 (Unicode's table of well-formed byte sequences: no overlong
// forms, no surrogates, nothing past U+10FFFF).
size_t Utf8SequenceLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const auto in = [&](size_t i, unsigned char low, unsigned char high) {
    return at + i < text.size() && byte(i) >= low && byte(i) <= high;
  };
  const unsigned char lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return in(1, low, high) && in(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return in(1, low, high) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// Hands `message` to `put` in pieces, with everything a viewer would not
// show as one line's text replaced (FormatLogLine says how). Runs of plain
// text go in one piece.
template <typename Put>
void PutShowable(std::string_view message, const Put& put) {
  size_t run = 0;
  size_t at = 0;
  while (at < message.size()) {
    const auto c = static_cast<unsigned char>(message[at]);
    if (c >= 0x20 && c < 0x7F) {
      ++at;
      continue;
    }
    if (at > run) put(message.substr(run, at - run));
    if (c < 0x80) {
      put(c == '\n' || c == '\r' || c == '\t' ? std::string_view(" ") : kReplacement);
      ++at;
    } else if (const size_t length = Utf8SequenceLength(message, at); length == 0) {
      put(kReplacement);
      ++at;
    } else {
      const auto second = static_cast<unsigned char>(message[at + 1]);
      const bool c1 = c == 0xC2 && second <= 0x9F;  // U+0080..U+009F
      const bool separator =
          c == 0xE2 && second == 0x80 &&
          (message[at + 2] == '\xA8' || message[at + 2] == '\xA9');  // U+2028, U+2029
      if (c1) {
        put(second == 0x85 ? std::string_view(" ") : kReplacement);  // U+0085 breaks a line
      } else if (separator) {
        put(" ");
      } else {
        put(message.substr(at, length));
      }
      at += length;
    }
    run = at;
  }
  if (at > run) put(message.substr(run, at - run));
}

}  // namespace

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kVerbose:
      return "VERBOSE";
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

size_t FormatLogMessage(char* out, size_t capacity, const char* format, va_list args) {
  if (capacity == 0) return 0;
  const int length = std::vsnprintf(out, capacity, format, args);
  if (length < 0) {
    out[0] = '\0';
    return 0;
  }
  return static_cast<size_t>(length) < capacity ? static_cast<size_t>(length) : capacity - 1;
}

LogStamp StampOfNow() {
  std::tm utc{};
  int millisecond = 0;
  LogStamp stamp;
  if (CurrentUtcTime(&utc, &millisecond))
    static_cast<UtcFields&>(stamp) = UtcFieldsOf(utc, millisecond);
  return stamp;
}

std::string FormatLogLine(const LogStamp& stamp, LogLevel level, std::string_view source,
                          std::string_view message) {
  char prefix[kMaxLogPrefixLength];
  std::string line(prefix, FormatLogPrefix(prefix, stamp, level, source));
  line.reserve(line.size() + message.size() + 1);
  PutShowable(message, [&line](std::string_view piece) { line.append(piece); });
  line.push_back('\n');
  return line;
}

size_t FormatLogLineInto(char* out, size_t capacity, const LogStamp& stamp, LogLevel level,
                         std::string_view source, std::string_view message) {
  if (capacity <= kMaxLogPrefixLength) return 0;
  FixedText text(out, capacity - 1);  // the newline always fits
  text.set_length(FormatLogPrefix(out, stamp, level, source));
  PutShowable(message, [&text](std::string_view piece) { text.Text(piece); });
  out[text.length()] = '\n';
  return text.length() + 1;
}

// The writer ------------------------------------------------------------------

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
  bool finished = false;
  bool unwritable = false;
  // The writer sleeps on `wake`: a line wakes it only then, so a burst of
  // lines costs the writing threads no system call each.
  bool writer_waiting = false;

  // The writer thread's own.
  bool lock_missed = false;        // the last batch could not take the lock in time
  bool rotation_held = false;      // the last rotation was kept from happening
  uint64_t dropped_unrotated = 0;  // lines beyond the bound of an unrotatable file
  std::thread thread;

  void Run();
  void WriteBatch(std::vector<std::string>* batch);
  bool RotateIfLarge();
};

void LogFile::State::Run() {
  if (!file_access::CreateFolders(options.folder) || !log_file_system::AppendLines(path, {})) {
    std::lock_guard<std::mutex> lock(mutex);
    unwritable = true;
    queue.clear();
    handled = queued;
    finished = true;
    written.notify_all();
    if (options.on_unwritable) options.on_unwritable("cannot write " + NativeToUtf8(path));
    return;
  }
  std::vector<std::string> batch;
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    writer_waiting = true;
    wake.wait(lock, [this] { return stopping || !queue.empty() || dropped_unreported != 0; });
    writer_waiting = false;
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
    WriteBatch(&batch);
    lock.lock();
    handled = batch_end;
    written.notify_all();
  }
  finished = true;
  written.notify_all();
}

void LogFile::State::WriteBatch(std::vector<std::string>* batch) {
  // A lock another process never lets go costs one wait; after that the
  // batches only try it, so that an end of the session is not held up.
  const log_file_system::WriteLock write_lock(path, lock_missed ? 0 : options.lock_wait_ms);
  lock_missed = !write_lock.held();
  const uint64_t bound = options.rotate_bytes * options.unrotated_growth;
  if (log_file_system::FileSize(path) >= bound) {
    std::lock_guard<std::mutex> lock(mutex);
    dropped += batch->size();
    dropped_unrotated += batch->size();
  } else {
    if (dropped_unrotated != 0 && !rotation_held) {
      batch->insert(batch->begin(),
                    FormatLogLine(log_file_system::Now(), LogLevel::kWarning, "log",
                                  std::to_string(std::exchange(dropped_unrotated, 0)) +
                                      " lines were dropped: the log file could not be rotated"));
    }
    log_file_system::AppendLines(path, *batch);
  }
  // Rotating takes the lock: never two processes shifting the same files.
  if (!write_lock.held()) return;
  const bool was_held = rotation_held;
  rotation_held = !RotateIfLarge();
  if (rotation_held && !was_held) {
    log_file_system::AppendLines(
        path, {FormatLogLine(log_file_system::Now(), LogLevel::kWarning, "log",
                             "The log file cannot be rotated: another program holds it. It grows "
                             "to at most " +
                                 std::to_string(bound) +
                                 " bytes; later lines are dropped and counted.")});
  }
}

// False when the current file is past its size and could not be rotated.
bool LogFile::State::RotateIfLarge() {
  if (log_file_system::FileSize(path) < options.rotate_bytes) return true;
  // Every file that moves, and the oldest that goes, must be free to before
  // any moves: one held by a viewer would stop the shift half-way, and the
  // next rotation would replace a file that never moved on.
  if (!log_file_system::CanRename(path)) return false;
  for (int number = 1; number <= options.kept_files; ++number) {
    if (!log_file_system::CanRename(Numbered(path, number))) return false;
  }
  for (int number = options.kept_files - 1; number >= 1; --number) {
    if (!log_file_system::Rename(Numbered(path, number), Numbered(path, number + 1))) return false;
  }
  return options.kept_files < 1 || log_file_system::Rename(path, Numbered(path, 1));
}

LogFile::LogFile(std::shared_ptr<State> state) : state_(std::move(state)) {}

LogFile::~LogFile() { Stop(); }

void LogFile::Stop(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->stopping = true;
  state_->wake.notify_all();
  state_->written.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [this] { return state_->finished; });
  const bool finished = state_->finished;
  const uint64_t left = state_->queued - state_->handled;
  lock.unlock();
  if (!state_->thread.joinable()) return;
  if (finished) {
    state_->thread.join();
    return;
  }
  // Stuck on the disk: the thread keeps the state alive and ends on its own.
  state_->thread.detach();
  std::fprintf(stderr, "Quillet could not finish its log file in time; %llu lines are not in it\n",
               static_cast<unsigned long long>(left));
  std::fflush(stderr);
}

std::unique_ptr<LogFile> LogFile::Open(const LogFileOptions& options) {
  auto state = std::make_shared<State>();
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
  state->thread = std::thread([state] { state->Run(); });
  return std::unique_ptr<LogFile>(new LogFile(std::move(state)));
}

void LogFile::Write(LogLevel level, std::string_view source, std::string_view message) {
  std::string line = FormatLogLine(log_file_system::Now(), level, source, message);
  bool wake_writer = false;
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
    wake_writer = std::exchange(state_->writer_waiting, false);
  }
  if (wake_writer) state_->wake.notify_one();
}

void LogFile::Flush(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  const uint64_t target = state_->queued;
  state_->wake.notify_one();
  state_->written.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this, target] {
    return state_->unwritable || state_->finished ||
           (state_->handled >= target && state_->dropped_unreported == 0);
  });
}

uint64_t LogFile::dropped_lines() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->dropped;
}

NativeString LogFile::path() const { return state_->path; }

// The prepared append -----------------------------------------------------------

bool PreparedLogAppend::Prepare(const NativeString& path) {
  if (target_ != nullptr || path.empty()) return false;
  target_ = log_file_system::PrepareAppendTarget(path);
  return target_ != nullptr;
}

bool PreparedLogAppend::Append(LogLevel level, std::string_view source, std::string_view message,
                               uint32_t thread_id) {
  if (target_ == nullptr) return false;
  LogStamp stamp = log_file_system::Now();
  if (thread_id != 0) stamp.thread_id = thread_id;
  const size_t length = FormatLogLineInto(line_, sizeof(line_), stamp, level, source, message);
  return log_file_system::AppendToTarget(*target_, line_, length, kLockWaitMs);
}

// The process's log -----------------------------------------------------------

namespace {

std::mutex g_host_log_mutex;
// Never destroyed while the process runs: a thread may still hold it after
// StopHostLog, so that one only stops its writer.
std::atomic<LogFile*> g_host_log{nullptr};
LogFile* g_stopped_host_log = nullptr;
std::atomic<void (*)()> g_stop_gate{nullptr};

}  // namespace

void StartHostLog(std::unique_ptr<LogFile> file) {
  std::lock_guard<std::mutex> lock(g_host_log_mutex);
  if (g_host_log.load() != nullptr || file == nullptr) return;
  g_host_log.store(file.release());
}

void SetHostLogStopGate(void (*gate)()) { g_stop_gate.store(gate); }

void StopHostLog() {
  if (void (*gate)() = g_stop_gate.load()) gate();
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
  const size_t length = FormatLogMessage(message, sizeof(message), format, args);
  va_end(args);
  file->Write(level, source, std::string_view(message, length));
}

}  // namespace quillet
