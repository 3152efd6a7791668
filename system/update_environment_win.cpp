/*
 * Answers questions about the machine and this process by asking the registry, COM's network list,
 * Windows Installer, the system's random generator and the process token. The public functions
 * share no state and need no order among themselves. Where Windows gives no answer, the policy
 * keeps its defaults, the connection counts as not metered, the folder as not installed by a
 * package and the process as elevated.
 */
#include "system/update_environment.h"

#include <windows.h>
#include <msi.h>
#include <netlistmgr.h>
#include <ntsecapi.h>
#include <objbase.h>

#include "system/unique_handle.h"

namespace quillet {

namespace {

constexpr wchar_t kPolicyKey[] = L"Software\\Policies\\Quillet";

// A value of another registry type fails the read, so it counts as not set.
bool ReadDword(HKEY root, const wchar_t* name, DWORD* out) {
  DWORD size = sizeof(*out);
  return ::RegGetValueW(root, kPolicyKey, name, RRF_RT_REG_DWORD, nullptr, out, &size) ==
         ERROR_SUCCESS;
}

bool ReadText(HKEY root, const wchar_t* name, std::wstring* out) {
  DWORD size = 0;
  // The first call only measures: `size` comes back in bytes, terminator included, and over 8192
  // is refused.
  if (::RegGetValueW(root, kPolicyKey, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size == 0 || size > 8192) {
    return false;
  }
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(root, kPolicyKey, name, RRF_RT_REG_SZ, nullptr, text.data(), &size) !=
      ERROR_SUCCESS) {
    return false;
  }
  // The second call may report fewer bytes than were measured. For "abc" it gives 8 bytes, so 4
  // elements, and the loop below drops the terminator to leave 3.
  text.resize(size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  *out = std::move(text);
  return true;
}

// Makes spellings comparable as text: "C:\Apps" and "c:\apps\" both become "C:\APPS\". An empty
// path stays empty.
std::wstring Folded(std::wstring path) {
  if (!path.empty() && path.back() != L'\\') path.push_back(L'\\');
  ::CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
  return path;
}

// Whether two folder paths name the same folder, however each is spelled (a
// subst drive, a short name, another case).
bool SameFolder(const std::wstring& one, const std::wstring& other) {
  if (Folded(one) == Folded(other)) return true;
  BY_HANDLE_FILE_INFORMATION first{}, second{};
  for (auto [path, info] : {std::pair{&one, &first}, std::pair{&other, &second}}) {
    // Opening a folder rather than a file needs FILE_FLAG_BACKUP_SEMANTICS.
    UniqueFileHandle folder(::CreateFileW(
        path->c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder || !::GetFileInformationByHandle(folder.get(), info)) return false;
  }
  // A file index is unique only within its volume, so the serial number has to match too.
  return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

}  // namespace

UpdatePolicy ReadUpdatePolicy() {
  UpdatePolicy policy;
  // Each value is settled separately by the first hive that has it: DisableUpdates 0 in HKLM
  // overrides 1 in HKCU, while an empty UpdateFeedUrl in HKLM leaves the choice to HKCU.
  bool disabled_set = false;
  bool feed_set = false;
  for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    DWORD disabled = 0;
    if (!disabled_set && ReadDword(root, L"DisableUpdates", &disabled)) {
      policy.disabled = disabled != 0;
      disabled_set = true;
    }
    std::wstring feed;
    if (!feed_set && ReadText(root, L"UpdateFeedUrl", &feed) && !feed.empty()) {
      policy.feed_url = NativeToUtf8(feed);
      feed_set = true;
    }
  }
  return policy;
}

bool ConnectionIsMetered() {
  // The caller's thread may have COM already; either way this call balances
  // its own initialisation.
  const HRESULT initialised = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  bool metered = false;
  INetworkCostManager* costs = nullptr;
  if (SUCCEEDED(::CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL,
                                   IID_INetworkCostManager, reinterpret_cast<void**>(&costs)))) {
    DWORD cost = NLM_CONNECTION_COST_UNKNOWN;
    if (SUCCEEDED(costs->GetCost(&cost, nullptr))) {
      // The cost is a set of flags, so one of these bits is enough; unknown is 0 and matches none.
      metered = (cost & (NLM_CONNECTION_COST_FIXED | NLM_CONNECTION_COST_VARIABLE |
                         NLM_CONNECTION_COST_OVERDATALIMIT | NLM_CONNECTION_COST_ROAMING)) != 0;
    }
    costs->Release();
  }
  // S_FALSE, for COM already initialised here, is a success and needs its balance too. A failure
  // such as RPC_E_CHANGED_MODE added nothing, and uninitialising then would undo the caller's own.
  if (SUCCEEDED(initialised)) ::CoUninitialize();
  return metered;
}

bool InstalledByPackage(const wchar_t* upgrade_code, const NativeString& folder) {
  for (DWORD index = 0;; ++index) {
    // A product code is a braced GUID of 38 characters, plus the terminator.
    wchar_t product[39] = {};
    // Running out of related products ends the loop here, as does an error.
    if (::MsiEnumRelatedProductsW(upgrade_code, 0, index, product) != ERROR_SUCCESS) return false;
    wchar_t location[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH;
    if (::MsiGetProductInfoW(product, INSTALLPROPERTY_INSTALLLOCATION, location, &size) ==
            ERROR_SUCCESS &&
        size > 0 && SameFolder(location, folder)) {
      return true;
    }
  }
}

uint64_t SystemRandom() {
  // The system's generator through advapi32, loaded by every process: the
  // first check's jitter is drawn at start-up, and CNG's library is loaded
  // only when a feed is verified.
  uint64_t value = 0;
  ::RtlGenRandom(&value, sizeof(value));
  return value;
}

bool ProcessIsElevated() {
  UniqueKernelHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.out())) return true;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &size)) {
    return true;
  }
  return elevation.TokenIsElevated != 0;
}

}  // namespace quillet
