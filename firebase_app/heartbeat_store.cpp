#include "firebase_app/heartbeat_store.h"

#include <chrono>
#include <random>
#include <thread>

#include "firebase_app/heartbeat_file_name.h"
#include "firebase_app/logger.h"
#include "system/file_access.h"

namespace firebase::heartbeat {
namespace {

namespace fs = quillet::file_access;

constexpr char kDirectoryName[] = "firebase-heartbeat";
constexpr char kFilePrefix[] = "heartbeats-";
// A new temporary name is drawn this often before the write gives up: a
// name already taken means another writer's file, never this one's.
constexpr int kTemporaryNameAttempts = 4;
constexpr std::string_view kIdentifierBannedCharacters = "/\\?%*:|\"<>.,;=";

// One mutex per file for the whole process, alive while a store uses it.
std::shared_ptr<std::mutex> FileMutex(const NativeString& path) {
  static std::mutex registry_mutex;
  static std::map<NativeString, std::weak_ptr<std::mutex>> registry;
  const NativeString key = fs::FileIdentity(path);
  std::lock_guard<std::mutex> lock(registry_mutex);
  for (auto it = registry.begin(); it != registry.end();) {
    it = it->second.expired() ? registry.erase(it) : std::next(it);
  }
  std::weak_ptr<std::mutex>& slot = registry[key];
  std::shared_ptr<std::mutex> mutex = slot.lock();
  if (!mutex) {
    mutex = std::make_shared<std::mutex>();
    slot = mutex;
  }
  return mutex;
}

// The random part of a temporary file's name.
uint32_t RandomNumber() {
  static std::mutex mutex;
  static std::mt19937 generator = [] {
    uint32_t device = 0;
    try {
      device = std::random_device()();
    } catch (...) {
      // The clock alone still varies from run to run.
    }
    std::seed_seq seed{
        device, static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    return std::mt19937(seed);
  }();
  std::lock_guard<std::mutex> lock(mutex);
  return static_cast<uint32_t>(generator());
}

// A write cut off by the end of its process leaves its temporary file; the
// next write of the same file takes it away. One that another writer still
// has open is refused by the system and stays.
void RemoveLeftoverTemporaries(const TemporaryBase& base) {
  static constexpr NativeChar kEnd[] = {'.', 't', 'm', 'p', 0};
  for (const NativeString& name : fs::FileNamesIn(base.folder, base.name_start, kEnd)) {
    if (IsTemporaryName(name, base.name_start)) fs::RemoveFile(base.folder + name);
  }
}

}  // namespace

std::string SanitizeIdentifier(std::string_view identifier) {
  std::string result;
  result.reserve(identifier.size());
  for (const char c : identifier) {
    if (kIdentifierBannedCharacters.find(c) == std::string_view::npos) result.push_back(c);
  }
  return result;
}

NativeString HeartbeatFilePath(const std::string& identifier, const Logger& logger,
                               const BaseFolderLookup& base_folder) {
  std::string error;
  const std::string directory =
      AppDataDir(kDirectoryName, /*should_create=*/true, &error, base_folder);
  if (!error.empty()) {
    logger.LogError("%s", error.c_str());
    return {};
  }
  if (directory.empty()) return {};
  const NativeString folder = Utf8ToNative(directory + "/");
  const NativeString name = Utf8ToNative(kFilePrefix + SanitizeIdentifier(identifier));
  if (folder.empty() || name.empty()) return {};
  return folder + FitName(folder, name);
}

HeartbeatStore::HeartbeatStore(const std::string& identifier, const Logger& logger)
    : HeartbeatStore(identifier, logger, LocalAppDataFolder) {}

HeartbeatStore::HeartbeatStore(const std::string& identifier, const Logger& logger,
                               const BaseFolderLookup& base_folder, ReplaceRetryPolicy retry)
    : path_(HeartbeatFilePath(identifier, logger, base_folder)),
      path_utf8_(NativeToUtf8(path_)),
      logger_(logger),
      file_mutex_(FileMutex(path_)),
      retry_(std::move(retry)) {
  if (path_.empty() || !fs::CreateIfMissing(path_)) {
    logger_.LogError("Unable to open '%s'.", path_utf8_.c_str());
  }
}

std::unique_lock<std::mutex> HeartbeatStore::LockFile() const {
  return std::unique_lock<std::mutex>(*file_mutex_);
}

bool HeartbeatStore::ReadStore(HeartbeatRecord* record) const {
  std::vector<uint8_t> contents;
  const fs::ReadOutcome outcome = path_.empty()
                                      ? fs::ReadOutcome::kOpenFailed
                                      : fs::ReadWholeFile(path_, kMaxStoreFileSize, &contents);
  switch (outcome) {
    case fs::ReadOutcome::kRead:
      break;
    case fs::ReadOutcome::kOpenFailed:
    case fs::ReadOutcome::kReadFailed:
      logger_.LogError("Unable to open '%s' for reading.", path_utf8_.c_str());
      return false;
    case fs::ReadOutcome::kTooLarge:
      logger_.LogError("'%s' is too large to read.", path_utf8_.c_str());
      return false;
    case fs::ReadOutcome::kSizeUnknown:
      logger_.LogError("Failed to determine size of '%s'.", path_utf8_.c_str());
      return false;
  }
  *record = DecodeHeartbeats(contents.data(), contents.size());
  return true;
}

bool HeartbeatStore::WriteStore(const HeartbeatRecord& record) const {
  // A read-only file or a folder at the name is the user's doing, not a
  // conflict that passes: the write stops at once.
  if (path_.empty() || fs::RefusesReplacement(path_)) {
    logger_.LogError("Unable to open '%s' for writing.", path_utf8_.c_str());
    return false;
  }
  // A file the reader would refuse would stop all recording for good.
  size_t left_out = 0;
  const std::vector<uint8_t> contents =
      EncodeHeartbeatsWithin(record, kMaxStoreFileSize, &left_out);
  if (left_out > 0) {
    logger_.LogWarning("Left the heartbeats of %zu user agents out of '%s' to keep it readable.",
                       left_out, path_utf8_.c_str());
  }
  // A write cut off part-way must not cost the history: the new content goes
  // to a file of its own beside the old one, which nobody else may write
  // meanwhile, and only a complete one takes its place. The old file is never
  // written to.
  const TemporaryBase base = TemporaryBaseOf(path_);
  RemoveLeftoverTemporaries(base);
  NativeString temporary;
  fs::WriteOutcome written = fs::WriteOutcome::kExists;
  for (int attempt = 0; attempt < kTemporaryNameAttempts && written == fs::WriteOutcome::kExists;
       ++attempt) {
    temporary =
        base.folder + base.name_start + TemporarySuffix(fs::CurrentProcessId(), RandomNumber());
    written = fs::WriteNewFile(temporary, contents);
  }
  if (written == fs::WriteOutcome::kWritten && MoveIntoPlaceWithRetries(temporary)) return true;
  // Only a file this write created is removed.
  if (written == fs::WriteOutcome::kWritten || written == fs::WriteOutcome::kWriteFailed) {
    fs::RemoveFile(temporary);
  }
  // A file that cannot be opened, or not put in place, is reported; a write
  // that fails midway is not.
  if (written != fs::WriteOutcome::kWriteFailed) {
    logger_.LogError("Unable to open '%s' for writing.", path_utf8_.c_str());
  }
  return false;
}

bool HeartbeatStore::MoveIntoPlaceWithRetries(const NativeString& temporary) const {
  std::chrono::milliseconds pause = retry_.first_pause;
  for (int retry = 0;; ++retry) {
    const fs::MoveOutcome outcome = fs::MoveIntoPlace(temporary, path_);
    if (outcome == fs::MoveOutcome::kMoved) return true;
    if (outcome != fs::MoveOutcome::kInUse || retry >= retry_.retries) return false;
    if (retry_.pause) {
      retry_.pause(pause);
    } else {
      std::this_thread::sleep_for(pause);
    }
    pause *= 2;
  }
}

}  // namespace firebase::heartbeat
