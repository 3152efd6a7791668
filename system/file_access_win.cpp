// File operations on Windows.
#include "system/file_access.h"

#include <windows.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "system/file_replace.h"
#include "system/growing_buffer.h"
#include "system/unique_handle.h"

namespace quillet::file_access {
namespace {

// Sharing deletion lets another program delete or rename a file while it is open here.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

UniqueFileHandle Open(const NativeString& path, DWORD access, DWORD disposition,
                      DWORD share = kShareAll) {
  return UniqueFileHandle(::CreateFileW(path.c_str(), access, share, nullptr, disposition,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Either kind of slash counts as a separator. An empty folder stays empty, since a lone backslash
// would name the current drive's root.
NativeString WithSeparator(NativeString folder) {
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder.push_back(L'\\');
  return folder;
}

}  // namespace

bool CreateIfMissing(const NativeString& path) {
  // OPEN_ALWAYS creates a missing file but does not truncate an existing one.
  return static_cast<bool>(Open(path, FILE_APPEND_DATA, OPEN_ALWAYS));
}

// The search for separators starts at index 3, past a drive's root: "C:\a\b" gives the pieces
// "C:\a" and "C:\a\b". The last piece is the whole path.
bool CreateFolders(const NativeString& folder) {
  if (folder.empty()) return false;
  // Each piece in turn: the parents may be missing too.
  for (size_t end = folder.find_first_of(L"\\/", 3);; end = folder.find_first_of(L"\\/", end + 1)) {
    const NativeString piece = folder.substr(0, end);
    // ERROR_ALREADY_EXISTS is also reported when a file has the name, so the attributes read after
    // the loop settle whether the path is a folder.
    if (!piece.empty() && !::CreateDirectoryW(piece.c_str(), nullptr) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
    if (end == NativeString::npos) break;
  }
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

ReadOutcome ReadWholeFile(const NativeString& path, size_t max_size,
                          std::vector<uint8_t>* contents) {
  const UniqueFileHandle file = Open(path, GENERIC_READ, OPEN_EXISTING);
  if (!file) return ReadOutcome::kOpenFailed;
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) return ReadOutcome::kSizeUnknown;
  // The limit is applied before the resize, so an oversized file costs no memory and leaves
  // contents untouched.
  if (static_cast<unsigned long long>(size.QuadPart) > max_size) return ReadOutcome::kTooLarge;
  contents->resize(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < contents->size()) {
    DWORD read = 0;
    // A successful read of zero bytes means the end of the file, reached early if the file shrank
    // after its size was taken. Without that test the loop would not end.
    if (!::ReadFile(file.get(), contents->data() + done,
                    static_cast<DWORD>(contents->size() - done), &read, nullptr) ||
        read == 0) {
      return ReadOutcome::kReadFailed;
    }
    done += read;
  }
  return ReadOutcome::kRead;
}

WriteOutcome WriteNewFile(const NativeString& path, const std::vector<uint8_t>& contents) {
  // CREATE_NEW tests for the file and creates it in one step, so of two processes only one gets
  // the path.
  const UniqueFileHandle file = Open(path, GENERIC_WRITE, CREATE_NEW, FILE_SHARE_READ);
  if (!file) {
    // Read at once, before another system call can replace the error code.
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? WriteOutcome::kExists
                                                                       : WriteOutcome::kOpenFailed;
  }
  size_t done = 0;
  while (done < contents.size()) {
    DWORD written = 0;
    if (!::WriteFile(file.get(), contents.data() + done, static_cast<DWORD>(contents.size() - done),
                     &written, nullptr) ||
        written == 0) {
      return WriteOutcome::kWriteFailed;
    }
    done += written;
  }
  // The data must be on the disk before the file takes the old one's place.
  return ::FlushFileBuffers(file.get()) ? WriteOutcome::kWritten : WriteOutcome::kWriteFailed;
}

MoveOutcome MoveIntoPlace(const NativeString& from, const NativeString& to) {
  // The order of attempts and the meaning of their errors belong to file_replace; this supplies
  // only the system's calls.
  return file_replace::MoveIntoPlaceWith(file_replace::SystemReplaceCalls(), from, to);
}

bool RefusesReplacement(const NativeString& path) {
  // For a path that cannot be examined the answer is INVALID_FILE_ATTRIBUTES, passed on as it is,
  // so AttributesRefuseReplacement has to decide that case too.
  return file_replace::AttributesRefuseReplacement(::GetFileAttributesW(path.c_str()));
}

void RemoveFile(const NativeString& path) { ::DeleteFileW(path.c_str()); }

std::vector<FolderEntry> FolderEntries(const NativeString& folder) {
  std::vector<FolderEntry> entries;
  WIN32_FIND_DATAW found;
  const UniqueFind search(::FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, 0));
  if (!search) return entries;
  // The opening call has already delivered the first entry, so it is handled before the next is
  // asked for.
  do {
    const NativeStringView name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    FolderEntry entry;
    entry.name = NativeString(name);
    entry.is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Junctions and other reparse points count as links too, not just symbolic links. A link to a
    // folder carries both attributes, so both flags are set.
    entry.is_link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // The time comes in two 32-bit halves, and the high one is widened before the shift: high 1
    // and low 5 give 4294967301.
    entry.written = (static_cast<uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) |
                    found.ftLastWriteTime.dwLowDateTime;
    entries.push_back(std::move(entry));
  } while (::FindNextFileW(search.get(), &found));
  return entries;
}

uint32_t CurrentProcessId() { return ::GetCurrentProcessId(); }

// WithSeparator passes an empty result through, so a failed query stays recognizable to the
// caller.
NativeString WorkingFolder() {
  // Too small a buffer gets the length needed, terminator included.
  return WithSeparator(quillet::ReadGrowingText(
      [](wchar_t* buffer, DWORD capacity) { return ::GetCurrentDirectoryW(capacity, buffer); }));
}

NativeString FileIdentity(const NativeString& path) {
  NativeString key = path;
  // Changes case in place without changing the length: "C:\Logs\a.txt" and "c:\logs\A.TXT" both
  // become "C:\LOGS\A.TXT". Slashes and relative parts are left as they are, so different
  // spellings of one path can still have different keys.
  if (!key.empty()) ::CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
  return key;
}

}  // namespace quillet::file_access
