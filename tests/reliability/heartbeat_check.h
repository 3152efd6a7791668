// Reading heartbeat files back in the reliability tests: the buffer check
// with the store's verifier limits, today's UTC date, and a reader that
// shares the file as fully as the store does, so that the test never gets in
// the way of the program it watches.
#pragma once

#include <windows.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "firebase_app/flatbuffer_check.h"
#include "heartbeats_generated.h"
#include "system/unique_handle.h"

namespace reliability {

struct StoredRecord {
  std::string last_date;
  std::vector<std::pair<std::string, std::vector<std::string>>> entries;  // file order
};

inline std::string FlatText(const flatbuffers::String* text) {
  return text ? text->str() : std::string();
}

// The record of `bytes` when they are a buffer that the verifier accepts
// with the store's limits: depth 64, 1,000,000 tables, alignment checked.
inline std::optional<StoredRecord> Verified(const std::string& bytes) {
  namespace fbs = firebase::heartbeat::fbs;
  const std::vector<uint8_t> buffer(bytes.begin(), bytes.end());
  if (buffer.size() <= sizeof(flatbuffers::uoffset_t)) return std::nullopt;
  const auto root = flatbuffers::ReadScalar<int32_t>(buffer.data());
  if (root <= 0 || static_cast<size_t>(root) >= buffer.size()) return std::nullopt;
  flatbuffers::Verifier verifier(buffer.data(), buffer.size(), firebase::kVerifierMaxDepth,
                                 firebase::kVerifierMaxTables, /*check_alignment=*/true);
  if (!verifier.VerifyBuffer<fbs::StoredHeartbeats>(nullptr)) return std::nullopt;
  const auto* stored = flatbuffers::GetRoot<fbs::StoredHeartbeats>(buffer.data());
  StoredRecord record;
  record.last_date = FlatText(stored->last_date());
  if (stored->entries()) {
    for (const fbs::AgentHeartbeats* entry : *stored->entries()) {
      std::vector<std::string> dates;
      if (entry->dates()) {
        for (const flatbuffers::String* date : *entry->dates()) dates.push_back(FlatText(date));
      }
      record.entries.emplace_back(FlatText(entry->agent()), std::move(dates));
    }
  }
  return record;
}

// The UTC date now; a run that spans midnight may see either of two.
inline std::string UtcToday() {
  const __time64_t now = _time64(nullptr);
  std::tm time{};
  _gmtime64_s(&time, &now);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &time);
  return text;
}

// The file's bytes, read with reading, writing and deleting shared; empty
// when it cannot be read.
inline std::string ReadShared(const std::filesystem::path& path) {
  const quillet::UniqueFileHandle file(CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return {};
  std::string bytes;
  char chunk[4096];
  DWORD read = 0;
  while (ReadFile(file.get(), chunk, sizeof chunk, &read, nullptr) && read > 0) {
    bytes.append(chunk, read);
  }
  return bytes;
}

}  // namespace reliability
