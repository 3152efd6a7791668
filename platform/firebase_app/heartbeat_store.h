// The heartbeat file of one app: where it lives, and reading and replacing
// the record it holds.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app_data_dir.h"
#include "text_conversion.h"

namespace firebase {
class Logger;
}  // namespace firebase

namespace firebase::heartbeat {

// The record in memory: the most recent recorded date, and for each
// user-agent text its dates, oldest first. Agents sort by their bytes.
struct HeartbeatRecord {
  std::string last_date;
  std::map<std::string, std::vector<std::string>> entries;

  bool operator==(const HeartbeatRecord& other) const {
    return last_date == other.last_date && entries == other.entries;
  }
};

// Files above this size are refused, never read or rewritten.
inline constexpr size_t kMaxStoreFileSize = 512000;

// The record as a FlatBuffers buffer with root StoredHeartbeats; every field
// of every table is written, empty or not.
std::vector<uint8_t> EncodeHeartbeats(const HeartbeatRecord& record);
// The same, no longer than `max_size`: the entries of the agents whose newest
// date is oldest are left out, as few as it takes (the last date itself
// always stays). `left_out` receives their number.
std::vector<uint8_t> EncodeHeartbeatsWithin(const HeartbeatRecord& record, size_t max_size,
                                            size_t* left_out);
// The record of a buffer; an empty record if the bytes fail the buffer check.
HeartbeatRecord DecodeHeartbeats(const uint8_t* data, size_t size);

// The identifier with the characters that file names cannot take deleted.
std::string SanitizeIdentifier(std::string_view identifier);

// The heartbeat file for `identifier` in the "firebase-heartbeat" directory
// (created when missing) under `base_folder`; empty on failure, which is
// logged on `logger`.
NativeString HeartbeatFilePath(const std::string& identifier, const Logger& logger,
                               const BaseFolderLookup& base_folder);

// How the store tries again to put its new file in place while another
// program has the old one open: such a reader usually lets go within
// milliseconds.
struct ReplaceRetryPolicy {
  int retries = 6;                            // after the first attempt
  std::chrono::milliseconds first_pause{10};  // doubled for each further retry
  // Waits out one pause on the worker; empty sleeps. Tests stand in for it.
  std::function<void(std::chrono::milliseconds)> pause;
};

class HeartbeatStore {
 public:
  // Computes the path and creates the file, empty, if it is missing.
  HeartbeatStore(const std::string& identifier, const Logger& logger);
  // The same under the folder that `base_folder` finds, for tests.
  HeartbeatStore(const std::string& identifier, const Logger& logger,
                 const BaseFolderLookup& base_folder, ReplaceRetryPolicy retry = {});

  // Fills `record` from the file; content that fails the buffer check reads
  // as an empty record. False, logged, when the file cannot be read.
  bool ReadStore(HeartbeatRecord* record) const;
  // Replaces the file with `record` as a whole: the old content stays intact
  // unless the new one is complete. False, logged, when it could not be
  // replaced. A record too large for ReadStore loses its oldest agents.
  bool WriteStore(const HeartbeatRecord& record) const;

  // Held across a read-modify-write of the file: stores of this process
  // whose identifiers lead to the same file take turns.
  std::unique_lock<std::mutex> LockFile() const;

  const NativeString& path() const { return path_; }

 private:
  const NativeString path_;
  const std::string path_utf8_;  // for messages
  const Logger& logger_;
  const std::shared_ptr<std::mutex> file_mutex_;
  const ReplaceRetryPolicy retry_;

  // Moves `temporary` over the file, trying again while the file is in use.
  bool MoveIntoPlaceWithRetries(const NativeString& temporary) const;
};

// The file operations behind the store, one implementation per platform.
// Every open shares reading, writing and deleting with others.
namespace store_file_system {
// Opens for appending and closes again: creates an empty file when missing
// and leaves an existing one unchanged.
bool CreateIfMissing(const NativeString& path);
enum class ReadOutcome { kRead, kOpenFailed, kSizeUnknown, kTooLarge, kReadFailed };
ReadOutcome ReadWholeFile(const NativeString& path, size_t max_size,
                          std::vector<uint8_t>* contents);
enum class WriteOutcome { kWritten, kOpenFailed, kWriteFailed };
// Creates or truncates `path` and writes `contents` through to the disk.
WriteOutcome WriteWholeFile(const NativeString& path, const std::vector<uint8_t>& contents);
enum class MoveOutcome { kMoved, kInUse, kFailed };
// Puts `from` in the place of `to` in one step. kInUse: another program has
// `to` open in a way that forbids it, which may pass.
MoveOutcome MoveIntoPlace(const NativeString& from, const NativeString& to);
void RemoveFile(const NativeString& path);
// A key equal for two paths that name the same file in the same way
// (Windows file names ignore case).
NativeString FileIdentity(const NativeString& path);
}  // namespace store_file_system

}  // namespace firebase::heartbeat
