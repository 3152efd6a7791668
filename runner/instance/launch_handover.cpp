#include "runner/instance/launch_handover.h"

#include <optional>
#include <vector>

#include "runner/instance/host_window_class.h"
#include "system/growing_buffer.h"
#include "system/unique_handle.h"

namespace quillet {

namespace {

// The file name of a process's executable, without its folder; empty when it
// cannot be read.
std::wstring ImageFileName(HANDLE process) {
  const std::wstring path = ReadGrowingText([process](wchar_t* buffer, DWORD capacity) -> DWORD {
    DWORD length = capacity;
    if (::QueryFullProcessImageNameW(process, 0, buffer, &length)) return length;
    return ::GetLastError() == ERROR_INSUFFICIENT_BUFFER ? capacity : 0;
  });
  const size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

// One piece of what a process's token says (`which`: TokenUser,
// TokenIntegrityLevel); empty when it cannot be read. The one reader of a
// token.
std::vector<BYTE> TokenInformation(HANDLE process, TOKEN_INFORMATION_CLASS which) {
  UniqueKernelHandle token;
  if (!::OpenProcessToken(process, TOKEN_QUERY, token.out())) return {};
  DWORD size = 0;
  ::GetTokenInformation(token.get(), which, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !::GetTokenInformation(token.get(), which, buffer.data(), size, &size)) {
    return {};
  }
  return buffer;
}

// The user a process runs as, as its SID's bytes; empty when unknown.
std::vector<BYTE> UserSid(HANDLE process) {
  const std::vector<BYTE> buffer = TokenInformation(process, TokenUser);
  if (buffer.empty()) return {};
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
  if (!::IsValidSid(sid)) return {};
  const auto* bytes = static_cast<const BYTE*>(sid);
  return std::vector<BYTE>(bytes, bytes + ::GetLengthSid(sid));
}

DWORD SessionOf(DWORD process_id) {
  DWORD session = 0;
  return ::ProcessIdToSessionId(process_id, &session) ? session : static_cast<DWORD>(-1);
}

// Who may receive a hand-over: another process of Quillet (its executable's
// file name, wherever the copy lies), in this session and of this user. The
// window class alone names no program.
class OwnInstanceCheck {
 public:
  OwnInstanceCheck()
      : file_name_(ImageFileName(::GetCurrentProcess())),
        user_(UserSid(::GetCurrentProcess())),
        session_(SessionOf(::GetCurrentProcessId())) {}

  bool Accepts(DWORD process_id) const {
    if (file_name_.empty() || user_.empty() || process_id == ::GetCurrentProcessId()) return false;
    const UniqueKernelHandle process(
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
    if (!process) return false;
    const std::wstring file_name = ImageFileName(process.get());
    return !file_name.empty() &&
           ::CompareStringOrdinal(file_name.c_str(), -1, file_name_.c_str(), -1, TRUE) ==
               CSTR_EQUAL &&
           SessionOf(process_id) == session_ && UserSid(process.get()) == user_;
  }

 private:
  std::wstring file_name_;
  std::vector<BYTE> user_;
  DWORD session_;
};

HWND FindRunningInstance(const std::set<HWND>& tried, DWORD* process_id) {
  static const OwnInstanceCheck check;
  for (HWND window = ::FindWindowExW(nullptr, nullptr, kHostWindowClassName, nullptr);
       window != nullptr;
       window = ::FindWindowExW(nullptr, window, kHostWindowClassName, nullptr)) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (tried.count(window) == 0 && check.Accepts(owner)) {
      *process_id = owner;
      return window;
    }
  }
  return nullptr;
}

bool SendLaunch(HWND window, const COPYDATASTRUCT& data, UINT timeout_ms, DWORD_PTR* answer,
                DWORD* error) {
  ::SetLastError(ERROR_SUCCESS);
  const bool answered =
      ::SendMessageTimeoutW(window, WM_COPYDATA, 0,
                            reinterpret_cast<LPARAM>(const_cast<COPYDATASTRUCT*>(&data)),
                            SMTO_BLOCK, timeout_ms, answer) != 0;
  *error = ::GetLastError();
  return answered;
}

// The integrity level of a process's token; 0 when it cannot be read.
DWORD IntegrityLevel(HANDLE process) {
  const std::vector<BYTE> buffer = TokenInformation(process, TokenIntegrityLevel);
  if (buffer.empty()) return 0;
  const PSID sid = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data())->Label.Sid;
  if (!::IsValidSid(sid) || *::GetSidSubAuthorityCount(sid) == 0) return 0;
  return *::GetSidSubAuthority(sid, *::GetSidSubAuthorityCount(sid) - 1);
}

bool RunsAbove(DWORD process_id) {
  const UniqueKernelHandle process(
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  return process && IntegrityLevel(process.get()) > IntegrityLevel(::GetCurrentProcess());
}

HandOverResult Unreached(const std::string& reason) {
  return {LaunchRoute::kFailed,
          "This launch of Quillet reached no running instance: " + reason + "."};
}

void BringForwardIfVisible(HWND window) {
  // Showing a hidden window stays the application's decision.
  if (!::IsWindowVisible(window)) return;
  if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
  ::SetForegroundWindow(window);
}

}  // namespace

const HandOverApi& SystemHandOverApi() {
  static const HandOverApi api = {CreateGuardEvent, FindRunningInstance, SendLaunch, RunsAbove};
  return api;
}

HandOverResult TakeGuardOrHandOver(const HandedLaunch& launch, const HandOverApi& api,
                                   DWORD limit_ms, InstanceGuard& guard) {
  const ULONGLONG deadline = ::GetTickCount64() + limit_ms;
  const std::string seconds = std::to_string(limit_ms / 1000) + " seconds";
  std::vector<uint8_t> bytes;
  // Each window is sent the launch once: one that did not answer in time may
  // still take it later, and a launch must not arrive twice.
  std::set<HWND> tried;
  std::string reason =
      "the instance holding the guard showed no window of Quillet in this session and of this "
      "user within " +
      seconds;
  for (;;) {
    const GuardResult taken = guard.Take(api.create_guard);
    if (taken.outcome == GuardOutcome::kTaken) return {LaunchRoute::kInstance, ""};
    if (taken.outcome == GuardOutcome::kAccessDenied) {
      // The guard's default security lets only its creator's user, at its
      // creator's integrity level or higher, open it.
      return Unreached(
          "Quillet is already running for another user or in another session, or as "
          "administrator, and this launch may not reach it");
    }
    if (taken.outcome == GuardOutcome::kUnusable) {
      return Unreached("its single-instance guard cannot be made (error " +
                       std::to_string(taken.error) + ")");
    }
    if (bytes.empty()) {
      bytes = EncodeHandOver(launch);
      if (bytes.empty()) {
        return Unreached("its arguments take more than " + std::to_string(kMaxHandOverBytes) +
                         " bytes");
      }
    }
    DWORD process_id = 0;
    const HWND window = api.find_instance(tried, &process_id);
    ULONGLONG now = ::GetTickCount64();
    if (window != nullptr && now < deadline) {
      tried.insert(window);
      // The receiver may then come forward although this process is in front.
      ::AllowSetForegroundWindow(process_id);
      const COPYDATASTRUCT data{kHandOverTag, static_cast<DWORD>(bytes.size()), bytes.data()};
      DWORD_PTR taken = FALSE;
      DWORD error = ERROR_SUCCESS;
      bool answered = api.send(window, data, static_cast<UINT>(deadline - now), &taken, &error);
      if (answered && taken != TRUE && ::IsWindow(window)) {
        // A release from before the working directory travelled refuses the
        // tag; it takes the arguments alone. A closing instance refuses both.
        const std::vector<uint8_t> plain = EncodeHandOverWithoutFolder(launch.arguments);
        const COPYDATASTRUCT earlier{kHandOverTagWithoutFolder, static_cast<DWORD>(plain.size()),
                                     const_cast<uint8_t*>(plain.data())};
        now = ::GetTickCount64();
        answered = now < deadline &&
                   api.send(window, earlier, static_cast<UINT>(deadline - now), &taken, &error);
      }
      if (answered && taken == TRUE) return {LaunchRoute::kHandedOver, ""};
      if (!answered && error == ERROR_ACCESS_DENIED && api.runs_above(process_id)) {
        // User Interface Privilege Isolation: a process of a higher integrity
        // level takes no message from this one, and never will.
        return Unreached(
            "the running instance runs as administrator, and Windows keeps this launch, which "
            "does not, from reaching it");
      }
      // Refused or gone: the instance is closing, and its guard goes with
      // its process; a window that never answered used up the time.
      reason = answered || ::IsWindow(window) == FALSE
                   ? "the running instance was closing and kept the guard for " + seconds
                   : "the running instance did not answer within " + seconds;
      now = ::GetTickCount64();
    }
    if (now >= deadline) return Unreached(reason);
    ::Sleep(20);
  }
}

LRESULT ReceiveHandOver(HWND window, const COPYDATASTRUCT* data, LaunchInbox* inbox) {
  // Closing: the sender waits for the guard instead.
  if (inbox == nullptr || inbox->closed()) return FALSE;
  if (data == nullptr || data->dwData != kHandOverTag) {
    ReportDroppedLaunch("not a hand-over");
    return FALSE;
  }
  if (data->cbData > 0 && data->lpData == nullptr) {
    ReportDroppedLaunch("no data");
    return FALSE;
  }
  const DecodedHandOver decoded =
      DecodeHandOver(static_cast<const uint8_t*>(data->lpData), data->cbData);
  if (!decoded.launch) {
    ReportDroppedLaunch(decoded.refusal);
    return FALSE;
  }
  if (!inbox->Accept(*decoded.launch)) return FALSE;
  BringForwardIfVisible(window);
  return TRUE;
}

}  // namespace quillet
