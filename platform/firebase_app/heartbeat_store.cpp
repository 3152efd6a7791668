/*
 * Keeps a record of dates per agent in one file, as a flatbuffer. The constructor derives the path
 * and creates the file; ReadStore loads and decodes it, and WriteStore encodes the record with the
 * reader's size limit in mind, writes a temporary file and moves it over the old one. Stores on
 * the same file in this process share one mutex. ReadStore and WriteStore do not take it
 * themselves, so a caller that reads, changes and writes back has to hold the lock from LockFile
 * across all three steps, or another store's update can be lost.
 */
#include "heartbeat_store.h"

#include <algorithm>
#include <thread>
#include <unordered_set>

#include "heartbeats_generated.h"
#include "logger.h"

namespace firebase::heartbeat {
namespace {

namespace fs = store_file_system;

constexpr char kDirectoryName[] = "firebase-heartbeat";
constexpr char kFilePrefix[] = "heartbeats-";
// The next content is written here first, then moved over the file.
constexpr NativeChar kTemporarySuffix[] = {'.', 't', 'm', 'p', 0};
constexpr std::string_view kIdentifierBannedCharacters = "/\\?%*:|\"<>.,;=";

// Verifier limits for the buffer check.
constexpr flatbuffers::uoffset_t kMaxVerifierDepth = 64;
constexpr flatbuffers::uoffset_t kMaxVerifierTables = 1000000;
constexpr size_t kInitialBufferSize = 1024;

// A file just created is empty and fails the first test, which also makes the four-byte root
// offset readable. The offset has to be positive and inside the buffer before the verifier follows
// it.
bool IsValidBuffer(const uint8_t* data, size_t size) {
  if (size <= sizeof(flatbuffers::uoffset_t)) return false;
  const auto root = flatbuffers::ReadScalar<int32_t>(data);
  if (root <= 0 || static_cast<size_t>(root) >= size) return false;
  flatbuffers::Verifier verifier(data, size, kMaxVerifierDepth, kMaxVerifierTables,
                                 /*check_alignment=*/true);
  return verifier.VerifyBuffer<fbs::StoredHeartbeats>(nullptr);
}

// A string field may be absent from a flatbuffer table; it then reads as empty.
std::string Text(const flatbuffers::String* text) { return text ? text->str() : std::string(); }

// One mutex per file for the whole process, alive while a store uses it.
std::shared_ptr<std::mutex> FileMutex(const NativeString& path) {
  // The registry holds weak pointers, so a mutex dies with the last store using it; dead slots are
  // swept on each call. Lookup and creation happen under one lock, or two stores opening the same
  // file at once could get different mutexes.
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

// The record as a buffer, without the entries of the agents in `left_out`.
std::vector<uint8_t> Encode(const HeartbeatRecord& record,
                            const std::unordered_set<std::string_view>& left_out) {
  flatbuffers::FlatBufferBuilder builder(kInitialBufferSize);
  std::vector<flatbuffers::Offset<fbs::AgentHeartbeats>> entries;
  entries.reserve(record.entries.size());
  for (const auto& [agent, dates] : record.entries) {
    if (left_out.count(agent) != 0) continue;
    // Strings and vectors have to be finished before the table that refers to them is begun, hence
    // agent, dates, then entry, and the root last.
    const auto agent_offset = builder.CreateString(agent);
    std::vector<flatbuffers::Offset<flatbuffers::String>> date_offsets;
    date_offsets.reserve(dates.size());
    for (const std::string& date : dates) date_offsets.push_back(builder.CreateString(date));
    const auto dates_offset = builder.CreateVector(date_offsets);
    entries.push_back(fbs::CreateAgentHeartbeats(builder, agent_offset, dates_offset));
  }
  const auto last_date = builder.CreateString(record.last_date);
  const auto entries_offset = builder.CreateVector(entries);
  builder.Finish(fbs::CreateStoredHeartbeats(builder, last_date, entries_offset));
  const uint8_t* data = builder.GetBufferPointer();
  return std::vector<uint8_t>(data, data + builder.GetSize());
}

}  // namespace

std::vector<uint8_t> EncodeHeartbeats(const HeartbeatRecord& record) { return Encode(record, {}); }

std::vector<uint8_t> EncodeHeartbeatsWithin(const HeartbeatRecord& record, size_t max_size,
                                            size_t* left_out) {
  *left_out = 0;
  std::vector<uint8_t> encoded = EncodeHeartbeats(record);
  if (encoded.size() <= max_size) return encoded;

  // The order in which agents go: oldest newest date first, an agent without
  // dates before all; ties in agent order.
  struct Agent {
    // Both views point into `record`, which outlives them.
    std::string_view name;
    std::string_view newest;
  };
  std::vector<Agent> order;
  order.reserve(record.entries.size());
  for (const auto& [agent, dates] : record.entries) {
    // Dates compare as text, so this is the latest one only where text order is date order, as
    // with zero-padded year-month-day.
    const auto newest = std::max_element(dates.begin(), dates.end());
    order.push_back({agent, newest == dates.end() ? std::string_view() : *newest});
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const Agent& a, const Agent& b) { return a.newest < b.newest; });
  const auto without_first = [&](size_t count) {
    std::unordered_set<std::string_view> names;
    for (size_t i = 0; i < count; ++i) names.insert(order[i].name);
    return Encode(record, names);
  };

