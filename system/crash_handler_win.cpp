// Crash capture on Windows, in process. Everything a crash needs is made
// ahead: dbghelp is loaded and its functions resolved by a thread of our
// own, whose intact stack then writes the dump while the crashed thread
// waits; paths, the version, the log's prepared append and the events live
// in storage made at start-up, and nothing is allocated after the crash.
// What remains at that moment is system code (CreateFileW, WriteFile,
// SymInitializeW, MiniDumpWriteDump, MoveFileExW) and the filling in of the
// modules' build ids (dump_build_ids.h), which allocates nothing either.
//
// The order at a crash: the crash's line (log and standard error), then the
// dump under a partial name, renamed when complete, then a line saying which
// it came to. The crashed thread waits a few seconds at most: a writer that
// cannot finish (Wine's needs the loader lock, which the crashed thread may
// hold) or that faults itself leaves no partial dump to be taken for the
// crash's, and the crash still ends the process.
#include <windows.h>
#include <dbghelp.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "system/crash_dumps.h"
#include "system/crash_handler.h"
#include "system/dump_build_ids.h"
#include "system/executable_folder.h"
#include "system/file_access.h"
#include "system/fixed_text.h"
#include "system/log_file.h"
#include "system/unique_handle.h"
#include "system/utc_clock.h"

namespace quillet {
namespace {

using WriteDumpFunction = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE,
                                        PMINIDUMP_EXCEPTION_INFORMATION,
                                        PMINIDUMP_USER_STREAM_INFORMATION,
                                        PMINIDUMP_CALLBACK_INFORMATION);
using SetOptionsFunction = DWORD(WINAPI*)(DWORD);
using InitializeFunction = BOOL(WINAPI*)(HANDLE, PCWSTR, BOOL);

// The threads with their stacks, the modules (unloaded ones too), the
// exception and the version; never memory a stack merely points to, which
// can hold whatever Quillet was handling.
constexpr MINIDUMP_TYPE kDumpType =
    static_cast<MINIDUMP_TYPE>(MiniDumpWithThreadInfo | MiniDumpWithUnloadedModules);
// How long the crashed thread waits for the dump: enough for a whole dump of
// this kind, short enough that a stuck writer never holds the process long.
constexpr DWORD kWriteTimeoutMs = 5000;
// Then for the writer thread to end, once it has said it is done.
constexpr DWORD kWriterEndTimeoutMs = 1000;
constexpr size_t kPathCapacity = 1024;
constexpr wchar_t kReportedMarker[] = L"last-reported.txt";

// Everything the handlers touch, made at start-up and never freed.
struct CrashState {
  wchar_t folder[kPathCapacity];  // ends in a separator
  size_t folder_length = 0;
  char folder_utf8[kPathCapacity * 3];
  char version[80];
  WriteDumpFunction write_dump = nullptr;
  InitializeFunction initialize_symbols = nullptr;
  HANDLE request = nullptr;
  HANDLE done = nullptr;
  HANDLE prepared = nullptr;
  HANDLE writer_thread = nullptr;
  DWORD writer_thread_id = 0;
  volatile LONG entered = 0;
  // One for each line, so that the writer and the crashed thread never
  // share a buffer.
  PreparedLogAppend crash_log;
  PreparedLogAppend outcome_log;

  // The crash.
  EXCEPTION_POINTERS* pointers = nullptr;
  DWORD thread_id = 0;
  const char* what = "";
  UINT exit_code = static_cast<UINT>(kAbnormalExitCode);

  // Made while writing. Each line is told once, by whichever thread claims it.
  char name[200];
  wchar_t dump_path[kPathCapacity];
  wchar_t partial_path[kPathCapacity];
  bool paths_made = false;
  volatile LONG crash_claimed = 0;
  volatile LONG outcome_claimed = 0;
  char crash_text[kPathCapacity * 4];
  char outcome_text[kPathCapacity * 4];

