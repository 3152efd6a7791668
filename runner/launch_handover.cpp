#include "launch_handover.h"

#include <iostream>
#include <set>

#include "growing_buffer.h"
#include "unique_handle.h"
#include "win32_window.h"

namespace {

// The full path of a process's executable; empty when it cannot be read.
std::wstring ImagePath(HANDLE process) {
  return quillet::ReadGrowingText([process](wchar_t* buffer, DWORD capacity) -> DWORD {
    DWORD length = capacity;
    if (::QueryFullProcessImageNameW(process, 0, buffer, &length)) return length;
    return ::GetLastError() == ERROR_INSUFFICIENT_BUFFER ? capacity : 0;
  });
}

// The user a process runs as, as its SID's bytes; empty when unknown.
std::vector<BYTE> UserSid(HANDLE process) {
  HANDLE token_handle = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token_handle)) return {};
  const quillet::UniqueKernelHandle token(token_handle);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    return {};
  }
  const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  if (!::IsValidSid(sid)) return {};
  const auto* bytes = static_cast<const BYTE*>(sid);
  return std::vector<BYTE>(bytes, bytes + ::GetLengthSid(sid));
}

DWORD SessionOf(DWORD process_id) {
  DWORD session = 0;
  return ::ProcessIdToSessionId(process_id, &session) ? session : static_cast<DWORD>(-1);
}

// Who may receive a hand-over: a process of the same executable, session
// and user as this one. The window class alone names no program.
class OwnInstanceCheck {
 public:
  OwnInstanceCheck()
      : image_(ImagePath(::GetCurrentProcess())),
        user_(UserSid(::GetCurrentProcess())),
        session_(SessionOf(::GetCurrentProcessId())) {}

  bool Accepts(DWORD process_id) const {
    if (image_.empty() || user_.empty() || process_id == ::GetCurrentProcessId()) return false;
    const quillet::UniqueKernelHandle process(
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
    if (!process) return false;
    const std::wstring image = ImagePath(process.get());
    return !image.empty() &&
           ::CompareStringOrdinal(image.c_str(), -1, image_.c_str(), -1, TRUE) == CSTR_EQUAL &&
           SessionOf(process_id) == session_ && UserSid(process.get()) == user_;
  }

 private:
  std::wstring image_;
  std::vector<BYTE> user_;
  DWORD session_;
};

// The first host window of this program's running instance not in `tried`,
// or null.
HWND FindRunningInstance(const OwnInstanceCheck& check, const std::set<HWND>& tried,
                         DWORD* process_id) {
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

// Why a launch reached no one: one line for the user's console and one for
// a debugger, since a GUI process started from the shell has no console.
void ReportUnreached(const std::string& reason) {
  const std::string line = "This launch of Quillet reached no running instance: " + reason + ".";
  std::cerr << line << std::endl;
  ::OutputDebugStringA((line + "\n").c_str());
}

void Warn(const std::string& reason) {
  std::cerr << "Dropped a launch handed over by another instance: " << reason << "." << std::endl;
}

void BringForwardIfVisible(HWND window) {
  // Showing a hidden window stays the application's decision.
  if (!::IsWindowVisible(window)) return;
  if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
  ::SetForegroundWindow(window);
}

}  // namespace

LaunchRoute StartOrHandOver(const std::function<bool()>& create,
                            const std::function<bool()>& guard_held_elsewhere,
                            const std::vector<std::string>& arguments, DWORD limit_ms) {
  const ULONGLONG deadline = ::GetTickCount64() + limit_ms;
  const std::string seconds = std::to_string(limit_ms / 1000) + " seconds";
  std::vector<uint8_t> bytes;
  std::optional<OwnInstanceCheck> check;
  // Each window is sent the launch once: one that did not answer in time may
  // still take it later, and a launch must not arrive twice.
  std::set<HWND> tried;
  std::string reason =
      "the instance holding the guard showed no window of this program, "
      "session and user within " +
      seconds;
  for (;;) {
    if (create()) return LaunchRoute::kRunning;
    if (!guard_held_elsewhere()) return LaunchRoute::kFailed;
    if (!check) {
      bytes = EncodeHandOver(arguments);
      if (bytes.empty()) {
        ReportUnreached("its arguments take more than " + std::to_string(kMaxHandOverBytes) +
                        " bytes");
        return LaunchRoute::kFailed;
      }
      check.emplace();
    }
    DWORD process_id = 0;
    const HWND window = FindRunningInstance(*check, tried, &process_id);
    ULONGLONG now = ::GetTickCount64();
    if (window != nullptr && now < deadline) {
      tried.insert(window);
      // The receiver may then come forward although this process is in front.
      ::AllowSetForegroundWindow(process_id);
      COPYDATASTRUCT data{kHandOverTag, static_cast<DWORD>(bytes.size()), bytes.data()};
      DWORD_PTR taken = FALSE;
      const bool answered =
          ::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_BLOCK,
                                static_cast<UINT>(deadline - now), &taken) != 0;
      if (answered && taken == TRUE) return LaunchRoute::kHandedOver;
      // Refused or gone: the instance is closing, and its guard goes with
      // its process; a window that never answered used up the time.
      reason = answered || ::IsWindow(window) == FALSE
                   ? "the running instance was closing and kept the guard for " + seconds
                   : "the running instance did not answer within " + seconds;
      now = ::GetTickCount64();
    }
    if (now >= deadline) {
      ReportUnreached(reason);
      return LaunchRoute::kFailed;
    }
    ::Sleep(20);
  }
}

LRESULT ReceiveHandOver(HWND window, const COPYDATASTRUCT* data, LaunchInbox* inbox) {
  if (data == nullptr || data->dwData != kHandOverTag) {
    Warn("not a hand-over");
    return FALSE;
  }
  if (data->cbData > 0 && data->lpData == nullptr) {
    Warn("no data");
    return FALSE;
  }
  std::string reason;
  const std::optional<std::vector<std::string>> arguments =
      DecodeHandOver(static_cast<const uint8_t*>(data->lpData), data->cbData, &reason);
  if (!arguments) {
    Warn(reason);
    return FALSE;
  }
  if (inbox == nullptr || !inbox->Accept(*arguments)) return FALSE;
  BringForwardIfVisible(window);
  return TRUE;
}
