// The app registry: creation by exact name, order, lookup and removal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app_registry.h"
#include "log_capture.h"
#include "options_text.h"

namespace firebase {
namespace {

using test::Describe;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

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

std::vector<std::string> ListedNames() {
  std::vector<std::string> names;
  for (const std::shared_ptr<App>& app : ListApps()) names.push_back(app->name());
  return names;
}

// Starts and ends with an empty registry; heartbeats would write files.
class AppRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetHeartbeatEnabledForTesting(false);
    ASSERT_THAT(ListedNames(), IsEmpty());
  }
  void TearDown() override {
    for (const std::string& name : ListedNames()) DeleteApp(name.c_str());
  }
  test::LogCapture capture_;
};

TEST_F(AppRegistryTest, AppsAreListedInByteOrderWithTheDefaultAppLast) {
  // Created in no particular order; "\xc3\xa9" is a UTF-8 letter whose first
  // byte is above every ASCII byte.
  const char* names[] = {"beta", "\xc3\xa9t\xc3\xa9", kDefaultAppName, "Zeta", "_under", "alpha",
                         "B",    "__FIRAPP_DEFAULTx", "beta2"};
  for (const char* name : names) ASSERT_NE(CreateApp(CompleteOptions(name), name), nullptr);
  EXPECT_THAT(ListedNames(), ElementsAre("B", "Zeta", "__FIRAPP_DEFAULTx", "_under", "alpha",
                                         "beta", "beta2", "\xc3\xa9t\xc3\xa9", kDefaultAppName));
  EXPECT_THAT(capture_.lines(), IsEmpty());
}

TEST_F(AppRegistryTest, OptionsAreStoredAsGiven) {
  const AppOptions options = CompleteOptions("stored");
  const std::shared_ptr<App> app = CreateApp(options, "stored");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->name(), "stored");
  EXPECT_EQ(Describe(app->options()), Describe(options));
  EXPECT_EQ(FindApp("stored"), app);
}

TEST_F(AppRegistryTest, SameNameTwiceKeepsTheFirstAppAndItsOptions) {
  const char kName[] = "twice %s %n";  // conversions in a name are plain text
  const std::shared_ptr<App> first = CreateApp(CompleteOptions("first"), kName);
  ASSERT_NE(first, nullptr);
  AppOptions incomplete;  // not even completed: the existing app wins first
  const std::shared_ptr<App> second = CreateApp(incomplete, kName);
  EXPECT_EQ(second, first);
  EXPECT_EQ(Describe(second->options()), Describe(CompleteOptions("first")));
  EXPECT_THAT(capture_.lines(),
              ElementsAre("ERROR: App twice %s %n already created, options will not be applied."));
  EXPECT_THAT(ListedNames(), ElementsAre(kName));
}

TEST_F(AppRegistryTest, NamesAreComparedByteForByte) {
  const std::shared_ptr<App> lower = CreateApp(CompleteOptions("lower"), "app");
  const std::shared_ptr<App> upper = CreateApp(CompleteOptions("upper"), "App");
  const std::shared_ptr<App> longer = CreateApp(CompleteOptions("longer"), "app ");
  ASSERT_NE(lower, nullptr);
  EXPECT_NE(upper, lower);
  EXPECT_NE(longer, lower);
  EXPECT_EQ(FindApp("app"), lower);
  EXPECT_EQ(FindApp("App"), upper);
  EXPECT_EQ(FindApp("ap"), nullptr);
  EXPECT_EQ(FindApp(kDefaultAppName), nullptr);
  EXPECT_THAT(capture_.lines(), IsEmpty());
}

TEST_F(AppRegistryTest, DeleteAppRemovesExactlyThatName) {
  for (const char* name : {"ab", "abc", kDefaultAppName}) {
    ASSERT_NE(CreateApp(CompleteOptions(name), name), nullptr);
  }
  const std::shared_ptr<App> held = FindApp("abc");
  EXPECT_FALSE(DeleteApp("a"));
  EXPECT_FALSE(DeleteApp("ABC"));
  EXPECT_TRUE(DeleteApp("abc"));
  EXPECT_FALSE(DeleteApp("abc"));
  EXPECT_THAT(ListedNames(), ElementsAre("ab", kDefaultAppName));
  // A holder keeps its app; it is simply no longer registered.
  EXPECT_EQ(held->name(), "abc");
  EXPECT_EQ(FindApp("abc"), nullptr);

  EXPECT_TRUE(DeleteApp(kDefaultAppName));
  EXPECT_THAT(ListedNames(), ElementsAre("ab"));

  // The name is free again and takes new options.
  const std::shared_ptr<App> again = CreateApp(CompleteOptions("again"), "abc");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, held);
  EXPECT_EQ(again->options().app_id, "app-again");
  EXPECT_THAT(capture_.lines(), IsEmpty());
}

TEST_F(AppRegistryTest, EmptyNameIsAnOrdinaryName) {
  ASSERT_NE(CreateApp(CompleteOptions("empty"), ""), nullptr);
  ASSERT_NE(CreateApp(CompleteOptions("default"), kDefaultAppName), nullptr);
  EXPECT_THAT(ListedNames(), ElementsAre("", kDefaultAppName));
  EXPECT_NE(FindApp(""), FindApp(kDefaultAppName));
}

}  // namespace
}  // namespace firebase
