// The crash dumps' names, and which dumps stay and which one is reported at
// the next start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/crash_dumps.h"
#include "tests/system/calendar_time.h"

namespace {

using quillet::CrashDumpFile;
using quillet::FormatCrashDumpName;
using quillet::ReviewCrashDumps;

TEST(CrashDumpNameTest, VersionUtcTimeAndProcessNameTheFile) {
  // The one-digit hour, minute and second must come out padded, as 090807.
  const std::tm utc = quillet_test::CalendarTime(2026, 12, 6, 9, 8, 7);
  const struct {
    std::string version;
    size_t capacity;
    std::string expected;
  } cases[] = {
      {"1.7.0+381", 200, "Quillet-1.7.0+381-20261206T090807Z-4242.dmp"},
      // Nothing of the version can leave the folder or break the name.
      {"1.7/..\\x:y", 200, "Quillet-1.7_.._x_y-20261206T090807Z-4242.dmp"},
      {"1.7.0+381", 20, ""},
  };
  for (const auto& c : cases) {
    char name[200];
    // The capacity is passed apart from the real buffer size, so a short limit can be tried: the
    // first name needs 43 characters, and with 20 the expected length is 0, not a cut name.
    const size_t length = FormatCrashDumpName(name, c.capacity, c.version, utc, 4242);
    EXPECT_EQ(std::string(name, length), c.expected) << c.version;
  }
}

// One call and its outcome: how many dumps may stay, the name reported last time, the names to
// remove from newest to oldest, and the name to report, empty for none.
struct ReviewCase {
  size_t kept;
  std::string last_reported;
  std::vector<std::string> removed;
  std::string reported;
};

void ExpectReviews(const std::vector<CrashDumpFile>& dumps, const std::vector<ReviewCase>& cases) {
  for (const ReviewCase& c : cases) {
    const quillet::CrashDumpReview review = ReviewCrashDumps(dumps, c.kept, c.last_reported);
    EXPECT_EQ(review.to_remove, c.removed) << c.kept << " " << c.last_reported;
    EXPECT_EQ(review.to_report, c.reported) << c.kept << " " << c.last_reported;
  }
}

// By time the order is d, b, c, a, unlike the list's, so position cannot pass for age. Keeping 2
// removes c and a. With b reported last, the newer d is due; once d itself was reported, nothing
// is.
TEST(CrashDumpReviewTest, KeepsTheNewestAndReportsANewOneOnce) {
  const std::vector<CrashDumpFile> dumps = {
      {"a.dmp", 10}, {"b.dmp", 30}, {"c.dmp", 20}, {"d.dmp", 40}};
  ExpectReviews(dumps, {
                           {2, "", {"c.dmp", "a.dmp"}, "d.dmp"},
                           {5, "d.dmp", {}, ""},
                           {5, "b.dmp", {}, "d.dmp"},
                       });
  EXPECT_EQ(ReviewCrashDumps({}, 5, "").to_report, "");
}

// A dump that a killed process left half-written is never reported, however
// new; it counts among those kept, so none piles up.
TEST(CrashDumpReviewTest, APartialDumpIsKeptAmongTheNewestButNeverReported) {
  const std::vector<CrashDumpFile> dumps = {
      {"Quillet-1-a.dmp", 10}, {"Quillet-1-b.dmp.partial", 30}, {"Quillet-1-c.dmp", 20}};
  ExpectReviews(dumps, {
                           {5, "", {}, "Quillet-1-c.dmp"},
                           {5, "Quillet-1-c.dmp", {}, ""},
                           {2, "Quillet-1-c.dmp", {"Quillet-1-a.dmp"}, ""},
                           {1, "", {"Quillet-1-c.dmp", "Quillet-1-a.dmp"}, ""},
                       });
}

// Both the "Quillet-" start and a ".dmp" or ".dmp.partial" end are required; ".partial" without
// ".dmp" before it is not enough.
TEST(CrashDumpNameTest, OnlyDumpsOfOursCompleteOrPartialAreDumps) {
  EXPECT_TRUE(quillet::IsCrashDumpName("Quillet-1.7.0-20261206T090807Z-4242.dmp"));
  EXPECT_TRUE(quillet::IsCrashDumpName("Quillet-1.7.0-20261206T090807Z-4242.dmp.partial"));
  EXPECT_FALSE(quillet::IsCrashDumpName("Quillet-notes.txt"));
  EXPECT_FALSE(quillet::IsCrashDumpName("other.dmp"));
  EXPECT_FALSE(quillet::IsCrashDumpName("Quillet-x.partial"));
}

}  // namespace
