// Stands in for Restart Manager and for Windows ending the session: sends
// the host window of a process the messages they send, as another process.
//
//   session_end_sender <pid> closeapp|logoff|cancel|close
//
// closeapp: WM_QUERYENDSESSION with ENDSESSION_CLOSEAPP, then WM_ENDSESSION
//           TRUE with it, as Restart Manager before an update;
// logoff:   the same with ENDSESSION_LOGOFF;
// cancel:   WM_QUERYENDSESSION, then WM_ENDSESSION FALSE: the end called off;
// close:    WM_CLOSE, which Restart Manager sends when the answer is late.
// Writes "query <answer>" for the query; exits 0 when all was sent, 2 when
// the query was refused, 3 when there was no window or it did not answer.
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
    std::fprintf(stderr, "usage: session_end_sender <pid> closeapp|logoff|cancel|close\n");
    return 3;
  }
  const HWND window = HostWindowOf(static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10)));
  if (window == nullptr) {
    std::fprintf(stderr, "no host window in process %s\n", argv[1]);
    return 3;
  }
  const char* mode = argv[2];
  if (std::strcmp(mode, "close") == 0) return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 3;

  const LPARAM reason = std::strcmp(mode, "logoff") == 0 ? ENDSESSION_LOGOFF : ENDSESSION_CLOSEAPP;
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
  // The process may end while it handles this, as Windows allows: the
  // send then fails, which is no error here.
  SendMessageTimeoutW(window, WM_ENDSESSION, ending, reason, SMTO_ABORTIFHUNG, kAnswerLimitMs,
                      &answer);
  return 0;
}
