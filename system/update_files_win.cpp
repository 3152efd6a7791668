#include "system/update_files.h"

#include <windows.h>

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

void RemoveFolderTree(const NativeString& folder) {
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      // A link is removed itself, never followed.
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveFolderTree(path);
      } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        ::RemoveDirectoryW(path.c_str());
      } else {
        ::DeleteFileW(path.c_str());
      }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  ::RemoveDirectoryW(folder.c_str());
}

std::vector<NativeString> SubfolderNames(const NativeString& folder) {
  std::vector<NativeString> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L".." && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      names.push_back(name);
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

bool CreateFolders(const NativeString& folder) {
  for (size_t at = folder.find(L'\\', 3); at != NativeString::npos;
       at = folder.find(L'\\', at + 1)) {
    ::CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
  }
  return ::CreateDirectoryW(folder.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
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
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  return true;
}

uint32_t ThisProcessId() { return ::GetCurrentProcessId(); }

uint64_t ThisProcessCreationTime() {
  FILETIME created, exited, kernel, user;
  if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace quillet
