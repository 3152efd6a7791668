// The known-folder lookup and directory creation on Windows.
#include "system/local_app_data.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "system/unique_handle.h"

namespace quillet {

BaseFolder LocalAppDataFolder() {
  PWSTR raw = nullptr;
  const HRESULT status = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw);
  // The path is ours to free even when the lookup fails.
  const UniqueCoTaskMem holder(raw);
  BaseFolder folder;
  if (FAILED(status)) {
    // A failure HRESULT has its top bit set, so the stored status is negative: E_FAIL, 0x80004005,
    // becomes -2147467259.
    folder.status = static_cast<int32_t>(status);
    return folder;
  }
  folder.found = true;
  // A null pointer cannot be assigned to a string, so it leaves the path empty with found still
  // true.
  if (raw != nullptr) folder.path = raw;
  return folder;
}

namespace local_app_data_system {

CreateOutcome CreateOneDirectory(const NativeString& path) {
  if (::CreateDirectoryW(path.c_str(), nullptr)) return CreateOutcome::kCreated;
  // A plain file of that name gives kAlreadyExists too; GetPathKind tells it from a directory.
  return ::GetLastError() == ERROR_ALREADY_EXISTS ? CreateOutcome::kAlreadyExists
                                                  : CreateOutcome::kFailed;
}

PathKind GetPathKind(const NativeString& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  // Tested before the mask: this value has every bit set and would pass for a directory.
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kUnreadable;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::kDirectory : PathKind::kOther;
}

}  // namespace local_app_data_system
}  // namespace quillet
