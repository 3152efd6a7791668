// A heartbeat file with arbitrary content, then one recording through the
// real controller and store. Contracts:
//  - a stored last date of today or later leaves the file byte for byte;
//  - otherwise the file afterwards passes the FlatBuffers verifier with the
//    store's limits, every table has all its fields, agents are unique and
//    ascending, and it holds exactly the old record (as the verifier-checked
//    old bytes give it, or nothing) with today added under the current agent:
//    today is the last date, and that agent keeps its newest 30 dates;
//  - the file written is never too large for the reader: a record that would
//    be (agents' dates may share one long text in the input) loses the
//    entries of the agents whose newest date is oldest, with a warning.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "firebase_app/app_data_dir.h"
#include "firebase_app/app_registry.h"
#include "firebase_app/date_provider.h"
#include "firebase_app/flatbuffer_check.h"
#include "firebase_app/heartbeat_controller.h"
#include "firebase_app/heartbeat_store.h"
#include "firebase_app/logger.h"
#include "firebase_app/native_path.h"
#include "flatbuffers/flatbuffers.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_log_sink.h"
#include "heartbeats_generated.h"
#include <unistd.h>

namespace {

namespace fbs = firebase::heartbeat::fbs;
using firebase::heartbeat::HeartbeatRecord;

constexpr char kToday[] = "2024-05-20";
constexpr char kIdentifier[] = "fuzz";
constexpr size_t kDatesKept = 30;

class FixedDate final : public firebase::heartbeat::DateProvider {
 public:
  std::string CurrentDate() const override { return kToday; }
};

struct Folder {
  std::filesystem::path base;
  std::filesystem::path file;
};

const Folder& TheFolder() {
  static const Folder* const folder = [] {
    auto* f = new Folder();
    f->base = std::filesystem::temp_directory_path() /
              ("quillet-heartbeat-fuzz-" + std::to_string(::getpid()));
    f->file = f->base / "firebase-heartbeat" / (std::string("heartbeats-") + kIdentifier);
    return f;
  }();
  return *folder;
}

void RemoveFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(TheFolder().base, ignored);
}

quillet_fuzz::FuzzLogSink& Sink() {
  static quillet_fuzz::FuzzLogSink* const sink = new quillet_fuzz::FuzzLogSink();
  return *sink;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  FUZZ_CHECK(file.good(), "writing " + path.string());
}

// The buffer check of the file format, independently of the store: longer
// than the root offset, a root offset inside the buffer, and a root table
// that verifies with depth 64, 1,000,000 tables and alignment checked.
bool Verifies(const uint8_t* data, size_t size) {
  if (size <= sizeof(flatbuffers::uoffset_t)) return false;
  const auto root = flatbuffers::ReadScalar<int32_t>(data);
  if (root <= 0 || static_cast<size_t>(root) >= size) return false;
  flatbuffers::Verifier verifier(data, size, firebase::kVerifierMaxDepth,
                                 firebase::kVerifierMaxTables, true);
  return verifier.VerifyBuffer<fbs::StoredHeartbeats>(nullptr);
}

std::string Text(const flatbuffers::String* text) { return text ? text->str() : std::string(); }

HeartbeatRecord Decode(const uint8_t* data, size_t size) {
  HeartbeatRecord record;
  if (!Verifies(data, size)) return record;
  const auto* stored = flatbuffers::GetRoot<fbs::StoredHeartbeats>(data);
  record.last_date = Text(stored->last_date());
  if (stored->entries() == nullptr) return record;
  for (const fbs::AgentHeartbeats* entry : *stored->entries()) {
    auto& dates = record.entries[Text(entry->agent())];
    if (entry->dates() == nullptr) continue;
    for (const flatbuffers::String* date : *entry->dates()) dates.push_back(Text(date));
  }
  return record;
}

std::string DescribeRecord(const HeartbeatRecord& record) {
  std::string text = "{last_date " + quillet_fuzz::Hex(record.last_date, 32);
  for (const auto& [agent, dates] : record.entries) {
    text += ", " + quillet_fuzz::Hex(agent, 32) + ": " + std::to_string(dates.size()) + " dates";
    if (!dates.empty()) text += " ending " + quillet_fuzz::Hex(dates.back(), 32);
  }
  return text + "}";
}

