// Apps with their real heartbeat: recording under the app's identifier, and
// the registry used from many threads while heartbeat workers take its lock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "firebase_app/app_registry.h"
#include "firebase_app/date_provider.h"
#include "firebase_app/heartbeat_store.h"
#include "tests/firebase_app/log_capture.h"
#include "tests/support/temp_working_dir.h"

namespace firebase {
namespace {

using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr char kPackage[] = "zz.quillet.apptest";

AppOptions CompleteOptions() {
  AppOptions o;
  o.package_name = kPackage;
  o.api_key = "k";
  o.app_id = "a";
  o.project_id = "p";
  return o;
}

// Heartbeat files go to a private folder natively; under Wine they go to the
// test prefix's local application data folder and are removed afterwards.
class AppHeartbeatTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if !defined(_WIN32)
    setenv("XDG_DATA_HOME", data_home_.path().string().c_str(), 1);
#endif
  }
  void TearDown() override {
    for (const std::shared_ptr<App>& app : registry_.ListApps()) {
      registry_.DeleteApp(app->name().c_str());
    }
    for (const std::string& name : names_) {
      heartbeat::HeartbeatStore store(std::string(kPackage) + "." + name, log_.logger());
      std::error_code ignored;
      std::filesystem::remove(std::filesystem::path(store.path()), ignored);
    }
  }
  // Names whose heartbeat files the test leaves behind.
  void WillCreate(const std::string& name) { names_.push_back(name); }

  quillet_test::TempWorkingDir data_home_;
  // "already created" lines are expected in some tests.
  test::LogCapture log_;
  AppRegistry registry_{log_.logger(), AppRegistry::Heartbeats::kRecorded};

 private:
  std::vector<std::string> names_;
};

TEST_F(AppHeartbeatTest, CreatingAnAppRecordsTodayUnderItsIdentifier) {
  WillCreate("recorded");
  const std::string day_before = heartbeat::DateProviderImpl().CurrentDate();
  ASSERT_NE(registry_.CreateApp(CompleteOptions(), "recorded"), nullptr);
  // The registry held the only other reference: deleting ends the heartbeat,
  // which first finishes the recording already due.
  ASSERT_TRUE(registry_.DeleteApp("recorded"));
  const std::string day_after = heartbeat::DateProviderImpl().CurrentDate();

  heartbeat::HeartbeatStore store(std::string(kPackage) + ".recorded", log_.logger());
  heartbeat::HeartbeatRecord record;
  ASSERT_TRUE(store.ReadStore(&record));
  EXPECT_THAT(record.last_date, AnyOf(day_before, day_after));
  // The component's own libraries are registered before the first recording.
  const std::string user_agent = registry_.GetUserAgent();
  EXPECT_THAT(user_agent, ::testing::HasSubstr("fire-cpp/"));
  ASSERT_EQ(record.entries.count(user_agent), 1u) << user_agent;
  EXPECT_THAT(record.entries.at(user_agent), ElementsAre(record.last_date));
}

// The end of the process: each heartbeat finishes the recording it began, so
// the files hold today once FinishHeartbeats returns, and the apps stay.
TEST_F(AppHeartbeatTest, FinishingHeartbeatsCompletesTheRecordingsBegunAndKeepsTheApps) {
  const std::vector<std::string> names = {"ending-a", "ending-b"};
  const std::string day_before = heartbeat::DateProviderImpl().CurrentDate();
  for (const std::string& name : names) {
    WillCreate(name);
    ASSERT_NE(registry_.CreateApp(CompleteOptions(), name.c_str()), nullptr);
  }
  registry_.FinishHeartbeats();
  registry_.FinishHeartbeats();  // a second end finds nothing left to wait for
  const std::string day_after = heartbeat::DateProviderImpl().CurrentDate();

  for (const std::string& name : names) {
    heartbeat::HeartbeatStore store(std::string(kPackage) + "." + name, log_.logger());
    heartbeat::HeartbeatRecord record;
    ASSERT_TRUE(store.ReadStore(&record)) << name;
    EXPECT_THAT(record.last_date, AnyOf(day_before, day_after)) << name;
    EXPECT_NE(registry_.FindApp(name.c_str()), nullptr) << name;
  }
}

TEST_F(AppHeartbeatTest, RegistryServesManyThreadsWhileHeartbeatsRun) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 15;
  const std::vector<std::string> names = {"c0", "c1", "c2", "C3", "_c4", kDefaultAppName};
  for (const std::string& name : names) WillCreate(name);
  std::atomic<bool> go{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        const std::string& name = names[static_cast<std::size_t>((t + round) % names.size())];
        const std::shared_ptr<App> app = registry_.CreateApp(CompleteOptions(), name.c_str());
        if (app == nullptr || app->name() != name) ++failures;
        registry_.RegisterLibrary("quillet-test", (t + round) % 2 == 0 ? "1" : "2");
        const std::vector<std::shared_ptr<App>> listed = registry_.ListApps();
        for (std::size_t i = 1; i < listed.size(); ++i) {
          const bool ordered =
              listed[i]->name() == kDefaultAppName || (listed[i - 1]->name() < listed[i]->name() &&
                                                       listed[i - 1]->name() != kDefaultAppName);
          if (!ordered) ++failures;
        }
        if (registry_.GetUserAgent().empty()) ++failures;
        if ((t + round) % 3 == 0) registry_.DeleteApp(name.c_str());
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace firebase
