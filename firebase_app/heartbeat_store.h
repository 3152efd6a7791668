// The heartbeat file of one app: where it lives, and reading and replacing
// the record it holds (heartbeat_record.h).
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

#include "firebase_app/app_data_dir.h"
#include "firebase_app/heartbeat_record.h"
#include "firebase_app/native_path.h"

namespace firebase {
class Logger;
}  // namespace firebase

namespace firebase::heartbeat {

// Files above this size are refused, never read or rewritten.
inline constexpr size_t kMaxStoreFileSize = kMaxFileSize;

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

}  // namespace firebase::heartbeat
