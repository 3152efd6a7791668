// Crash capture on Windows, in process. Everything a crash needs is made
// ahead: dbghelp is loaded and MiniDumpWriteDump resolved by a thread of our
// own, whose intact stack then writes the dump while the crashed thread
// waits; paths, the version and the events live in static storage, and
// nothing is allocated after the crash. What remains at that moment is
// system code (CreateFileW, MiniDumpWriteDump).
#include <windows.h>
#include <dbghelp.h>

#include <csignal>
#include <cstring>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "system/crash_dumps.h"
#include "system/crash_handler.h"
#include "system/fixed_text.h"
#include "system/log_file.h"
#include "system/unique_handle.h"

namespace quillet {
namespace {

using WriteDumpFunction = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE,
                                        PMINIDUMP_EXCEPTION_INFORMATION,
                                        PMINIDUMP_USER_STREAM_INFORMATION,
                                        PMINIDUMP_CALLBACK_INFORMATION);

constexpr MINIDUMP_TYPE kDumpType = static_cast<MINIDUMP_TYPE>(
    MiniDumpWithThreadInfo | MiniDumpWithUnloadedModules | MiniDumpWithIndirectlyReferencedMemory);
// Long enough for a large process; short enough that a writer stuck on a
// lock the crashed thread held still lets the process end.
constexpr DWORD kWriteTimeoutMs = 60000;
constexpr size_t kPathCapacity = 1024;
// The C runtime's exit code for abort, kept for the failures it does not own.
constexpr UINT kFailureExitCode = 3;
constexpr wchar_t kReportedMarker[] = L"last-reported.txt";

// Everything the handlers touch.
struct CrashState {
  wchar_t folder[kPathCapacity];  // ends in a separator
  size_t folder_length = 0;
  char folder_utf8[kPathCapacity * 3];
  wchar_t log_path[kPathCapacity];
  char version[80];
  WriteDumpFunction write_dump = nullptr;
  HANDLE request = nullptr;
  HANDLE done = nullptr;
  HANDLE prepared = nullptr;
  HANDLE log_lock = nullptr;  // the log's write lock, opened ahead
  DWORD writer_thread_id = 0;
  volatile LONG entered = 0;

  // The crash.
  EXCEPTION_POINTERS* pointers = nullptr;
  DWORD thread_id = 0;
  const char* what = "";

  // Made while writing.
  wchar_t dump_path[kPathCapacity];
  char line[kPathCapacity * 4];

  // For failures that are not processor exceptions.
  CONTEXT context;
  EXCEPTION_RECORD record;
  EXCEPTION_POINTERS own_pointers;
};

CrashState g_crash;

bool CopyWide(wchar_t* out, const NativeString& text) {
  if (text.size() >= kPathCapacity) return false;
  text.copy(out, text.size());
  out[text.size()] = L'\0';
  return true;
}

void AppendLine(const wchar_t* path, const char* text, size_t length) {
  const HANDLE file =
      ::CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  // Between the lines of other writers; a holder that does not let go in a
  // second is not waited for.
  const DWORD waited =
      g_crash.log_lock ? ::WaitForSingleObject(g_crash.log_lock, 1000) : WAIT_FAILED;
  DWORD written = 0;
  ::WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) ::ReleaseMutex(g_crash.log_lock);
  ::CloseHandle(file);
}

// On the writer thread, after a crash: the dump, then its two lines.
void WriteCrash() {
  LogStamp stamp = log_file_system::Now();
  stamp.thread_id = g_crash.thread_id;
  char name[200];
  const size_t name_length = FormatCrashDumpName(name, sizeof(name) - 1, g_crash.version, stamp);
  name[name_length] = '\0';
  bool written = false;
  if (g_crash.write_dump != nullptr && name_length != 0 && g_crash.folder_length != 0 &&
      g_crash.folder_length + name_length < kPathCapacity) {
    size_t length = 0;
    for (size_t i = 0; i < g_crash.folder_length; ++i)
      g_crash.dump_path[length++] = g_crash.folder[i];
    // The name is ASCII by construction.
    for (size_t i = 0; i < name_length; ++i) g_crash.dump_path[length++] = name[i];
    g_crash.dump_path[length] = L'\0';
    const HANDLE file = ::CreateFileW(g_crash.dump_path, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      MINIDUMP_EXCEPTION_INFORMATION exception = {g_crash.thread_id, g_crash.pointers, FALSE};
      MINIDUMP_USER_STREAM version_stream = {kCrashVersionStreamType,
                                             static_cast<ULONG>(std::strlen(g_crash.version)),
                                             g_crash.version};
      MINIDUMP_USER_STREAM_INFORMATION streams = {1, &version_stream};
      written = g_crash.write_dump(::GetCurrentProcess(), ::GetCurrentProcessId(), file, kDumpType,
                                   &exception, &streams, nullptr) != FALSE;
      ::CloseHandle(file);
      if (!written) ::DeleteFileW(g_crash.dump_path);
    }
  }

  FixedText line(g_crash.line, sizeof(g_crash.line) - 1);
  line.set_length(FormatLogPrefix(g_crash.line, stamp, LogLevel::kFatal, "crash"));
  const size_t message_start = line.length();
  line.Text("Quillet crashed: ");
  line.Text(g_crash.what);
  const EXCEPTION_RECORD* record = g_crash.pointers ? g_crash.pointers->ExceptionRecord : nullptr;
  if (record != nullptr) {
    line.Text(" (code ");
    line.Hex(record->ExceptionCode, 8);
    line.Text(" at ");
    line.Hex(reinterpret_cast<uintptr_t>(record->ExceptionAddress), 16);
    line.Text(")");
  }
  if (written) {
    line.Text("; dump written to ");
    line.Text(g_crash.folder_utf8);
    line.Text(name);
  } else {
    line.Text("; no dump could be written");
  }
  g_crash.line[line.length()] = '\n';
  const size_t length = line.length() + 1;
  if (g_crash.log_path[0] != L'\0') AppendLine(g_crash.log_path, g_crash.line, length);
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error != nullptr && error != INVALID_HANDLE_VALUE) {
    DWORD ignored = 0;
    ::WriteFile(error, g_crash.line + message_start, static_cast<DWORD>(length - message_start),
                &ignored, nullptr);
  }
}

