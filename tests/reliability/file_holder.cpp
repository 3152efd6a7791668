// Another program with a file open, for the reliability tests: opens the
// file for reading, sharing reading and writing but not deletion, as a
// scanner, a backup tool or an editor does, and says "held". It lets go when
// its standard input ends or, with a second path, as soon as something
// matches that path (it may hold wildcards), then says "released".
//
//   file_holder <file> [<let go once this exists>]
//
// Exit codes: 0 let go, 1 the file could not be opened, 2 the second path
// never appeared.
#include <windows.h>

#include <cstdio>
#include <string>

#include "system/unique_handle.h"

namespace {

// How long the holder waits for the second path before it gives up.
constexpr ULONGLONG kGiveUpAfterMs = 60000;

bool Exists(const wchar_t* pattern) {
  WIN32_FIND_DATAW found;
  const HANDLE search =
      ::FindFirstFileExW(pattern, FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return false;
  ::FindClose(search);
  return true;
}

void WaitForEndOfInput() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  char buffer[64];
  DWORD read = 0;
  while (::ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0) {
  }
}

bool WaitUntilExists(const wchar_t* path) {
  const ULONGLONG deadline = ::GetTickCount64() + kGiveUpAfterMs;
  while (!Exists(path)) {
    if (::GetTickCount64() >= deadline) return false;
    ::Sleep(1);
  }
  return true;
}

void Say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: file_holder <file> [<let go once this exists>]\n");
    return 1;
  }
  quillet::UniqueFileHandle file(::CreateFileW(argv[1], GENERIC_READ,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    std::printf("error %lu\n", ::GetLastError());
    return 1;
  }
  Say("held");
  const bool let_go = argc == 2 ? (WaitForEndOfInput(), true) : WaitUntilExists(argv[2]);
  file.reset();
  Say("released");
  return let_go ? 0 : 2;
}
