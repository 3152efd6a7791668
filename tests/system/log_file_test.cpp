// The host's log file: the form of a line, rotation through a small size,
// two writers on one file, an unwritable folder and lines that could not be
// queued. Natively and under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "system/log_file.h"
#include "tests/support/temp_working_dir.h"

namespace {

using quillet::FormatLogLine;
using quillet::LogFile;
using quillet::LogFileOptions;
using quillet::LogLevel;
using quillet::LogStamp;

const std::regex kLinePattern(
    R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \d+ \d+ (DEBUG|INFO|WARNING|ERROR|FATAL) [a-z_]+: .*)");

std::vector<std::string> FileLines(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  std::vector<std::string> lines;
  std::string all = text.str();
  size_t start = 0;
  for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(all.substr(start, end - start));
  }
  EXPECT_EQ(start, all.size()) << path << " ends inside a line";
  return lines;
}

LogFileOptions Options(size_t rotate_bytes = 1 << 20, int kept = 3) {
  LogFileOptions options;
  options.folder = quillet::Utf8ToNative(std::filesystem::current_path().u8string() + "/logs");
  options.rotate_bytes = rotate_bytes;
  options.kept_files = kept;
  return options;
}

TEST(LogLineTest, EachLineHoldsTimeProcessThreadLevelSourceAndOneLineOfMessage) {
  LogStamp stamp;
  stamp.year = 2026;
  stamp.month = 3;
  stamp.day = 7;
  stamp.hour = 4;
  stamp.minute = 5;
  stamp.second = 6;
  stamp.millisecond = 7;
  stamp.process_id = 4242;
  stamp.thread_id = 17;
  const struct {
    LogLevel level;
    std::string message, expected;
  } cases[] = {
      {LogLevel::kInfo, "plain", "2026-03-07T04:05:06.007Z 4242 17 INFO host: plain\n"},
      {LogLevel::kError, "two\nlines\r\n",
       "2026-03-07T04:05:06.007Z 4242 17 ERROR host: two lines  \n"},
      {LogLevel::kFatal, "", "2026-03-07T04:05:06.007Z 4242 17 FATAL host: \n"},
      {LogLevel::kWarning, "caf\xc3\xa9",
       "2026-03-07T04:05:06.007Z 4242 17 WARNING host: caf\xc3\xa9\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatLogLine(stamp, c.level, "host", c.message), c.expected);
  }
}

TEST(LogFileTest, LinesArriveWholeAndInOrder) {
  quillet_test::TempWorkingDir dir;
  auto log = LogFile::Open(Options());
  for (int i = 0; i < 100; ++i) log->Write(LogLevel::kInfo, "host", "line " + std::to_string(i));
  log->Flush();
  const std::vector<std::string> lines = FileLines("logs/quillet.log");
  ASSERT_EQ(lines.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], kLinePattern)) << lines[i];
    EXPECT_NE(lines[i].find(" INFO host: line " + std::to_string(i)), std::string::npos)
        << lines[i];
  }
}

TEST(LogFileTest, RotatesPastItsSizeAndKeepsTheNewestFiles) {
  quillet_test::TempWorkingDir dir;
  auto log = LogFile::Open(Options(/*rotate_bytes=*/400, /*kept=*/2));
  // Flushing after each line: every batch is one line, so each rotation is
  // seen at the same place whatever the thread's timing.
  for (int i = 0; i < 40; ++i) {
    log->Write(LogLevel::kInfo, "host", "line " + std::to_string(i));
    log->Flush();
  }
  log.reset();
  EXPECT_FALSE(std::filesystem::exists("logs/quillet.log.3"));
  std::vector<std::string> all;
  // The current file is made again by the next line after a rotation.
  for (const char* name : {"logs/quillet.log.2", "logs/quillet.log.1", "logs/quillet.log"}) {
    if (std::string(name) == "logs/quillet.log" && !std::filesystem::exists(name)) continue;
    ASSERT_TRUE(std::filesystem::exists(name)) << name;
    EXPECT_LT(std::filesystem::file_size(name), 400u + 100u) << name;
    for (const std::string& line : FileLines(name)) all.push_back(line);
  }
  // The newest lines, consecutive and ending with the last one written.
  ASSERT_FALSE(all.empty());
  const int first = std::stoi(all.front().substr(all.front().rfind(' ') + 1));
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_NE(all[i].find("line " + std::to_string(first + static_cast<int>(i))), std::string::npos)
        << all[i];
  }
  EXPECT_NE(all.back().find("line 39"), std::string::npos);
}

