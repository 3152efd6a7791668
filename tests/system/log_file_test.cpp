// The host's log file: the form of a line, rotation through a small size
// (also while a viewer holds the file), two writers on one file, an
// unwritable folder, lines that could not be queued, a lock another process
// never lets go, and the crash handler's prepared append. Natively and
// under Wine.
#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "system/log_file.h"
#ifdef _WIN32
#include "system/unique_handle.h"
#endif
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

LogStamp FixedStamp() {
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
  return stamp;
}

LogFileOptions Options(size_t rotate_bytes = 1 << 20, int kept = 3) {
  LogFileOptions options;
  options.folder = quillet::Utf8ToNative(std::filesystem::current_path().u8string() + "/logs");
  options.rotate_bytes = rotate_bytes;
  options.kept_files = kept;
  return options;
}

TEST(LogLineTest, EachLineHoldsTimeProcessThreadLevelSourceAndOneLineOfMessage) {
  const LogStamp stamp = FixedStamp();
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

// Whatever a message holds, a viewer shows one line of text: line breaks
// and tabs become blanks; other control characters and bytes that are not
// UTF-8 become U+FFFD, each on its own.
TEST(LogLineTest, ControlCharactersAndBytesThatAreNotUtf8AreReplaced) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const struct {
    const char* what;
    std::string message, shown;
  } cases[] = {
      {"line breaks and a tab", "a\nb\rc\td", "a b c d"},
      {"C0 controls", std::string("a\0b", 3) + "\x01\x1b[2J\x07\x1f",
       "a" + r + "b" + r + r + "[2J" + r + r},
      {"DEL", "a\x7f", "a" + r},
      {"C1 controls",
       "a\xC2\x80\xC2\x9B"
       "31m\xC2\x9F",
       "a" + r + r + "31m" + r},
      {"next line",
       "a\xC2\x85"
       "b",
       "a b"},
      {"line and paragraph separators",
       "a\xE2\x80\xA8"
       "b\xE2\x80\xA9"
       "c",
       "a b c"},
      {"a lone continuation byte",
       "a\x80"
       "b",
       "a" + r + "b"},
      {"a sequence cut short", "a\xE2\x82", "a" + r + r},
      {"an overlong form", "\xC0\xAF\xE0\x80\xAF", r + r + r + r + r},
      {"a surrogate", "\xED\xA0\x80", r + r + r},
      {"past U+10FFFF", "\xF4\x90\x80\x80\xF5", r + r + r + r + r},
      {"text that is fine stays", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xC2\xA0",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xC2\xA0"},
  };
  const LogStamp stamp = FixedStamp();
  const std::string prefix = "2026-03-07T04:05:06.007Z 4242 17 INFO host: ";
  for (const auto& c : cases) {
    EXPECT_EQ(FormatLogLine(stamp, LogLevel::kInfo, "host", c.message), prefix + c.shown + "\n")
        << c.what;
    char fixed[512];
    const size_t length =
        quillet::FormatLogLineInto(fixed, sizeof(fixed), stamp, LogLevel::kInfo, "host", c.message);
    EXPECT_EQ(std::string(fixed, length), prefix + c.shown + "\n") << c.what;
  }
}

