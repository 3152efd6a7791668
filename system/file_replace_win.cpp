// How a finished file takes the old one's place on Windows.
#include "system/file_replace.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "system/unique_handle.h"

namespace quillet::file_replace {
namespace {

// What a scanner, backup tool or editor with the file open causes: it may
// pass, so the store tries again.
bool InUse(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_LOCK_VIOLATION;
}

// FileRenameInfoEx of Windows 10 1709 and later, beyond the headers' target.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Replaces `to` even while others hold it open sharing deletion: they keep
// the old file's data, and the name is the new file's at once (NTFS only).
DWORD PosixRename(const NativeString& from, const NativeString& to) {
  const UniqueFileHandle file(::CreateFileW(
      from.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return ::GetLastError();
  const size_t name_bytes = to.size() * sizeof(wchar_t);
  // The name follows the record, with its terminator.
  std::vector<uint8_t> buffer(offsetof(FILE_RENAME_INFO, FileName) + name_bytes + sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  // The flags share the record's first field with ReplaceIfExists.
  const DWORD flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  std::memcpy(buffer.data(), &flags, sizeof(flags));
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(info->FileName, to.c_str(), name_bytes);
  if (!::SetFileInformationByHandle(file.get(), kFileRenameInfoEx, info,
                                    static_cast<DWORD>(buffer.size()))) {
    return ::GetLastError();
  }
  return ERROR_SUCCESS;
}

DWORD ClassicMove(const NativeString& from, const NativeString& to) {
  return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? ERROR_SUCCESS
             : ::GetLastError();
}

DWORD Attributes(const NativeString& path) { return ::GetFileAttributesW(path.c_str()); }

}  // namespace

file_access::MoveOutcome MoveIntoPlaceWith(const ReplaceCalls& calls, const NativeString& from,
                                           const NativeString& to) {
  DWORD error = calls.posix_rename(from, to);
  if (error == ERROR_SUCCESS) return file_access::MoveOutcome::kMoved;
  // A holder that does not share deletion stops the classic move as well;
  // anything else (no such flag here, a file system without it) may not.
  if (!InUse(error)) {
    error = calls.classic_move(from, to);
    if (error == ERROR_SUCCESS) return file_access::MoveOutcome::kMoved;
  }
  if (!InUse(error)) return file_access::MoveOutcome::kFailed;
  if (error == ERROR_ACCESS_DENIED && AttributesRefuseReplacement(calls.attributes(to))) {
    return file_access::MoveOutcome::kFailed;
  }
  return file_access::MoveOutcome::kInUse;
}

const ReplaceCalls& SystemReplaceCalls() {
  static constexpr ReplaceCalls calls{PosixRename, ClassicMove, Attributes};
  return calls;
}

// Access denied also answers a target that no retry will change: a
// read-only file, or a folder of its name.
bool AttributesRefuseReplacement(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0;
}

}  // namespace quillet::file_replace
