// The install helper: started by Quillet as it ends, from the update's own
// folder. It waits for that Quillet to end, opens the installer denying
// writes and deletes, checks its SHA-256 again through that handle and
// holds the handle until msiexec ends, so the file msiexec reads is the file
// checked. With a publisher named, the installer's Authenticode signature
// must verify, through the same handle, and be that publisher's. Then it
// writes the outcome for the next start and, only when asked, starts
// Quillet again. Its command line is update/helper_arguments.h's.
#include "update_helper/install_helper.h"

#include <optional>
#include <string>
#include <vector>

#include "system/crypto.h"
#include "system/text_conversion.h"
#include "system/unique_handle.h"
#include "update/helper_arguments.h"
#include "update/update_record.h"
#include "update_helper/installer_signature.h"
#include "update_helper/installer_trust.h"

namespace quillet {

namespace {

// How long Quillet may take to end before the install gives up.
constexpr DWORD kQuilletEndWaitMs = 10 * 60 * 1000;
constexpr int kExitDone = 0;
constexpr int kExitBadArguments = 2;

// The arguments as the helper uses them: Windows' paths.
struct Arguments {
  update::HelperArguments given;
  std::wstring installer;
  std::wstring log;
  std::wstring outcome;
  std::wstring restart;
};

// argv in UTF-8 (a text that is no valid UTF-16 is refused, never
// replaced), decoded.
std::optional<Arguments> ReadArguments(int argc, wchar_t** argv) {
  std::vector<std::string> texts;
  for (int i = 1; i < argc; ++i) {
    ConvertedText<std::string> text = ConvertNativeToUtf8(argv[i], InvalidText::kReject);
    if (!text.error.empty()) return std::nullopt;
    texts.push_back(std::move(text.text));
  }
  update::DecodedHelperArguments decoded = update::DecodeHelperArguments(texts);
  if (!decoded.arguments) return std::nullopt;
  Arguments arguments;
  arguments.given = std::move(*decoded.arguments);
  arguments.installer = Utf8ToNative(arguments.given.installer);
  arguments.log = Utf8ToNative(arguments.given.log);
  arguments.outcome = Utf8ToNative(arguments.given.outcome);
  if (arguments.given.restart) arguments.restart = Utf8ToNative(*arguments.given.restart);
  return arguments;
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

bool HashMatches(HANDLE file, const Sha256Digest& expected) {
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

void WriteText(const std::wstring& path, const std::string& text) {
  UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (file) {
    ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
}

void WriteOutcome(const std::wstring& path, update::InstallOutcome outcome,
                  const std::string& version, DWORD code) {
  WriteText(path, update::InstallReportText({outcome, version, static_cast<uint32_t>(code)}));
}

// The second key: with a publisher named, the installer's signature must
// verify and be that publisher's. A refusal says why in the install's log,
// where msiexec's own log would have been.
bool SignatureAllows(HANDLE installer, const Arguments& arguments) {
  const std::string& publisher = arguments.given.publisher;
  const InstallerSignature signature = NeedsSignature(publisher)
                                           ? ReadInstallerSignature(installer, arguments.installer)
                                           : InstallerSignature{};
  const InstallerVerdict verdict = JudgeInstallerSignature(publisher, signature);
  if (VerdictInstalls(verdict)) return true;
  WriteText(arguments.log, VerdictLine(verdict, publisher, signature) + "\n");
  return false;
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
  const std::optional<Arguments> read = ReadArguments(argc, argv);
  if (!read) return kExitBadArguments;
  const Arguments& arguments = *read;
  if (arguments.given.pid != 0) {
    WaitForQuillet(arguments.given.pid, arguments.given.creation_time);
  }

  DWORD code = 0;
  update::InstallOutcome outcome;
  {
    // Others may read the installer while it is held, never change or
    // remove it.
    UniqueFileHandle installer(::CreateFileW(arguments.installer.c_str(), GENERIC_READ,
                                             FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!installer || !HashMatches(installer.get(), arguments.given.sha256)) {
      outcome = update::InstallOutcome::kRefused;
    } else if (!SignatureAllows(installer.get(), arguments)) {
      outcome = update::InstallOutcome::kUntrusted;
    } else {
      code = RunMsiexec(arguments);
      outcome = update::OutcomeOfExitCode(code);
    }
  }
  WriteOutcome(arguments.outcome, outcome, arguments.given.version, code);
  if (!arguments.restart.empty()) StartQuillet(arguments.restart);
  return kExitDone;
}

}  // namespace quillet
