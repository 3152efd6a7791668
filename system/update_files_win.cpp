#include "system/update_files.h"

#include <windows.h>

#include "system/file_access.h"
#include "system/unique_handle.h"

namespace quillet {

struct NewFile::State {
  UniqueFileHandle file;
  NativeString path;
};

NewFile::NewFile() : state_(std::make_unique<State>()) {}

NewFile::~NewFile() {
  if (state_->file) {
    state_->file.reset();
    ::DeleteFileW(state_->path.c_str());
  }
}

bool NewFile::Create(const NativeString& path) {
  // Others may read it (a virus scanner), never write or delete it.
  state_->file.reset(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  state_->path = path;
  return static_cast<bool>(state_->file);
}

bool NewFile::Write(const uint8_t* bytes, size_t size) {
  while (size > 0) {
    const DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(state_->file.get(), bytes, piece, &written, nullptr) || written != piece) {
      return false;
    }
    bytes += piece;
    size -= piece;
  }
  return true;
}

bool NewFile::Keep() {
  const bool flushed = ::FlushFileBuffers(state_->file.get()) != FALSE;
  if (!flushed) return false;
  state_->file.reset();
  return true;
}

namespace {

// Empties `folder`, a folder and no link, and removes it. The listing says
// which entries are links: those are removed themselves, never followed.
void RemoveTree(const NativeString& folder) {
  for (const file_access::FolderEntry& entry : file_access::FolderEntries(folder + L"\\")) {
    const NativeString path = folder + L"\\" + entry.name;
    if (entry.is_folder && !entry.is_link) {
      RemoveTree(path);
    } else if (entry.is_folder) {
      ::RemoveDirectoryW(path.c_str());
    } else {
      ::DeleteFileW(path.c_str());
    }
  }
  ::RemoveDirectoryW(folder.c_str());
}

// GetFileAttributesW names a link itself, never its target.
bool IsLink(const NativeString& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// RemoveDirectoryW removes a link to a folder whatever its target holds;
// DeleteFileW a link to a file.
void RemoveLink(const NativeString& path) {
  if (::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
    ::RemoveDirectoryW(path.c_str());
  } else {
    ::DeleteFileW(path.c_str());
  }
}

}  // namespace

void RemoveFolderTree(const NativeString& folder) {
  // The one named may be a link too.
  if (IsLink(folder)) {
    RemoveLink(folder);
  } else {
    RemoveTree(folder);
  }
}

bool ClearUpdateFolders(const NativeString& updates, const NativeString& keep) {
  // Listing through a link would empty its target's folders.
  if (IsLink(updates)) {
    RemoveLink(updates);
    return !IsLink(updates);
  }
  for (const file_access::FolderEntry& entry : file_access::FolderEntries(updates + L"\\")) {
    const NativeString folder = updates + L"\\" + entry.name;
    if (entry.is_folder && folder != keep) RemoveFolderTree(folder);
  }
  return true;
}

bool CopyOneFile(const NativeString& from, const NativeString& to) {
  return ::CopyFileW(from.c_str(), to.c_str(), TRUE) != FALSE;
}

bool StartDetached(const NativeString& program, const NativeString& arguments) {
  std::wstring command = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | DETACHED_PROCESS, nullptr, nullptr, &startup,
                        &started)) {
    return false;
  }
  // Nothing waits for it: its handles go at once.
  const UniqueKernelHandle thread(started.hThread), process(started.hProcess);
  return true;
}

uint32_t ThisProcessId() { return ::GetCurrentProcessId(); }

uint64_t ThisProcessCreationTime() {
  FILETIME created, exited, kernel, user;
  if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace quillet