// At start-up, on the writer thread: removes the oldest dumps and logs the
// one a crash since the last start left.
void ReviewDumps() {
  const NativeString folder(g_crash.folder, g_crash.folder_length);
  std::vector<CrashDumpFile> dumps;
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW((folder + L"Quillet-*.dmp").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      const uint64_t written = (static_cast<uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) |
                               found.ftLastWriteTime.dwLowDateTime;
      dumps.push_back({NativeToUtf8(found.cFileName), written});
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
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
           g_crash.folder_utf8, review.to_report.c_str());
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
    g_crash.write_dump = reinterpret_cast<WriteDumpFunction>(
        reinterpret_cast<void*>(::GetProcAddress(dbghelp, "MiniDumpWriteDump")));
  }
  if (g_crash.folder_length != 0 &&
      log_file_system::CreateFolders(NativeString(g_crash.folder, g_crash.folder_length))) {
    ReviewDumps();
  }
  ::SetEvent(g_crash.prepared);
  ::WaitForSingleObject(g_crash.request, INFINITE);
  WriteCrash();
  ::SetEvent(g_crash.done);
  return 0;
}

// The first crash is written and ends the process; a thread that fails
// meanwhile waits for that end.
void Enter() {
  if (::InterlockedExchange(&g_crash.entered, 1) != 0) ::Sleep(INFINITE);
}

[[noreturn]] void Submit(EXCEPTION_POINTERS* pointers, const char* what, UINT exit_code) {
  g_crash.pointers = pointers;
  g_crash.thread_id = ::GetCurrentThreadId();
  g_crash.what = what;
  if (g_crash.request != nullptr && g_crash.thread_id != g_crash.writer_thread_id &&
      ::SetEvent(g_crash.request)) {
    ::WaitForSingleObject(g_crash.done, kWriteTimeoutMs);
  }
  // Nothing of the crashed process runs again: no exit handlers, no DLL
  // detach on a state that may be corrupt.
  ::TerminateProcess(::GetCurrentProcess(), exit_code);
  for (;;) ::Sleep(INFINITE);
}

// A failure that is no processor exception gets a record of its own, with
// the failing thread's context, so the dump looks like any other.
[[noreturn]] void SubmitFailure(DWORD code, const char* what) {
  Enter();
  ::RtlCaptureContext(&g_crash.context);
  g_crash.record = {};
  g_crash.record.ExceptionCode = code;
  g_crash.record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  g_crash.record.ExceptionAddress = reinterpret_cast<void*>(g_crash.context.Rip);
  g_crash.own_pointers = {&g_crash.record, &g_crash.context};
  Submit(&g_crash.own_pointers, what, kFailureExitCode);
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* pointers) {
  Enter();
  Submit(pointers, "unhandled exception", pointers->ExceptionRecord->ExceptionCode);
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
  if (g_crash.request != nullptr) return;
  NativeString folder = options.folder;
  if (!folder.empty() && folder.back() != L'\\') folder.push_back(L'\\');
  if (CopyWide(g_crash.folder, folder)) {
    g_crash.folder_length = folder.size();
    const std::string utf8 = NativeToUtf8(folder);
    if (utf8.size() < sizeof(g_crash.folder_utf8)) {
      utf8.copy(g_crash.folder_utf8, utf8.size());
    } else {
      g_crash.folder_length = 0;
    }
  }
  if (!CopyWide(g_crash.log_path, options.log_path)) g_crash.log_path[0] = L'\0';
  if (g_crash.log_path[0] != L'\0') {
    g_crash.log_lock =
        ::CreateMutexW(nullptr, FALSE, log_file_system::WriteLockName(options.log_path).c_str());
  }
  const size_t version_length = options.version.copy(g_crash.version, sizeof(g_crash.version) - 1);
  g_crash.version[version_length] = '\0';

  g_crash.request = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_crash.done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_crash.prepared = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE thread =
      ::CreateThread(nullptr, 256 * 1024, CrashWriterThread, nullptr,
                     STACK_SIZE_PARAM_IS_A_RESERVATION, &g_crash.writer_thread_id);
  if (thread != nullptr) ::CloseHandle(thread);

  ::SetUnhandledExceptionFilter(OnUnhandledException);
  std::signal(SIGABRT, OnAbortSignal);
  // The runtime's abort then writes its note to standard error: a message
  // box would stop the process before the handler runs.
  ::_set_error_mode(_OUT_TO_STDERR);
  std::set_terminate(OnTerminate);
  ::_set_purecall_handler(OnPureCall);
  ::_set_invalid_parameter_handler(OnInvalidParameter);
  HookUniversalRuntime();
}

bool CrashHandlerPrepared(unsigned timeout_ms) {
  return g_crash.prepared != nullptr &&
         ::WaitForSingleObject(g_crash.prepared, timeout_ms) == WAIT_OBJECT_0;
}

}  // namespace quillet

// GCC's code calls this for a pure virtual call. The runtime's own copy is
// only referenced weakly and never linked in here, which would leave the
// call jumping to address 0; this one makes it a crash of its own kind.
extern "C" void __cxa_pure_virtual() { quillet::OnPureCallFromRuntime(); }