// What the writer must have written: every field of every table, agents
// unique and in ascending byte order.
bool WrittenWhole(const uint8_t* data) {
  const auto* stored = flatbuffers::GetRoot<fbs::StoredHeartbeats>(data);
  if (stored->last_date() == nullptr || stored->entries() == nullptr) return false;
  const flatbuffers::String* previous = nullptr;
  for (const fbs::AgentHeartbeats* entry : *stored->entries()) {
    if (entry->agent() == nullptr || entry->dates() == nullptr) return false;
    if (previous != nullptr && !(previous->str() < entry->agent()->str())) return false;
    previous = entry->agent();
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A user-agent text as the program has one: several libraries.
  firebase::RegisterLibrary("fire-core", "9.9.9");
  firebase::RegisterLibrary("flutter-fire-core", "3.14.0");
  std::filesystem::create_directories(TheFolder().base);
  std::atexit(RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FixedDate date;
  const firebase::BaseFolderLookup base = [] {
    firebase::BaseFolder folder;
    folder.found = true;
    folder.path = firebase::Utf8ToNative(TheFolder().base.string());
    return folder;
  };
  Sink().Clear();
  {
    firebase::heartbeat::HeartbeatController controller(kIdentifier, Sink().logger(), date,
                                                        firebase::GetUserAgent, base);
    WriteAll(TheFolder().file, data, size);
    controller.RecordHeartbeat();
    controller.WaitForRecordings();
  }
  FUZZ_CHECK(Sink().count(firebase::kLogLevelError) == 0, "errors logged:\n" + Sink().Recent());

  const std::string after = ReadAll(TheFolder().file);
  const auto* written = reinterpret_cast<const uint8_t*>(after.data());
  HeartbeatRecord expected = Decode(data, size);
  if (!expected.last_date.empty() && expected.last_date >= kToday) {
    FUZZ_CHECK(after == std::string(reinterpret_cast<const char*>(data), size),
               "a file recorded up to " + quillet_fuzz::Hex(expected.last_date) + " changed to " +
                   quillet_fuzz::Hex(after));
    return 0;
  }
  FUZZ_CHECK(Verifies(written, after.size()),
             "written file fails the check: " + quillet_fuzz::Hex(after));
  FUZZ_CHECK(WrittenWhole(written),
             "written file lacks fields or order: " + quillet_fuzz::Hex(after));

  expected.last_date = kToday;
  auto& dates = expected.entries[firebase::GetUserAgent()];
  dates.push_back(kToday);
  if (dates.size() > kDatesKept) dates.erase(dates.begin(), dates.end() - kDatesKept);
  const HeartbeatRecord stored = Decode(written, after.size());
  FUZZ_CHECK(after.size() <= firebase::heartbeat::kMaxStoreFileSize,
             "written file too large to read: " + std::to_string(after.size()) + " bytes");
  if (Sink().count(firebase::kLogLevelWarning) == 0) {
    FUZZ_CHECK(stored == expected,
               "stored " + DescribeRecord(stored) + "\n  expected " + DescribeRecord(expected));
    return 0;
  }
  // Agents were left out: the rest are whole, and none left out is newer.
  FUZZ_CHECK(stored.last_date == expected.last_date,
             "last date " + quillet_fuzz::Hex(stored.last_date));
  FUZZ_CHECK(stored.entries.size() < expected.entries.size(), "a warning, but no agent left out");
  const auto newest = [](const std::vector<std::string>& list) {
    return list.empty() ? std::string() : *std::max_element(list.begin(), list.end());
  };
  size_t kept_count = 0;
  std::string oldest_kept, newest_left_out;
  for (const auto& [agent, list] : expected.entries) {
    const auto kept = stored.entries.find(agent);
    if (kept == stored.entries.end()) {
      newest_left_out = std::max(newest_left_out, newest(list));
      continue;
    }
    FUZZ_CHECK(kept->second == list, "agent " + quillet_fuzz::Hex(agent, 32) + " changed");
    oldest_kept = kept_count++ > 0 ? std::min(oldest_kept, newest(list)) : newest(list);
  }
  FUZZ_CHECK(kept_count == stored.entries.size(), "agents that were not there before");
  FUZZ_CHECK(kept_count == 0 || newest_left_out <= oldest_kept,
             "an agent newer than one kept was left out");
  return 0;
}
