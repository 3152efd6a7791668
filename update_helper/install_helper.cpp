// The install helper: started by Quillet as it ends, from the update's own
// folder. It waits for that Quillet to end, opens the installer denying
// writes and deletes, checks its SHA-256 again through that handle and
// holds the handle until msiexec ends, so the file msiexec reads is the file
// checked. Then it writes the outcome for the next start and, only when
// asked, starts Quillet again.
//
//   QuilletUpdateHelper.exe --wait <pid> <creation time> --installer <msi>
//     --sha256 <hex> --version <version> --log <verbose log> --outcome <file>
//     [--restart <Quillet.exe>]
#include "update_helper/install_helper.h"

#include <string>
#include <vector>

#include "system/crypto.h"
#include "system/text_conversion.h"
#include "system/unique_handle.h"
#include "update/feed.h"
#include "update/update_record.h"

namespace quillet {

namespace {

// How long Quillet may take to end before the install gives up.
constexpr DWORD kQuilletEndWaitMs = 10 * 60 * 1000;
constexpr int kExitDone = 0;
constexpr int kExitBadArguments = 2;

struct Arguments {
  DWORD pid = 0;
  uint64_t creation_time = 0;
  std::wstring installer;
  std::wstring sha256;
  std::wstring version;
  std::wstring log;
  std::wstring outcome;
  std::wstring restart;
};

bool ParseArguments(int argc, wchar_t** argv, Arguments* out) {
  for (int i = 1; i < argc; ++i) {
    const std::wstring name = argv[i];
    const auto next = [&](std::wstring* value) {
      if (i + 1 >= argc) return false;
      *value = argv[++i];
      return true;
    };
    if (name == L"--wait") {
      if (i + 2 >= argc) return false;
      out->pid = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10));
      out->creation_time = std::wcstoull(argv[++i], nullptr, 10);
    } else if (!(name == L"--installer" ? next(&out->installer)
                 : name == L"--sha256"  ? next(&out->sha256)
                 : name == L"--version" ? next(&out->version)
                 : name == L"--log"     ? next(&out->log)
                 : name == L"--outcome" ? next(&out->outcome)
                 : name == L"--restart" ? next(&out->restart)
                                        : false)) {
      return false;
    }
  }
  return !out->installer.empty() && !out->sha256.empty() && !out->version.empty() &&
         !out->outcome.empty();
}

// Waits for the Quillet that started this helper, if it still runs: the
// process of that id and creation time, so a reused id is never waited for.
void WaitForQuillet(DWORD pid, uint64_t creation_time) {
  UniqueKernelHandle process(
      ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return;
  FILETIME created, exited, kernel, user;
  if (!::GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) return;
  const uint64_t when =
      (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  if (when != creation_time) return;
  ::WaitForSingleObject(process.get(), kQuilletEndWaitMs);
}

bool HashMatches(HANDLE file, const std::wstring& expected_hex) {
  Sha256Digest expected{};
  if (!update::ParseHex(NativeToUtf8(expected_hex), expected.data(), expected.size())) {
    return false;
  }
  Sha256 hash;
  std::vector<uint8_t> piece(64 * 1024);
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file, piece.data(), static_cast<DWORD>(piece.size()), &read, nullptr)) {
      return false;
    }
    if (read == 0) break;
    hash.Add(piece.data(), read);
  }
  return hash.ready() && hash.Finish() == expected;
}

// Runs msiexec quietly, without a restart of the machine, with a verbose
// log; its exit code, or ERROR_INSTALL_FAILURE when it could not start.
DWORD RunMsiexec(const Arguments& arguments) {
  const std::wstring program = MsiexecPath();
  std::wstring command = L"\"" + program + L"\" /i \"" + arguments.installer + L"\" /qn /norestart";
  if (!arguments.log.empty()) command += L" /l*v \"" + arguments.log + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &started)) {
    return ERROR_INSTALL_FAILURE;
  }
  UniqueKernelHandle process(started.hProcess);
  UniqueKernelHandle thread(started.hThread);
  ::WaitForSingleObject(process.get(), INFINITE);
  DWORD code = ERROR_INSTALL_FAILURE;
  ::GetExitCodeProcess(process.get(), &code);
  return code;
}

void WriteOutcome(const std::wstring& path, update::InstallOutcome outcome,
                  const std::wstring& version, DWORD code) {
  const std::string text =
      update::InstallReportText({outcome, NativeToUtf8(version), static_cast<uint32_t>(code)});
  UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (file) {
    ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
}

void StartQuillet(const std::wstring& executable) {
  // Without arguments, from its own folder, as a shortcut starts it.
  const std::wstring folder = executable.substr(0, executable.find_last_of(L'\\'));
  std::wstring command = L"\"" + executable + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (::CreateProcessW(executable.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       folder.c_str(), &startup, &started)) {
    // Nothing waits for it: its handles go at once.
    const UniqueKernelHandle thread(started.hThread), process(started.hProcess);
  }
}

}  // namespace

int RunInstallHelper(int argc, wchar_t** argv) {
  Arguments arguments;
  if (!ParseArguments(argc, argv, &arguments)) return kExitBadArguments;
  if (arguments.pid != 0) WaitForQuillet(arguments.pid, arguments.creation_time);

  DWORD code = 0;
  update::InstallOutcome outcome;
  {
    // Others may read the installer while it is held, never change or
    // remove it.
    UniqueFileHandle installer(::CreateFileW(arguments.installer.c_str(), GENERIC_READ,
                                             FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!installer || !HashMatches(installer.get(), arguments.sha256)) {
      outcome = update::InstallOutcome::kRefused;
    } else {
      code = RunMsiexec(arguments);
      outcome = update::OutcomeOfExitCode(code);
    }
  }
  WriteOutcome(arguments.outcome, outcome, arguments.version, code);
  if (!arguments.restart.empty()) StartQuillet(arguments.restart);
  return kExitDone;
}

}  // namespace quillet
