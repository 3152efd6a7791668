// Many threads logging at once, through the process-wide logger and loggers
// of their own: every line reaches standard output whole.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "firebase_app/logger.h"

namespace firebase {
namespace {

constexpr int kThreads = 8;
constexpr int kMessagesPerThread = 250;

// Long enough that a torn write would split it; one letter per thread.
std::string Payload(int thread, int message) {
  return std::string(static_cast<std::size_t>(50 + (message * 37 + thread * 11) % 400),
                     static_cast<char>('a' + thread));
}

TEST(LoggerConcurrencyTest, LinesFromManyThreadsNeverInterleave) {
  ::testing::internal::CaptureStdout();
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &go] {
      // Half the threads log as a piece given a logger of its own does.
      const Logger own;
      const Logger& logger = t % 2 == 0 ? GlobalLogger() : own;
      while (!go.load()) std::this_thread::yield();
      for (int m = 0; m < kMessagesPerThread; ++m) {
        logger.LogInfo("thread %d message %d %s", t, m, Payload(t, m).c_str());
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  const std::string output = ::testing::internal::GetCapturedStdout();

  std::vector<int> next_message(kThreads, 0);
  std::istringstream lines(output);
  std::string line;
  int line_count = 0;
  while (std::getline(lines, line)) {
    ++line_count;
    int t = -1;
    int m = -1;
    char rest[8] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "INFO: thread %d message %d %1s", &t, &m, rest), 3)
        << "line " << line_count << ": " << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    // Each thread's messages arrive whole and in its own order.
    EXPECT_EQ(m, next_message[static_cast<std::size_t>(t)]) << "thread " << t;
    next_message[static_cast<std::size_t>(t)] = m + 1;
    const std::string expected =
        "INFO: thread " + std::to_string(t) + " message " + std::to_string(m) + " " + Payload(t, m);
    ASSERT_EQ(line, expected);
  }
  EXPECT_EQ(line_count, kThreads * kMessagesPerThread);
}

}  // namespace
}  // namespace firebase