  // For failures that are not processor exceptions.
  CONTEXT context;
  EXCEPTION_RECORD record;
  EXCEPTION_POINTERS own_pointers;
};

CrashState* g_crash = nullptr;

bool CopyWide(wchar_t* out, const NativeString& text) {
  if (text.size() >= kPathCapacity) return false;
  text.copy(out, text.size());
  out[text.size()] = L'\0';
  return true;
}

bool Claim(volatile LONG* flag) { return ::InterlockedCompareExchange(flag, 1, 0) == 0; }

// One line to the log and, as its message, to standard error.
void Tell(PreparedLogAppend& log, char* text, size_t length) {
  log.Append(LogLevel::kFatal, "crash", std::string_view(text, length), g_crash->thread_id);
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  text[length] = '\n';  // the buffers keep room for it
  DWORD ignored = 0;
  ::WriteFile(error, text, static_cast<DWORD>(length + 1), &ignored, nullptr);
}

// "Quillet crashed: <what> (code ... at ...)", and where its dump goes when
// one is tried.
void TellCrash() {
  if (!Claim(&g_crash->crash_claimed)) return;
  FixedText line(g_crash->crash_text, sizeof(g_crash->crash_text) - 1);
  line.Text("Quillet crashed: ");
  line.Text(g_crash->what);
  const EXCEPTION_RECORD* record = g_crash->pointers ? g_crash->pointers->ExceptionRecord : nullptr;
  if (record != nullptr) {
    line.Text(" (code ");
    line.Hex(record->ExceptionCode, 8);
    line.Text(" at ");
    line.Hex(reinterpret_cast<uintptr_t>(record->ExceptionAddress), 16);
    line.Text(")");
  }
  if (g_crash->paths_made) {
    line.Text("; writing its dump to ");
    line.Text(g_crash->folder_utf8);
    line.Text(g_crash->name);
  }
  Tell(g_crash->crash_log, g_crash->crash_text, line.length());
}

// "Dump written: <path>" when `why_not` is null, else "No dump could be
// written: <why_not>". Only by the thread that claimed the outcome.
void TellOutcome(const char* why_not) {
  FixedText line(g_crash->outcome_text, sizeof(g_crash->outcome_text) - 1);
  if (why_not == nullptr) {
    line.Text("Dump written: ");
    line.Text(g_crash->folder_utf8);
    line.Text(g_crash->name);
  } else {
    line.Text("No dump could be written: ");
    line.Text(why_not);
  }
  Tell(g_crash->outcome_log, g_crash->outcome_text, line.length());
}

bool ClaimOutcome() { return Claim(&g_crash->outcome_claimed); }

// This process's memory, read so that a page that went away fails the read
// instead of faulting.
class OwnMemory final : public ImageMemory {
 public:
  bool Read(uint64_t address, void* out, size_t size) override {
    SIZE_T read = 0;
    return ::ReadProcessMemory(::GetCurrentProcess(), reinterpret_cast<const void*>(address), out,
                               size, &read) &&
           read == size;
  }
};

// The dump's file, by offset.
class DumpFile final : public DumpFileAccess {
 public:
  explicit DumpFile(HANDLE file) : file_(file) {}
  bool Read(uint64_t offset, void* out, size_t size) override {
    OVERLAPPED at = At(offset);
    DWORD read = 0;
    return size <= MAXDWORD && ::ReadFile(file_, out, static_cast<DWORD>(size), &read, &at) &&
           read == size;
  }
  bool Write(uint64_t offset, const void* data, size_t size) override {
    OVERLAPPED at = At(offset);
    DWORD written = 0;
    return size <= MAXDWORD && ::WriteFile(file_, data, static_cast<DWORD>(size), &written, &at) &&
           written == size;
  }
  bool Size(uint64_t* size) override {
    LARGE_INTEGER value;
    if (!::GetFileSizeEx(file_, &value)) return false;
    *size = static_cast<uint64_t>(value.QuadPart);
    return true;
  }
  bool Truncate(uint64_t size) override {
    LARGE_INTEGER value;
    value.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFilePointerEx(file_, value, nullptr, FILE_BEGIN) && ::SetEndOfFile(file_);
  }