  // The fewest agents to leave out, by halving: leaving out more never makes
  // the buffer longer. Leaving out all of them is the last resort.
  size_t too_few = 0;
  // Leaving out `too_few` agents is known not to fit, and `encoded` holds the buffer for `enough`.
  // With five agents of which two must go, 2 fits and 1 does not, so the bounds end at 1 and 2 and
  // the answer is 2.
  size_t enough = order.size();
  encoded = without_first(enough);
  while (enough - too_few > 1) {
    const size_t middle = too_few + (enough - too_few) / 2;
    std::vector<uint8_t> candidate = without_first(middle);
    if (candidate.size() <= max_size) {
      enough = middle;
      encoded = std::move(candidate);
    } else {
      too_few = middle;
    }
  }
  *left_out = enough;
  return encoded;
}

// An empty or invalid buffer gives an empty record rather than an error, so ReadStore succeeds on
// it and the next write replaces the file.
HeartbeatRecord DecodeHeartbeats(const uint8_t* data, size_t size) {
  HeartbeatRecord record;
  if (!IsValidBuffer(data, size)) return record;
  const auto* stored = flatbuffers::GetRoot<fbs::StoredHeartbeats>(data);
  record.last_date = Text(stored->last_date());
  if (const auto* entries = stored->entries()) {
    for (const fbs::AgentHeartbeats* entry : *entries) {
      // Entries that repeat an agent have their dates joined in one list.
      std::vector<std::string>& dates = record.entries[Text(entry->agent())];
      if (const auto* stored_dates = entry->dates()) {
        for (const flatbuffers::String* date : *stored_dates) dates.push_back(Text(date));
      }
    }
  }
  return record;
}

// Drops the banned characters without a substitute: a/b:c.d becomes abcd. Identifiers that differ
// only in those, such as a.b and ab, share a file name.
std::string SanitizeIdentifier(std::string_view identifier) {
  std::string result;
  result.reserve(identifier.size());
  for (const char c : identifier) {
    if (kIdentifierBannedCharacters.find(c) == std::string_view::npos) result.push_back(c);
  }
  return result;
}

// An empty path means no usable folder; the constructor, ReadStore and WriteStore test for it.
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
  return Utf8ToNative(directory + "/" + kFilePrefix + SanitizeIdentifier(identifier));
}

HeartbeatStore::HeartbeatStore(const std::string& identifier, const Logger& logger)
    : HeartbeatStore(identifier, logger, LocalAppDataFolder) {}

// `path_` has to be declared before `path_utf8_` and `file_mutex_`, which are computed from it. A
// failure here is only logged: the store still exists, and later reads and writes report their own
// failures.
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

// The lock refers to the mutex without owning it, so let it go before the store is destroyed.
std::unique_lock<std::mutex> HeartbeatStore::LockFile() const {
  return std::unique_lock<std::mutex>(*file_mutex_);
}

// False leaves `*record` as it was.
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
  if (path_.empty()) {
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
  // to a file beside the old one and only a complete one takes its place.
  // The old file is never written to.
  const NativeString temporary = path_ + kTemporarySuffix;
  const fs::WriteOutcome written = fs::WriteWholeFile(temporary, contents);
  // The move runs only after a complete write; on any failure the temporary file is removed and
  // the old file stays.
  if (written == fs::WriteOutcome::kWritten && MoveIntoPlaceWithRetries(temporary)) return true;
  fs::RemoveFile(temporary);
  // A file that cannot be opened, or not put in place, is reported; a write
  // that fails midway is not.
  if (written != fs::WriteOutcome::kWriteFailed) {
    logger_.LogError("Unable to open '%s' for writing.", path_utf8_.c_str());
  }
  return false;
}

// Only a file in use is worth another try; other failures end at once. The pause doubles each
// time: with 3 retries and a first pause of 10 ms there are up to four attempts, separated by 10,
// 20 and 40 ms. The caller waits all that while.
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
