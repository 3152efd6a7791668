// Test helpers for the heartbeat store: a temporary base folder standing in
// for the local application data folder, a date provider the test sets, and
// whole-file reads and writes.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "firebase_app/app_data_dir.h"
#include "firebase_app/date_provider.h"
#include "firebase_app/heartbeat_store.h"
#include "firebase_app/native_path.h"

namespace firebase::heartbeat {

// Failure messages show records whole.
inline std::ostream& operator<<(std::ostream& out, const HeartbeatRecord& record) {
  out << "{last_date \"" << record.last_date << "\"";
  for (const auto& [agent, dates] : record.entries) {
    out << ", \"" << agent << "\": [";
    for (size_t i = 0; i < dates.size(); ++i) out << (i ? " " : "") << dates[i];
    out << "]";
  }
  return out << "}";
}

}  // namespace firebase::heartbeat

namespace firebase::test {

// A fresh, empty folder, removed with everything in it afterwards.
class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() /
            ("heartbeat_test_" + std::to_string(stamp) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder as the store sees it: UTF-8, native separators.
  std::string utf8() const { return path_.u8string(); }

  // A lookup that finds this folder in place of the local application data folder.
  BaseFolderLookup lookup() const {
    const NativeString native = Utf8ToNative(utf8());
    return [native] {
      BaseFolder folder;
      folder.found = true;
      folder.path = native;
      return folder;
    };
  }

 private:
  std::filesystem::path path_;
};

// Today is whatever the test says.
class FakeDateProvider final : public heartbeat::DateProvider {
 public:
  void Set(std::string date) {
    std::lock_guard<std::mutex> lock(mutex_);
    date_ = std::move(date);
  }
  std::string CurrentDate() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return date_;
  }

 private:
  mutable std::mutex mutex_;
  std::string date_ = "2024-03-01";
};

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                              std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << "writing " << path.u8string();
}

inline std::vector<uint8_t> Bytes(std::string_view text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace firebase::test