 private:
  static OVERLAPPED At(uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
  }
  HANDLE file_;
};

// The dump's name, its final path and its partial one.
void MakePaths() {
  std::tm utc{};
  CurrentUtcTime(&utc);
  const size_t name_length = FormatCrashDumpName(g_crash->name, sizeof(g_crash->name) - 1,
                                                 g_crash->version, utc, ::GetCurrentProcessId());
  g_crash->name[name_length] = '\0';
  const size_t suffix_length = sizeof(kCrashDumpPartialSuffix) - 1;
  if (name_length == 0 || g_crash->folder_length == 0 ||
      g_crash->folder_length + name_length + suffix_length >= kPathCapacity) {
    return;
  }
  size_t length = 0;
  for (size_t i = 0; i < g_crash->folder_length; ++i) {
    g_crash->dump_path[length] = g_crash->partial_path[length] = g_crash->folder[i];
    ++length;
  }
  // The name is ASCII by construction.
  for (size_t i = 0; i < name_length; ++i) {
    g_crash->dump_path[length] = g_crash->partial_path[length] = g_crash->name[i];
    ++length;
  }
  g_crash->dump_path[length] = L'\0';
  for (size_t i = 0; i < suffix_length; ++i)
    g_crash->partial_path[length++] = kCrashDumpPartialSuffix[i];
  g_crash->partial_path[length] = L'\0';
  g_crash->paths_made = true;
}

// On the writer thread, after a crash: its line, the dump, the outcome.
void WriteCrash() {
  MakePaths();
  TellCrash();
  if (!g_crash->paths_made) {
    if (ClaimOutcome()) TellOutcome("the crash folder cannot take it");
    return;
  }
  if (g_crash->write_dump == nullptr) {
    if (ClaimOutcome()) TellOutcome("dbghelp.dll could not be loaded");
    return;
  }
  // Deletion shared: a crashed thread that stops waiting removes the file.
  const HANDLE file =
      ::CreateFileW(g_crash->partial_path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (ClaimOutcome()) TellOutcome("its file could not be created");
    return;
  }
  // The symbol handler made ready without any module's symbols: a dump
  // writer that finds it unmade makes it itself, and Wine's then reads
  // every module's debug information first (seconds, even for a small
  // program). Made here, not at start-up, where it costs Wine's start a
  // reading of every Unix library's headers; the dump needs no symbols.
  if (g_crash->initialize_symbols != nullptr) {
    g_crash->initialize_symbols(::GetCurrentProcess(), nullptr, FALSE);
  }
  MINIDUMP_EXCEPTION_INFORMATION exception = {g_crash->thread_id, g_crash->pointers, FALSE};
  MINIDUMP_USER_STREAM version_stream = {
      kCrashVersionStreamType, static_cast<ULONG>(std::strlen(g_crash->version)), g_crash->version};
  MINIDUMP_USER_STREAM_INFORMATION streams = {1, &version_stream};
  const bool written = g_crash->write_dump(::GetCurrentProcess(), ::GetCurrentProcessId(), file,
                                           kDumpType, &exception, &streams, nullptr) != FALSE;
  // Each module's build id, where the system's writer left it out (Wine's).
  if (written) {
    OwnMemory memory;
    DumpFile dump(file);
    FillDumpBuildIds(dump, memory);
  }
  ::CloseHandle(file);
  // Claimed before the rename: a crashed thread that has stopped waiting
  // has told that there is none, and removed the file.
  if (!ClaimOutcome()) return;
  if (written && ::MoveFileExW(g_crash->partial_path, g_crash->dump_path, 0)) {
    TellOutcome(nullptr);
    return;
  }
  ::DeleteFileW(g_crash->partial_path);
  TellOutcome(written ? "its file could not be renamed" : "the dump writer failed");
}

// At start-up, on the writer thread: removes the oldest dumps and logs the
// one a crash since the last start left.
void ReviewDumps() {
  const NativeString folder(g_crash->folder, g_crash->folder_length);
  std::vector<CrashDumpFile> dumps;
  for (const file_access::FolderEntry& entry : file_access::FolderEntries(folder)) {
    if (entry.is_folder) continue;
    CrashDumpFile dump{NativeToUtf8(entry.name), entry.written};
    if (IsCrashDumpName(dump.name)) dumps.push_back(std::move(dump));
  }
  std::string reported;
  const NativeString marker = folder + kReportedMarker;
  {
    const UniqueFileHandle file(::CreateFileW(marker.c_str(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    char text[512];
    DWORD read = 0;
    if (file && ::ReadFile(file.get(), text, sizeof(text), &read, nullptr))
      reported.assign(text, read);
  }
  const CrashDumpReview review = ReviewCrashDumps(std::move(dumps), kKeptCrashDumps, reported);
  for (const std::string& name : review.to_remove)
    ::DeleteFileW((folder + Utf8ToNative(name)).c_str());
  if (review.to_report.empty()) return;
  HostLogF(LogLevel::kWarning, "crash", "The previous run crashed; its dump is %s%s",
           g_crash->folder_utf8, review.to_report.c_str());
  const UniqueFileHandle file(::CreateFileW(marker.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (file) {
    ::WriteFile(file.get(), review.to_report.data(), static_cast<DWORD>(review.to_report.size()),
                &written, nullptr);
  }
}

DWORD WINAPI CrashWriterThread(void*) {
  // From the system folder only: never a dbghelp.dll planted beside us.
  const HMODULE dbghelp = ::LoadLibraryExW(L"dbghelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (dbghelp != nullptr) {
    const auto find = [dbghelp](const char* name) {
      return reinterpret_cast<void*>(::GetProcAddress(dbghelp, name));
    };
    g_crash->write_dump = reinterpret_cast<WriteDumpFunction>(find("MiniDumpWriteDump"));
    // Symbols, if ever loaded, only when asked for: the dump needs none.
    const auto set_options = reinterpret_cast<SetOptionsFunction>(find("SymSetOptions"));
    if (set_options != nullptr) {
      set_options(SYMOPT_DEFERRED_LOADS | SYMOPT_FAIL_CRITICAL_ERRORS | SYMOPT_NO_PROMPTS);
      g_crash->initialize_symbols = reinterpret_cast<InitializeFunction>(find("SymInitializeW"));
    }
  }
  if (g_crash->folder_length != 0 &&
      file_access::CreateFolders(NativeString(g_crash->folder, g_crash->folder_length))) {
    ReviewDumps();
  }
  ::SetEvent(g_crash->prepared);
  ::WaitForSingleObject(g_crash->request, INFINITE);
  WriteCrash();
  ::SetEvent(g_crash->done);
  return 0;
}

[[noreturn]] void End() {
  // Nothing of the crashed process runs again: no exit handlers, no DLL
  // detach on a state that may be corrupt.
  ::TerminateProcess(::GetCurrentProcess(), g_crash->exit_code);
  for (;;) ::Sleep(INFINITE);
}

// The first crash is written and ends the process. A thread that fails
// meanwhile waits for that end, except the two that the end waits for: the
// crashed thread failing again in its handler ends the process at once, and
// the writer failing while it writes tells that no dump came and ends it.
void Enter(DWORD code) {
  if (::InterlockedExchange(&g_crash->entered, 1) == 0) return;
  const DWORD thread = ::GetCurrentThreadId();
  if (thread == g_crash->writer_thread_id) {
    if (ClaimOutcome()) {
      if (g_crash->paths_made) ::DeleteFileW(g_crash->partial_path);
      char why[64];
      FixedText text(why, sizeof(why) - 1);
      text.Text("the dump writer crashed itself (code ");
      text.Hex(code, 8);
      text.Text(")");
      why[text.length()] = '\0';
      TellCrash();
      TellOutcome(why);
    }
    End();
  }
  if (thread == g_crash->thread_id) End();
  for (;;) ::Sleep(INFINITE);
}

[[noreturn]] void Submit(EXCEPTION_POINTERS* pointers, const char* what, UINT exit_code) {
  g_crash->pointers = pointers;
  g_crash->thread_id = ::GetCurrentThreadId();
  g_crash->what = what;
  g_crash->exit_code = exit_code;
  if (g_crash->thread_id == g_crash->writer_thread_id || g_crash->request == nullptr ||
      !::SetEvent(g_crash->request)) {
    // No thread of ours can write the dump: the lines alone.
    TellCrash();
    if (ClaimOutcome()) {
      TellOutcome(g_crash->thread_id == g_crash->writer_thread_id
                      ? "the crash was on the thread that writes dumps"
                      : "crash capture was not ready");
    }
    End();
  }
  if (::WaitForSingleObject(g_crash->done, kWriteTimeoutMs) != WAIT_OBJECT_0) {
    if (ClaimOutcome()) {
      if (g_crash->paths_made) ::DeleteFileW(g_crash->partial_path);
      TellCrash();
      TellOutcome("the dump writer did not finish within 5 seconds");
      End();
    }
    // The writer is telling its outcome; let it finish.
    ::WaitForSingleObject(g_crash->done, kWriterEndTimeoutMs);
  }
  ::WaitForSingleObject(g_crash->writer_thread, kWriterEndTimeoutMs);
  End();
}

// A failure that is no processor exception gets a record of its own, with
// the failing thread's context, so the dump looks like any other.
[[noreturn]] void SubmitFailure(DWORD code, const char* what) {
  if (g_crash == nullptr) std::_Exit(static_cast<UINT>(kAbnormalExitCode));
  Enter(code);
  ::RtlCaptureContext(&g_crash->context);
  g_crash->record = {};
  g_crash->record.ExceptionCode = code;
  g_crash->record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  g_crash->record.ExceptionAddress = reinterpret_cast<void*>(g_crash->context.Rip);
  g_crash->own_pointers = {&g_crash->record, &g_crash->context};
  Submit(&g_crash->own_pointers, what, static_cast<UINT>(kAbnormalExitCode));
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* pointers) {
  const DWORD code = pointers->ExceptionRecord->ExceptionCode;
  Enter(code);
  Submit(pointers, "unhandled exception", code);
}

void OnAbortSignal(int) { SubmitFailure(kCrashCodeAbort, "abort"); }
void OnTerminate() { SubmitFailure(kCrashCodeTerminate, "std::terminate"); }
[[noreturn]] void OnPureCall() { SubmitFailure(kCrashCodePureCall, "pure virtual call"); }
void OnInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) {
  SubmitFailure(kCrashCodeInvalidParameter, "invalid C runtime parameter");
}

// The engine and plugin libraries built with Visual C++ use the universal C
// runtime, whose handlers are its own: the same ones go there too when it is
// loaded. Its abort would otherwise end the process by fail-fast, past every
// handler.
void HookUniversalRuntime() {
  const HMODULE ucrt = ::GetModuleHandleW(L"ucrtbase.dll");
  if (ucrt == nullptr) return;
  const auto find = [ucrt](const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(ucrt, name));
  };
  using SignalFunction = void (*(*)(int, void (*)(int)))(int);
  using AbortBehaviorFunction = unsigned (*)(unsigned, unsigned);
  using PureCallFunction = _purecall_handler (*)(_purecall_handler);
  using InvalidParameterFunction = _invalid_parameter_handler (*)(_invalid_parameter_handler);
  if (void* signal = find("signal"))
    reinterpret_cast<SignalFunction>(signal)(SIGABRT, OnAbortSignal);
  if (void* behavior = find("_set_abort_behavior")) {
    reinterpret_cast<AbortBehaviorFunction>(behavior)(0, _WRITE_ABORT_MSG | _CALL_REPORTFAULT);
  }
  if (void* pure = find("_set_purecall_handler"))
    reinterpret_cast<PureCallFunction>(pure)(OnPureCall);
  if (void* invalid = find("_set_invalid_parameter_handler")) {
    reinterpret_cast<InvalidParameterFunction>(invalid)(OnInvalidParameter);
  }
}

}  // namespace

void OnPureCallFromRuntime() { OnPureCall(); }

void InstallCrashHandler(const CrashHandlerOptions& options) {
  if (g_crash != nullptr) return;
  // Never freed: a crash may come while the process runs its exit handlers.
  g_crash = new CrashState();
  NativeString folder = options.folder;
  if (!folder.empty() && folder.back() != L'\\') folder.push_back(L'\\');
  if (CopyWide(g_crash->folder, folder)) {
    g_crash->folder_length = folder.size();
    const std::string utf8 = NativeToUtf8(folder);
    if (utf8.size() < sizeof(g_crash->folder_utf8)) {
      utf8.copy(g_crash->folder_utf8, utf8.size());
    } else {
      g_crash->folder_length = 0;
    }
  }
  g_crash->crash_log.Prepare(options.log_path);
  g_crash->outcome_log.Prepare(options.log_path);
  const size_t version_length =
      options.version.copy(g_crash->version, sizeof(g_crash->version) - 1);
  g_crash->version[version_length] = '\0';

  g_crash->request = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_crash->done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_crash->prepared = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_crash->writer_thread =
      ::CreateThread(nullptr, 256 * 1024, CrashWriterThread, nullptr,
                     STACK_SIZE_PARAM_IS_A_RESERVATION, &g_crash->writer_thread_id);
  if (g_crash->writer_thread == nullptr) {
    ::CloseHandle(g_crash->request);
    g_crash->request = nullptr;
  }

  ::SetUnhandledExceptionFilter(OnUnhandledException);
  std::signal(SIGABRT, OnAbortSignal);
  // The runtime's abort then writes its note to standard error: a message
  // box would stop the process before the handler runs.
  ::_set_error_mode(_OUT_TO_STDERR);
  std::set_terminate(OnTerminate);
  ::_set_purecall_handler(OnPureCall);
  ::_set_invalid_parameter_handler(OnInvalidParameter);
  HookUniversalRuntime();
  SetHostLogStopGate(AwaitCrashEnd);
}

bool CrashHandlerPrepared(unsigned timeout_ms) {
  return g_crash != nullptr && g_crash->prepared != nullptr &&
         ::WaitForSingleObject(g_crash->prepared, timeout_ms) == WAIT_OBJECT_0;
}

void AwaitCrashEnd() {
  if (g_crash == nullptr || g_crash->entered == 0) return;
  for (;;) ::Sleep(INFINITE);
}

void RestoreCrashFilter() {
  if (g_crash == nullptr) return;
  const LPTOP_LEVEL_EXCEPTION_FILTER found = ::SetUnhandledExceptionFilter(OnUnhandledException);
  if (found == OnUnhandledException) return;
  HMODULE owner = nullptr;
  NativeString path;
  if (found != nullptr &&
      ::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(found)), &owner)) {
    path = ModulePath(owner);
  }
  HostLogF(
      LogLevel::kWarning, "crash",
      "Another crash filter had replaced Quillet's (from %s); Quillet's is set again",
      path.empty() ? (found == nullptr ? "none" : "no known module") : NativeToUtf8(path).c_str());
}

}  // namespace quillet

// GCC's code calls this for a pure virtual call. The runtime's own copy is
// only referenced weakly and never linked in here, which would leave the
// call jumping to address 0; this one makes it a crash of its own kind.
extern "C" void __cxa_pure_virtual() { quillet::OnPureCallFromRuntime(); }
