// The heartbeat worker's timed task queue and its semaphore.
#include "firebase_app/scheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace firebase {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A clock that stands still until the test moves it.
std::atomic<uint64_t> fake_now{1000};
uint64_t FakeClock() { return fake_now.load(); }

// What the tasks did, in order, and a way to wait for a number of them.
class Journal {
 public:
  Scheduler::Task Note(std::string name) {
    return [this, name] {
      std::lock_guard<std::mutex> lock(mutex_);
      names_.push_back(name);
      changed_.notify_all();
    };
  }
  std::vector<std::string> WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return names_.size() >= count; });
    return names_;
  }
  std::vector<std::string> names() {
    std::lock_guard<std::mutex> lock(mutex_);
    return names_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> names_;
};

// Holds the worker in a task until opened, so the queue fills meanwhile.
class Gate {
 public:
  Scheduler::Task Task() {
    return [this] { opened_.get_future().wait(); };
  }
  void Open() { opened_.set_value(); }

 private:
  std::promise<void> opened_;
};

TEST(HeartbeatSchedulerTest, TasksRunEarliestDueFirstAndTiesInSchedulingOrder) {
  fake_now = 1000;
  Journal journal;
  Gate gate;
  Scheduler scheduler(FakeClock);
  scheduler.Schedule(gate.Task());
  const std::pair<const char*, uint64_t> tasks[] = {
      {"a+30", 30}, {"b+10", 10}, {"c+20", 20}, {"d+10", 10}, {"e+0", 0}, {"f+10", 10},
  };
  for (const auto& [name, delay] : tasks) scheduler.Schedule(journal.Note(name), delay);
  fake_now = 2000;  // everything is due
  gate.Open();
  EXPECT_THAT(journal.WaitFor(6), ElementsAre("e+0", "b+10", "d+10", "f+10", "c+20", "a+30"));
}

TEST(HeartbeatSchedulerTest, ManyTasksWithoutDelayRunInSchedulingOrder) {
  Journal journal;
  Scheduler scheduler;
  std::vector<std::string> expected;
  for (int i = 0; i < 200; ++i) {
    expected.push_back(std::to_string(i));
    scheduler.Schedule(journal.Note(expected.back()));
  }
  EXPECT_THAT(journal.WaitFor(expected.size()), ElementsAreArray(expected));
}

TEST(HeartbeatSchedulerTest, ATaskWaitsUntilItIsDue) {
  fake_now = 1000;
  Journal journal;
  Scheduler scheduler(FakeClock);
  scheduler.Schedule(journal.Note("later"), 50);
  scheduler.Schedule(journal.Note("now"));
  EXPECT_THAT(journal.WaitFor(1), ElementsAre("now"));
  fake_now = 1050;
  EXPECT_THAT(journal.WaitFor(2), ElementsAre("now", "later"));
}

TEST(HeartbeatSchedulerTest, ADelayOnTheRealClockEndsAndTasksMayScheduleTasks) {
  Journal journal;
  Scheduler scheduler;
  scheduler.Schedule([&] { scheduler.Schedule(journal.Note("second"), 20); }, 20);
  scheduler.Schedule(journal.Note("first"), 5);
  EXPECT_THAT(journal.WaitFor(2), ElementsAre("first", "second"));
}

TEST(HeartbeatSchedulerTest, StoppingFinishesDueTasksAndDropsTheRest) {
  fake_now = 1000;
  Journal journal;
  auto captured = std::make_shared<int>(0);
  {
    Scheduler scheduler(FakeClock);
    scheduler.Schedule(journal.Note("a"));
    scheduler.Schedule(journal.Note("b"));
    scheduler.Schedule([captured, &journal] { journal.Note("not due")(); }, 1);
    scheduler.Schedule(journal.Note("c"));
    scheduler.Stop();
    EXPECT_FALSE(scheduler.Schedule(journal.Note("after stop")));
    EXPECT_THAT(journal.names(), ElementsAre("a", "b", "c"));
  }
  // The task never run is released with the scheduler's queue.
  EXPECT_EQ(captured.use_count(), 1);
}

TEST(HeartbeatSchedulerTest, StoppingWhileATaskRunsLetsTheDueOnesFinish) {
  fake_now = 1000;
  Journal journal;
  Gate gate;
  auto scheduler = std::make_unique<Scheduler>(FakeClock);
  scheduler->Schedule(gate.Task());
  scheduler->Schedule(journal.Note("due"));
  scheduler->Schedule(journal.Note("not due"), 1);
  std::thread stopper([&] { scheduler.reset(); });
  gate.Open();
  stopper.join();
  EXPECT_THAT(journal.names(), ElementsAre("due"));
}

// The end of a session has seconds: a stop with a limit gives up on a task
// that outlasts it, and the worker still finishes the due tasks and ends by
// itself, which a later stop finds.
TEST(HeartbeatSchedulerTest, AStopWithALimitGivesUpOnATaskThatOutlastsIt) {
  Journal journal;
  Gate gate;
  Scheduler scheduler;
  scheduler.Schedule(gate.Task());
  scheduler.Schedule(journal.Note("due"));
  EXPECT_FALSE(scheduler.Stop(50));
  EXPECT_FALSE(scheduler.Schedule(journal.Note("after stop")));
  gate.Open();
  EXPECT_TRUE(scheduler.Stop(60000));
  EXPECT_THAT(journal.names(), ElementsAre("due"));
  EXPECT_TRUE(scheduler.Stop(0)) << "the worker has ended";
}

TEST(HeartbeatSchedulerTest, AnUnusedSchedulerStopsWithoutAWorker) {
  Scheduler scheduler;
  EXPECT_TRUE(scheduler.Stop(0));
  scheduler.Stop();
}

TEST(HeartbeatSemaphoreTest, CountsReleasesAndTimesOutWithoutOne) {
  Semaphore semaphore;
  EXPECT_FALSE(semaphore.TryWait());
  EXPECT_FALSE(semaphore.Wait(1));
  semaphore.Release();
  semaphore.Release();
  EXPECT_TRUE(semaphore.TryWait());
  EXPECT_TRUE(semaphore.Wait(Semaphore::kForever));
  EXPECT_FALSE(semaphore.TryWait());
}

TEST(HeartbeatSemaphoreTest, AWaiterWakesAtARelease) {
  Semaphore semaphore;
  std::thread waiter([&] { EXPECT_TRUE(semaphore.Wait(Semaphore::kForever)); });
  semaphore.Release();
  waiter.join();
}

}  // namespace
}  // namespace firebase
