// The library registry and the user agent built from it, in a registry of
// the test's own that no app has touched yet.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "firebase_app/app_registry.h"
#include "tests/firebase_app/log_capture.h"
#include "tests/support/temp_working_dir.h"

namespace firebase {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

struct Entry {
  std::string name;
  std::string version;
};

std::vector<Entry> UserAgentEntries(const AppRegistry& registry) {
  std::vector<Entry> entries;
  std::istringstream tokens(registry.GetUserAgent());
  std::string token;
  while (tokens >> token) {
    const std::size_t slash = token.find('/');
    entries.push_back({token.substr(0, slash),
                       slash == std::string::npos ? "<no slash>" : token.substr(slash + 1)});
  }
  return entries;
}

std::vector<std::string> Names(const std::vector<Entry>& entries) {
  std::vector<std::string> names;
  for (const Entry& entry : entries) names.push_back(entry.name);
  return names;
}

AppOptions CompleteOptions() {
  AppOptions o;
  o.api_key = "k";
  o.app_id = "a";
  o.project_id = "p";
  return o;
}

TEST(LibraryRegistryTest, UserAgentFollowsEveryChange) {
  quillet_test::TempWorkingDir dir;  // holds no configuration file
  test::LogCapture capture;
  AppRegistry registry(capture.logger(), AppRegistry::Heartbeats::kNotRecorded);

  EXPECT_EQ(registry.GetUserAgent(), "");
  registry.RegisterLibrary("flutter-fire-core", "3.14.0");
  registry.RegisterLibrary("abc", "2.0");
  registry.RegisterLibrary("Zed", "1");
  EXPECT_EQ(registry.GetUserAgent(), "Zed/1 abc/2.0 flutter-fire-core/3.14.0");

  registry.RegisterLibrary("abc", "2.0");
  EXPECT_THAT(capture.lines(), IsEmpty());
  registry.RegisterLibrary("abc", "2.1");
  EXPECT_THAT(capture.lines(), ElementsAre("WARNING: Library abc is already registered with "
                                           "version 2.0. This will be overridden with version "
                                           "2.1."));
  EXPECT_EQ(registry.GetUserAgent(), "Zed/1 abc/2.1 flutter-fire-core/3.14.0");

  // A refused app is no creation: the component's libraries wait.
  EXPECT_EQ(registry.CreateApp(AppOptions(), "refused"), nullptr);
  EXPECT_EQ(registry.GetUserAgent(), "Zed/1 abc/2.1 flutter-fire-core/3.14.0");

  // The first app created enters the component's own libraries, in name order.
  capture.Clear();
  ASSERT_NE(registry.CreateApp(CompleteOptions(), "first"), nullptr);
  const std::vector<Entry> entries = UserAgentEntries(registry);
  EXPECT_THAT(Names(entries),
              ElementsAre("Zed", "abc", "fire-cpp", "fire-cpp-arch", "fire-cpp-buildsrc",
                          "fire-cpp-os", "fire-cpp-stl", "flutter-fire-core"))
      << registry.GetUserAgent();
  for (const Entry& entry : entries) EXPECT_NE(entry.version, "") << entry.name;
  EXPECT_THAT(capture.lines(), IsEmpty());

  // Later apps do not enter them again over a newer registration.
  registry.RegisterLibrary("fire-cpp", "0.0.1-test");
  ASSERT_THAT(capture.lines(), SizeIs(1));
  ASSERT_NE(registry.CreateApp(CompleteOptions(), "second"), nullptr);
  EXPECT_THAT(capture.lines(), SizeIs(1));
  EXPECT_EQ(UserAgentEntries(registry)[2].version, "0.0.1-test") << registry.GetUserAgent();
}

}  // namespace
}  // namespace firebase
