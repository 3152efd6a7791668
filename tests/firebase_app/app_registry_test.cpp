// The app registry: creation by exact name, order, lookup and removal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "firebase_app/app_registry.h"
#include "tests/firebase_app/log_capture.h"
#include "tests/firebase_app/options_text.h"

namespace firebase {
namespace {

using test::Describe;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Each field carries the tag behind a prefix of its own, so a comparison notices another app's
// options as well as two swapped fields: the tag "first" gives the app_id "app-first" and the
// api_key "key-first".
AppOptions CompleteOptions(const std::string& tag) {
  AppOptions o;
  o.api_key = "key-" + tag;
  o.app_id = "app-" + tag;
  o.project_id = "project-" + tag;
  o.database_url = "url-" + tag;
  o.tracking_id = "tracking-" + tag;
  o.messaging_sender_id = "sender-" + tag;
  o.storage_bucket = "bucket-" + tag;
  o.package_name = "pkg-" + tag;
  return o;
}

std::vector<std::string> ListedNames(const AppRegistry& registry) {
  std::vector<std::string> names;
  for (const std::shared_ptr<App>& app : registry.ListApps()) names.push_back(app->name());
  return names;
}

// A registry of the test's own, logging to the capture; heartbeats would
// write files.
class AppRegistryTest : public ::testing::Test {
 protected:
  // The qualified call reaches the free function; unqualified, the name would find this member,
  // which takes no argument.
  std::vector<std::string> ListedNames() const { return firebase::ListedNames(registry_); }

  // Declared before registry_, which is given its logger: members are destroyed in reverse order,
  // so the capture outlives the registry.
  test::LogCapture capture_;
  AppRegistry registry_{capture_.logger(), AppRegistry::Heartbeats::kNotRecorded};
};

// Bytes decide, not letters: "B" (0x42) and "Zeta" (0x5a) come before the underscore (0x5f), and
// that before "alpha" (0x61). "beta" precedes "beta2", which it begins. "__FIRAPP_DEFAULTx" is
// sorted as an ordinary name; only the exact default name goes to the end.
TEST_F(AppRegistryTest, AppsAreListedInByteOrderWithTheDefaultAppLast) {
  // Created in no particular order; "\xc3\xa9" is a UTF-8 letter whose first
  // byte is above every ASCII byte.
  const char* names[] = {"beta", "\xc3\xa9t\xc3\xa9", kDefaultAppName, "Zeta", "_under", "alpha",
                         "B",    "__FIRAPP_DEFAULTx", "beta2"};
  for (const char* name : names)
    ASSERT_NE(registry_.CreateApp(CompleteOptions(name), name), nullptr);
  EXPECT_THAT(ListedNames(), ElementsAre("B", "Zeta", "__FIRAPP_DEFAULTx", "_under", "alpha",
                                         "beta", "beta2", "\xc3\xa9t\xc3\xa9", kDefaultAppName));
  EXPECT_THAT(capture_.lines(), IsEmpty());
}

TEST_F(AppRegistryTest, OptionsAreStoredAsGiven) {
  const AppOptions options = CompleteOptions("stored");
  const std::shared_ptr<App> app = registry_.CreateApp(options, "stored");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->name(), "stored");
  EXPECT_EQ(Describe(app->options()), Describe(options));
  // Comparing shared pointers compares addresses: the lookup must give the very app that was
  // created, not an equal one.
  EXPECT_EQ(registry_.FindApp("stored"), app);
}

TEST_F(AppRegistryTest, SameNameTwiceKeepsTheFirstAppAndItsOptions) {
  const char kName[] = "twice %s %n";  // conversions in a name are plain text
  const std::shared_ptr<App> first = registry_.CreateApp(CompleteOptions("first"), kName);
  ASSERT_NE(first, nullptr);
  AppOptions incomplete;  // not even completed: the existing app wins first
  const std::shared_ptr<App> second = registry_.CreateApp(incomplete, kName);
  EXPECT_EQ(second, first);
  EXPECT_EQ(Describe(second->options()), Describe(CompleteOptions("first")));
  // ElementsAre also fixes the count: the first creation logs nothing, the second exactly one
  // line.
  EXPECT_THAT(capture_.lines(),
              ElementsAre("ERROR: App twice %s %n already created, options will not be applied."));
  EXPECT_THAT(ListedNames(), ElementsAre(kName));
}

// Names that differ only in case or by a trailing space make three separate apps, and "ap", a mere
// prefix, finds none of them.
TEST_F(AppRegistryTest, NamesAreComparedByteForByte) {
  const std::shared_ptr<App> lower = registry_.CreateApp(CompleteOptions("lower"), "app");
  const std::shared_ptr<App> upper = registry_.CreateApp(CompleteOptions("upper"), "App");
  const std::shared_ptr<App> longer = registry_.CreateApp(CompleteOptions("longer"), "app ");
  ASSERT_NE(lower, nullptr);
  EXPECT_NE(upper, lower);
  EXPECT_NE(longer, lower);
  EXPECT_EQ(registry_.FindApp("app"), lower);
  EXPECT_EQ(registry_.FindApp("App"), upper);
  EXPECT_EQ(registry_.FindApp("ap"), nullptr);
  // Looking up the default app does not create it.
  EXPECT_EQ(registry_.FindApp(kDefaultAppName), nullptr);
  EXPECT_THAT(capture_.lines(), IsEmpty());
}

TEST_F(AppRegistryTest, DeleteAppRemovesExactlyThatName) {
  for (const char* name : {"ab", "abc", kDefaultAppName}) {
    ASSERT_NE(registry_.CreateApp(CompleteOptions(name), name), nullptr);
  }
  // This reference keeps the app alive past DeleteApp, so its address cannot be reused and the
  // later comparison with the new app means something.
  const std::shared_ptr<App> held = registry_.FindApp("abc");
  EXPECT_FALSE(registry_.DeleteApp("a"));
  EXPECT_FALSE(registry_.DeleteApp("ABC"));
  EXPECT_TRUE(registry_.DeleteApp("abc"));
  EXPECT_FALSE(registry_.DeleteApp("abc"));
  EXPECT_THAT(ListedNames(), ElementsAre("ab", kDefaultAppName));
  // A holder keeps its app; it is simply no longer registered.
  EXPECT_EQ(held->name(), "abc");
  EXPECT_EQ(registry_.FindApp("abc"), nullptr);

  EXPECT_TRUE(registry_.DeleteApp(kDefaultAppName));
  EXPECT_THAT(ListedNames(), ElementsAre("ab"));

  // The name is free again and takes new options.
  const std::shared_ptr<App> again = registry_.CreateApp(CompleteOptions("again"), "abc");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, held);
  EXPECT_EQ(again->options().app_id, "app-again");
  EXPECT_THAT(capture_.lines(), IsEmpty());
}

