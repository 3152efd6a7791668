// File operations natively.
#include "system/file_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

namespace quillet::file_access {
namespace {

// Owns one file descriptor.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  // Descriptor 0 is valid, so only negative values mean that the open failed.
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// O_CLOEXEC keeps the descriptor out of programs started by exec. The mode matters only with
// O_CREAT, and the process's umask narrows it.
UniqueFd Open(const NativeString& path, int flags) {
  return UniqueFd(::open(NativeToUtf8(path).c_str(), flags | O_CLOEXEC, 0666));
}

// A UTF-8 folder name from the system as a native folder with a separator.
NativeString FolderOf(const std::string& folder) {
  // An empty name stays empty; adding a separator would turn "unknown" into the root folder.
  if (folder.empty()) return {};
  NativeString native = Utf8ToNative(folder);
  if (!native.empty() && native.back() != u'/') native.push_back(u'/');
  return native;
}

}  // namespace

bool CreateIfMissing(const NativeString& path) {
  return static_cast<bool>(Open(path, O_WRONLY | O_APPEND | O_CREAT));
}

bool CreateFolders(const NativeString& folder) {
  const std::string path = NativeToUtf8(folder);
  if (path.empty()) return false;
  // The search starts at 1 to pass over a leading slash: "/a/b" gives the pieces "/a" and "/a/b".
  // The last piece is the whole path, made before the loop ends.
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string piece = path.substr(0, end);
    // EEXIST is also the answer when a plain file has the name, so the stat after the loop decides
    // whether the path really is a folder.
    if (mkdir(piece.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (end == std::string::npos) break;
  }
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

ReadOutcome ReadWholeFile(const NativeString& path, size_t max_size,
                          std::vector<uint8_t>* contents) {
  const UniqueFd file = Open(path, O_RDONLY);
  if (!file) return ReadOutcome::kOpenFailed;
  struct stat info;
  if (::fstat(file.get(), &info) != 0 || info.st_size < 0) return ReadOutcome::kSizeUnknown;
  // Checked before the resize, so a file over the limit costs no memory and leaves contents as it
  // was.
  if (static_cast<unsigned long long>(info.st_size) > max_size) return ReadOutcome::kTooLarge;
  // The size is taken once. Bytes added to the file later are not read, and a file that shrinks
  // meanwhile ends in kReadFailed, with contents already resized.
  contents->resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < contents->size()) {
    const ssize_t read = ::read(file.get(), contents->data() + done, contents->size() - done);
    // A signal can interrupt the call before any byte is read; that is no failure, so the same
    // read is tried again.
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) return ReadOutcome::kReadFailed;
    done += static_cast<size_t>(read);
  }
  return ReadOutcome::kRead;
}

WriteOutcome WriteNewFile(const NativeString& path, const std::vector<uint8_t>& contents) {
  // O_EXCL makes the test for an existing file and the creation one step, so two processes cannot
  // both create the path. A symbolic link at the path counts as existing.
  const UniqueFd file = Open(path, O_WRONLY | O_CREAT | O_EXCL);
  if (!file) return errno == EEXIST ? WriteOutcome::kExists : WriteOutcome::kOpenFailed;
  size_t done = 0;
  while (done < contents.size()) {
    // One call may write less than asked, so the loop goes on from the bytes already taken.
    const ssize_t written = ::write(file.get(), contents.data() + done, contents.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return WriteOutcome::kWriteFailed;
    done += static_cast<size_t>(written);
  }
  // The data must be on the disk before the file takes the old one's place.
  return ::fsync(file.get()) == 0 ? WriteOutcome::kWritten : WriteOutcome::kWriteFailed;
}

MoveOutcome MoveIntoPlace(const NativeString& from, const NativeString& to) {
  // Both paths must be on the same file system: rename does not copy across, and that case ends as
  // kFailed.
  if (std::rename(NativeToUtf8(from).c_str(), NativeToUtf8(to).c_str()) == 0) {
    return MoveOutcome::kMoved;
  }
  // Open files never stop a rename here; a busy one may pass.
  return errno == EBUSY ? MoveOutcome::kInUse : MoveOutcome::kFailed;
}

bool RefusesReplacement(const NativeString& path) {
  // Read-only as Windows programs see it here: no one may write.
  struct stat info;
  // One write bit for anyone is enough to allow replacement: mode 0444 refuses, 0464 does not. A
  // path that cannot be examined does not refuse.
  return ::stat(NativeToUtf8(path).c_str(), &info) == 0 &&
         (S_ISDIR(info.st_mode) || (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0);
}

void RemoveFile(const NativeString& path) { ::unlink(NativeToUtf8(path).c_str()); }

std::vector<FolderEntry> FolderEntries(const NativeString& folder) {
  std::vector<FolderEntry> entries;
  DIR* const directory = ::opendir(NativeToUtf8(folder).c_str());
  if (directory == nullptr) return entries;
  while (const dirent* found = ::readdir(directory)) {
    const std::string name = found->d_name;
    // lstat describes a link itself, not its target. An entry that vanished since readdir named it
    // fails here and is left out.
    struct stat info;
    if (name == "." || name == ".." ||
        ::lstat(NativeToUtf8(folder + Utf8ToNative(name)).c_str(), &info) != 0) {
      continue;
    }
    FolderEntry entry;
    entry.name = Utf8ToNative(name);
    entry.is_link = S_ISLNK(info.st_mode);
    // As on Windows, a link to a folder counts as a folder too.
    struct stat target;
    // A link whose target is missing fails the stat and so counts as a file.
    entry.is_folder =
        S_ISDIR(info.st_mode) ||
        (entry.is_link && ::stat(NativeToUtf8(folder + entry.name).c_str(), &target) == 0 &&
         S_ISDIR(target.st_mode));
    // Counts in units of 100 ns: 2 s and 500 ns give 20000005.
    entry.written = static_cast<uint64_t>(info.st_mtim.tv_sec) * 10000000u +
                    static_cast<uint64_t>(info.st_mtim.tv_nsec) / 100u;
    entries.push_back(std::move(entry));
  }
  ::closedir(directory);
  return entries;
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

NativeString WorkingFolder() {
  std::string folder(PATH_MAX, '\0');
  if (::getcwd(folder.data(), folder.size()) == nullptr) return {};
  // Cuts the buffer at the terminator; otherwise the separator would be added after the unused
  // zeros.
  folder.resize(std::char_traits<char>::length(folder.c_str()));
  return FolderOf(folder);
}

// Names here are compared with their case, so the path is its own key. Links and ".." are not
// resolved.
NativeString FileIdentity(const NativeString& path) { return path; }

}  // namespace quillet::file_access