// Two writers with their own handles stand for two processes: every line of
// both arrives whole, across rotations.
TEST(LogFileTest, TwoWritersOnOneFileKeepEveryLineWhole) {
  quillet_test::TempWorkingDir dir;
  auto first = LogFile::Open(Options(/*rotate_bytes=*/20000, /*kept=*/50));
  auto second = LogFile::Open(Options(/*rotate_bytes=*/20000, /*kept=*/50));
  const auto write = [](LogFile* log, const char* source) {
    for (int i = 0; i < 500; ++i) {
      log->Write(LogLevel::kInfo, source, std::string(i % 50 + 1, 'x') + " " + std::to_string(i));
      if (i % 20 == 0) log->Flush();
    }
    log->Flush();
  };
  std::thread a(write, first.get(), "first");
  std::thread b(write, second.get(), "second");
  a.join();
  b.join();
  first.reset();
  second.reset();
  size_t counts[2] = {0, 0};
  for (const auto& entry : std::filesystem::directory_iterator("logs")) {
    for (const std::string& line : FileLines(entry.path().string())) {
      EXPECT_TRUE(std::regex_match(line, kLinePattern)) << line;
      ++counts[line.find(" second: ") != std::string::npos ? 1 : 0];
    }
  }
  EXPECT_EQ(counts[0], 500u);
  EXPECT_EQ(counts[1], 500u);
  EXPECT_TRUE(std::filesystem::exists("logs/quillet.log.1")) << "no rotation happened";
}

TEST(LogFileTest, AnUnwritableFolderIsReportedOnceAndTakesNoLines) {
  quillet_test::TempWorkingDir dir;
  quillet_test::TempWorkingDir::WriteFile("logs", "a file where the folder would be");
  LogFileOptions options = Options();
  std::vector<std::string> reports;
  std::mutex mutex;
  options.on_unwritable = [&](const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex);
    reports.push_back(reason);
  };
  auto log = LogFile::Open(options);
  log->Write(LogLevel::kInfo, "host", "lost");
  log->Flush();
  log->Write(LogLevel::kInfo, "host", "lost too");
  log.reset();
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("quillet.log"), std::string::npos) << reports[0];
  EXPECT_TRUE(std::filesystem::is_regular_file("logs"));
}

// A queue of one line cannot hold a burst: what it drops is counted, and
// the count is written, so no line goes missing unsaid.
TEST(LogFileTest, DroppedLinesAreCountedInTheFile) {
  quillet_test::TempWorkingDir dir;
  LogFileOptions options = Options();
  options.queue_lines = 1;
  auto log = LogFile::Open(options);
  constexpr int kLines = 2000;
  for (int i = 0; i < kLines; ++i) log->Write(LogLevel::kInfo, "host", "burst");
  log->Flush();
  const uint64_t dropped = log->dropped_lines();
  log.reset();
  uint64_t written = 0, reported = 0;
  const std::regex dropped_line(R"(.* WARNING log: (\d+) lines were dropped: .*)");
  for (const std::string& line : FileLines("logs/quillet.log")) {
    std::smatch match;
    if (std::regex_match(line, match, dropped_line)) {
      reported += std::stoull(match[1]);
    } else {
      ++written;
    }
  }
  EXPECT_EQ(reported, dropped);
  EXPECT_EQ(written + reported, static_cast<uint64_t>(kLines));
}

}  // namespace
