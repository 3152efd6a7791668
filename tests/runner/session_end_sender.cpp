// Stands in for Restart Manager and for Windows ending the session: sends
// the host window of a process the messages they send, as another process.
//
//   session_end_sender <pid> closeapp|logoff|logoff-end|cancel|close
//
// closeapp:   WM_QUERYENDSESSION with ENDSESSION_CLOSEAPP, then WM_ENDSESSION
//             TRUE with it, as Restart Manager before an update;
// logoff:     the same with ENDSESSION_LOGOFF;
// logoff-end: the same, then the process is ended (exit code 99) as soon as
//             WM_ENDSESSION is answered, as Windows may at log-off;
// cancel:     WM_QUERYENDSESSION, then WM_ENDSESSION FALSE: the end called off;
// close:      WM_CLOSE, which Restart Manager sends when the answer is late.
// Writes "query <answer>" for the query; exits 0 when all was sent and
// answered, 2 when the query was refused, 3 when there was no window or the
// query got no answer, 4 when WM_ENDSESSION got none (the process ended
// while it handled it).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr UINT kAnswerLimitMs = 30000;

struct Search {
  DWORD pid;
  HWND found;
};

HWND HostWindowOf(DWORD pid) {
  Search search{pid, nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (owner != s->pid || wcscmp(name, L"FLUTTER_RUNNER_WIN32_WINDOW") != 0) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: session_end_sender <pid> closeapp|logoff|logoff-end|cancel|close\n");
    return 3;
  }
  const DWORD pid = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10));
  const HWND window = HostWindowOf(pid);
  if (window == nullptr) {
    std::fprintf(stderr, "no host window in process %s\n", argv[1]);
    return 3;
  }
  const char* mode = argv[2];
  if (std::strcmp(mode, "close") == 0) return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 3;

  const bool end_after = std::strcmp(mode, "logoff-end") == 0;
  const LPARAM reason =
      std::strcmp(mode, "logoff") == 0 || end_after ? ENDSESSION_LOGOFF : ENDSESSION_CLOSEAPP;
  // Opened before the messages, while the process surely exists.
  const HANDLE process = end_after ? OpenProcess(PROCESS_TERMINATE, FALSE, pid) : nullptr;
  if (end_after && process == nullptr) {
    std::fprintf(stderr, "cannot open process %s\n", argv[1]);
    return 3;
  }
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, reason, SMTO_ABORTIFHUNG, kAnswerLimitMs,
                           &answer)) {
    std::fprintf(stderr, "WM_QUERYENDSESSION got no answer\n");
    return 3;
  }
  std::printf("query %lu\n", static_cast<unsigned long>(answer));
  std::fflush(stdout);
  if (!answer) return 2;
  const WPARAM ending = std::strcmp(mode, "cancel") == 0 ? FALSE : TRUE;
  // Quillet answers once its ending is over; it never ends the process while
  // it handles the message.
  const bool answered = SendMessageTimeoutW(window, WM_ENDSESSION, ending, reason, SMTO_ABORTIFHUNG,
                                            kAnswerLimitMs, &answer) != 0;
  if (process != nullptr) {
    TerminateProcess(process, 99);
    CloseHandle(process);
  }
  return answered ? 0 : 4;
}