// The crash handler's form of a line: cut where the buffer ends, never
// without its newline.
TEST(LogLineTest, AFixedLineIsCutAndStillEndsTheLine) {
  char fixed[128];
  const size_t length = quillet::FormatLogLineInto(
      fixed, sizeof(fixed), FixedStamp(), LogLevel::kFatal, "crash", std::string(500, 'x'));
  ASSERT_EQ(length, sizeof(fixed));
  EXPECT_EQ(std::string(fixed, length),
            "2026-03-07T04:05:06.007Z 4242 17 FATAL crash: " + std::string(127 - 46, 'x') + "\n");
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

// Another process holds the lock and never lets go (the test holds it
// here): the first batch waits its bound, the later ones only try, every
// line still reaches the file, and Stop returns.
TEST(LogFileTest, ALockNeverLetGoDelaysTheLinesButLosesNone) {
  quillet_test::TempWorkingDir dir;
  LogFileOptions options = Options();
  options.lock_wait_ms = 100;
  auto log = LogFile::Open(options);
  log->Write(LogLevel::kInfo, "host", "before");
  log->Flush();
  const quillet::NativeString path = log->path();
  {
    const quillet::log_file_system::WriteLock held(path, 1000);
    ASSERT_TRUE(held.held());
    for (int i = 0; i < 20; ++i) {
      log->Write(LogLevel::kInfo, "host", "held " + std::to_string(i));
      if (i % 5 == 0) log->Flush(60000);
    }
    log->Stop();
  }
  const std::vector<std::string> lines = FileLines("logs/quillet.log");
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_NE(lines.back().find("held 19"), std::string::npos) << lines.back();
}

// The crash handler's append: a whole line in the log's form, as the thread
// it names, beside the writer's lines.
TEST(PreparedLogAppendTest, AppendsOneWholeLineInTheLogsForm) {
  quillet_test::TempWorkingDir dir;
  auto log = LogFile::Open(Options());
  log->Write(LogLevel::kInfo, "host", "from the writer");
  log->Flush();
  quillet::PreparedLogAppend append;
  ASSERT_TRUE(append.Prepare(log->path()));
  EXPECT_TRUE(append.Append(LogLevel::kFatal, "crash", "Quillet crashed:\n here", 4711));
  log.reset();
  const std::vector<std::string> lines = FileLines("logs/quillet.log");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[1], kLinePattern)) << lines[1];
  EXPECT_NE(lines[1].find(" 4711 FATAL crash: Quillet crashed:  here"), std::string::npos)
      << lines[1];
  quillet::PreparedLogAppend unprepared;
  EXPECT_FALSE(unprepared.Append(LogLevel::kFatal, "crash", "nowhere"));
}

#ifdef _WIN32
std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A viewer that holds the current file without sharing deletion keeps it
// from being renamed: no older file is lost or shifted, the current one
// grows to its stated bound and no further, and once the viewer lets go the
// next batch rotates and counts what was dropped.
TEST(LogFileTest, AViewerHoldingTheFileShiftsNothingAndBoundsItsGrowth) {
  quillet_test::TempWorkingDir dir;
  LogFileOptions options = Options(/*rotate_bytes=*/400, /*kept=*/3);
  options.unrotated_growth = 3;
  auto log = LogFile::Open(options);
  // Flushing after each line, so each batch is one line.
  const auto write = [&](const std::string& text) {
    log->Write(LogLevel::kInfo, "host", text);
    log->Flush(60000);
  };
  for (int i = 0; i < 25; ++i) write("filling " + std::to_string(i));
  ASSERT_TRUE(std::filesystem::exists("logs/quillet.log.2"));
  const std::string older[] = {FileText("logs/quillet.log.1"), FileText("logs/quillet.log.2"),
                               FileText("logs/quillet.log.3")};
  {
    const quillet::UniqueFileHandle viewer(
        CreateFileW(log->path().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(viewer);
    for (int i = 0; i < 60; ++i) write("held " + std::to_string(i));
    EXPECT_EQ(FileText("logs/quillet.log.1"), older[0]);
    EXPECT_EQ(FileText("logs/quillet.log.2"), older[1]);
    EXPECT_EQ(FileText("logs/quillet.log.3"), older[2]);
    EXPECT_FALSE(std::filesystem::exists("logs/quillet.log.4"));
    // The bound, and one line past it at most (the one that crossed it) and
    // the warning.
    EXPECT_LT(std::filesystem::file_size("logs/quillet.log"), 3 * 400u + 300u);
    const std::string current = FileText("logs/quillet.log");
    EXPECT_NE(current.find("WARNING log: The log file cannot be rotated: another program holds "
                           "it. It grows to at most 1200 bytes;"),
              std::string::npos)
        << current;
  }
  write("let go");
  write("after");
  log.reset();
  EXPECT_NE(FileText("logs/quillet.log.1").find("held "), std::string::npos);
  EXPECT_EQ(FileText("logs/quillet.log.2"), older[0]);
  const std::string current = FileText("logs/quillet.log");
  EXPECT_NE(current.find(" lines were dropped: the log file could not be rotated"),
            std::string::npos)
      << current;
  EXPECT_NE(current.find("after"), std::string::npos) << current;
}
#endif

}  // namespace