// An empty name does not stand for the default app: both exist side by side, and the empty one is
// listed first.
TEST_F(AppRegistryTest, EmptyNameIsAnOrdinaryName) {
  ASSERT_NE(registry_.CreateApp(CompleteOptions("empty"), ""), nullptr);
  ASSERT_NE(registry_.CreateApp(CompleteOptions("default"), kDefaultAppName), nullptr);
  EXPECT_THAT(ListedNames(), ElementsAre("", kDefaultAppName));
  EXPECT_NE(registry_.FindApp(""), registry_.FindApp(kDefaultAppName));
}

// Registries are independent: apps, libraries and what is logged stay with
// the registry they went to, and the process-wide one sees none of them.
TEST(AppRegistriesTest, TwoRegistriesKeepTheirOwnAppsLibrariesAndLines) {
  test::LogCapture first_log;
  test::LogCapture second_log;
  AppRegistry first(first_log.logger(), AppRegistry::Heartbeats::kNotRecorded);
  AppRegistry second(second_log.logger(), AppRegistry::Heartbeats::kNotRecorded);

  const std::shared_ptr<App> in_first = first.CreateApp(CompleteOptions("first"), "shared");
  ASSERT_NE(in_first, nullptr);
  EXPECT_EQ(second.FindApp("shared"), nullptr);
  const std::shared_ptr<App> in_second = second.CreateApp(CompleteOptions("second"), "shared");
  ASSERT_NE(in_second, nullptr);
  EXPECT_NE(in_second, in_first) << "the name is taken in the other registry only";
  EXPECT_EQ(in_second->options().app_id, "app-second");
  // Called without a registry, this is the free function that asks the process-wide one.
  EXPECT_EQ(FindApp("shared"), nullptr);

  first.RegisterLibrary("only-first", "1");
  // The user agent lists a library as name/version. The other two are searched for the name alone,
  // which would catch it with any version.
  EXPECT_EQ(first.GetUserAgent().find("only-first/1") != std::string::npos, true);
  EXPECT_EQ(second.GetUserAgent().find("only-first"), std::string::npos);
  EXPECT_EQ(GetUserAgent().find("only-first"), std::string::npos);

  // The duplicate is refused with a line in the first registry's own capture; the second's stays
  // empty although it holds an app named "shared" too.
  EXPECT_EQ(first.CreateApp(CompleteOptions("again"), "shared"), in_first);
  EXPECT_THAT(first_log.lines(),
              ElementsAre("ERROR: App shared already created, options will not be applied."));
  EXPECT_THAT(second_log.lines(), IsEmpty());

  EXPECT_TRUE(first.DeleteApp("shared"));
  EXPECT_EQ(second.FindApp("shared"), in_second);
}

}  // namespace
}  // namespace firebase
