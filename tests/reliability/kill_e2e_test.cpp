// Quillet.exe under Wine killed at random moments while its apps record
// heartbeats. Whenever the kill falls, every heartbeat file left is either
// what it was before, empty (created, not yet recorded), or a whole buffer
// that passes the FlatBuffers verifier with today's heartbeat added.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "heartbeats_generated.h"
#include "tests/reliability/heartbeat_check.h"
#include "tests/support/core_messages.h"
#include "tests/support/quillet_process.h"

namespace reliability {
namespace {

using namespace core_messages;

namespace fbs = firebase::heartbeat::fbs;

constexpr int kApps = 30;
constexpr int kKills = 60;
constexpr char kStayOpen[] = "sleep 600000";
// The history that seeded files hold: an old day under another agent.
constexpr char kSeedAgent[] = "seed-agent/1.0";
constexpr char kSeedDate[] = "2000-01-01";
constexpr char kCoreLibrary[] = "flutter-fire-core/3.14.0";

std::string AppName(int i) { return "reliability-kill-" + std::to_string(i); }
// Even apps start with a seeded file, odd ones with none.
bool Seeded(int i) { return i % 2 == 0; }
std::filesystem::path FileOf(int i) { return HeartbeatFolder() / ("heartbeats-" + AppName(i)); }

std::string SeedBytes() {
  flatbuffers::FlatBufferBuilder builder;
  const auto agent = builder.CreateString(kSeedAgent);
  const auto dates = builder.CreateVector(
      std::vector<flatbuffers::Offset<flatbuffers::String>>{builder.CreateString(kSeedDate)});
  const auto entries = builder.CreateVector(std::vector<flatbuffers::Offset<fbs::AgentHeartbeats>>{
      fbs::CreateAgentHeartbeats(builder, agent, dates)});
  const auto last_date = builder.CreateString(kSeedDate);
  builder.Finish(fbs::CreateStoredHeartbeats(builder, last_date, entries));
  return std::string(reinterpret_cast<const char*>(builder.GetBufferPointer()), builder.GetSize());
}

// Today's recording as it must look: last_date today; for a seeded file the
// seed entry kept, and the current agent (which sorts before the seed's)
// with today alone.
bool IsRecording(const StoredRecord& record, bool seeded, const std::string& today) {
  const size_t expected_entries = seeded ? 2 : 1;
  if (record.last_date != today || record.entries.size() != expected_entries) return false;
  const auto& [agent, dates] = record.entries[0];
  if (agent.find(kCoreLibrary) == std::string::npos) return false;
  if (dates != std::vector<std::string>{today}) return false;
  if (!seeded) return true;
  return agent < kSeedAgent && record.entries[1].first == kSeedAgent &&
         record.entries[1].second == std::vector<std::string>{kSeedDate};
}

enum class FileState { kMissing, kEmpty, kSeedUntouched, kRecorded, kBroken };
constexpr const char* kStateNames[] = {"missing", "empty", "seed untouched", "recorded", "broken"};
const char* Name(FileState state) { return kStateNames[static_cast<int>(state)]; }

FileState Inspect(int app, const std::string& seed, const std::string& before,
                  const std::string& after, std::string* detail) {
  std::error_code error;
  if (!std::filesystem::exists(FileOf(app), error)) return FileState::kMissing;
  const std::string bytes = ReadShared(FileOf(app));
  if (bytes.empty()) return FileState::kEmpty;
  if (Seeded(app) && bytes == seed) return FileState::kSeedUntouched;
  const std::optional<StoredRecord> record = Verified(bytes);
  if (record &&
      (IsRecording(*record, Seeded(app), before) || IsRecording(*record, Seeded(app), after))) {
    return FileState::kRecorded;
  }
  *detail = (record ? "unexpected record: " : "fails the verifier: ") +
            quillet_test::Hex(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  return FileState::kBroken;
}

// The temporary files that writes of app `i`'s file left beside it.
size_t TemporariesOf(int i) {
  const std::string start = FileOf(i).filename().u8string() + ".";
  size_t count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(HeartbeatFolder(), error)) {
    const std::string name = entry.path().filename().u8string();
    if (name.rfind(start, 0) == 0 && name.size() > start.size() + 4 &&
        name.compare(name.size() - 4, 4, ".tmp") == 0) {
      ++count;
    }
  }
  return count;
}

// Seeded files back to their seed, the others gone, no leftovers.
void ResetFiles(const std::string& seed) {
  RemoveHeartbeatFiles("reliability-kill-");
  std::filesystem::create_directories(HeartbeatFolder());
  for (int i = 0; i < kApps; ++i) {
    if (Seeded(i)) {
      ASSERT_TRUE(quillet_test::WriteFileBytes(FileOf(i).wstring(), seed));
    }
  }
}

quillet_test::QuilletRun CreatingRun() {
  quillet_test::QuilletRun run;
  for (int i = 0; i < kApps; ++i) {
    run.replay.push_back(std::string(kInitializeApp) + " " +
                         InitializeAppRequest(AppName(i), Required("k", "a", "s", "p")));
  }
  run.replay.push_back(kStayOpen);
  return run;
}

// Whether app `i`'s file holds more than its start: judged from its size
// alone, as a reader with the file open would stop the program from
// replacing it.
bool Grown(int i, const std::string& seed) {
  std::error_code error;
  const auto size = std::filesystem::file_size(FileOf(i), error);
  return !error && size > 0 && size != seed.size();
}

// A run left to finish: every app records today, nothing is logged, and the
// program exits normally once its window is closed. Returns how long the
// recordings took.
std::chrono::milliseconds RunToTheEnd(const std::string& seed) {
  const std::string before = UtcToday();
  const auto started = std::chrono::steady_clock::now();
  quillet_test::QuilletProcess quillet;
  EXPECT_TRUE(quillet.Start(CreatingRun()));
  EXPECT_TRUE(WaitUntil([&] {
    if (quillet.replay_lines().size() != kApps + 1) return false;
    for (int i = 0; i < kApps; ++i) {
      if (!Grown(i, seed)) return false;
    }
    return true;
  })) << quillet.out();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  HWND window = nullptr;
  EXPECT_TRUE(WaitUntil([&] { return (window = HostWindow(quillet.pid())) != nullptr; }));
  PostMessageW(window, WM_CLOSE, 0, 0);
  const DWORD exit_code = quillet.Wait(60000);
  if (exit_code == STILL_ACTIVE) quillet.Kill();
  EXPECT_EQ(exit_code, 0u);
  EXPECT_EQ(quillet.out(), "");
  EXPECT_EQ(quillet.replay_lines().size(), static_cast<size_t>(kApps + 1));
  const std::string after = UtcToday();
  for (int i = 0; i < kApps; ++i) {
    std::string detail;
    const FileState state = Inspect(i, seed, before, after, &detail);
    EXPECT_EQ(state, FileState::kRecorded) << AppName(i) << ": " << Name(state) << " " << detail;
  }
  return took;
}

class KillE2eTest : public ::testing::Test {
 protected:
  void TearDown() override { RemoveHeartbeatFiles("reliability-kill-"); }
};

TEST_F(KillE2eTest, HeartbeatFilesStayWholeWhenTheProgramIsKilledAtAnyMoment) {
  const std::string seed = SeedBytes();
  ASSERT_TRUE(Verified(seed).has_value());
  ResetFiles(seed);
  // A first run to the end, which also gives the span the kills fall in.
  const std::chrono::milliseconds span = RunToTheEnd(seed);
  if (HasFailure()) return;
  const unsigned window_ms = static_cast<unsigned>(span.count()) * 5 / 4 + 100;

  const unsigned seed_of_delays = std::random_device()();
  std::cout << "delays from seed " << seed_of_delays << ", 0 to " << window_ms << " ms"
            << std::endl;
  std::mt19937 random(seed_of_delays);
  size_t counts[5] = {};
  size_t fewest_answers = kApps, most_answers = 0, temporaries = 0;
  for (int kill = 0; kill < kKills && !HasFailure(); ++kill) {
    ResetFiles(seed);
    const std::string before = UtcToday();
    quillet_test::QuilletProcess quillet;
    // Wine has once refused a new process right after a kill, while it was
    // still tearing the old one down; that is no finding about Quillet.
    bool started = quillet.Start(CreatingRun());
    for (int retry = 0; !started && retry < 3; ++retry) {
      std::cout << "kill " << kill << ": start refused, error " << GetLastError() << std::endl;
      Sleep(1000);
      started = quillet.Start(CreatingRun());
    }
    ASSERT_TRUE(started) << "kill " << kill << ", error " << GetLastError();
    const unsigned delay = random() % window_ms;
    Sleep(delay);
    quillet.Kill();
    ASSERT_NE(quillet.Wait(0), static_cast<DWORD>(STILL_ACTIVE)) << "kill " << kill;
    const std::string after = UtcToday();
    const size_t answers =
        quillet.replay_lines().size() > 0 ? quillet.replay_lines().size() - 1 : 0;
    fewest_answers = std::min(fewest_answers, answers);
    most_answers = std::max(most_answers, answers);

    for (int i = 0; i < kApps; ++i) {
      std::string detail;
      const FileState state = Inspect(i, seed, before, after, &detail);
      ++counts[static_cast<int>(state)];
      // A write cut off before its file took the old one's place; harmless
      // (the next write starts it afresh), only counted.
      temporaries += TemporariesOf(i);
      // A seeded file always keeps its history; only a new one may be
      // missing or empty.
      const bool allowed = state == FileState::kRecorded || state == FileState::kSeedUntouched ||
                           (!Seeded(i) && state != FileState::kBroken);
      EXPECT_TRUE(allowed) << "kill " << kill << " after " << delay << " ms, "
                           << FileOf(i).u8string() << ": " << Name(state) << " " << detail;
    }
  }
  std::cout << kKills << " kills; files left:";
  for (int state = 0; state < 5; ++state) {
    std::cout << " " << counts[state] << " " << kStateNames[state] << ",";
  }
  std::cout << " with " << fewest_answers << " to " << most_answers
            << " apps created before the kill; " << temporaries << " temporary files left"
            << std::endl;

  // What the kills left is taken up again by a normal run.
  RunToTheEnd(seed);
}

}  // namespace
}  // namespace reliability
