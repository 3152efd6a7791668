// The start of an instance: a restart by Windows, which never hands
// anything over. The hand-over of later launches: launch_handover_test.cpp.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runner/instance/instance.h"
#include "runner/instance/single_instance_guard.h"
#include "tests/runner/instance/fake_hand_over.h"
#include "tests/support/cerr_capture.h"

namespace quillet {
namespace {

using namespace launch_test;

// A restart by Windows that finds the guard held hands nothing over and
// tells no one (the lines go to the log only); one that finds it free is the
// instance, without the marker.
TEST(LaunchSenderTest, ARestartThatFindsTheGuardHeldEndsQuietly) {
  const quillet::UniqueWindow instance = FakeInstanceWindow();
  ASSERT_TRUE(instance);
  struct Case {
    const char* what;
    DWORD guard_error;
    bool guard_made;
    bool instance;
  };
  const Case cases[] = {
      {"the guard is free", ERROR_SUCCESS, true, true},
      {"this user's Quillet runs", ERROR_ALREADY_EXISTS, true, false},
      {"another user's Quillet holds the guard", ERROR_ACCESS_DENIED, false, false},
      {"another kind of object has the guard's name", ERROR_INVALID_HANDLE, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstanceGuard guard(L"Local\\quillet-restart-test");
    fake = FakeSystem{};
    fake.guard_error = c.guard_error;
    fake.guard_made = c.guard_made;
    fake.instance = instance.get();
    fake.answers = {{kHandOverTag, {true, TRUE, ERROR_SUCCESS}}};
    LaunchCommand restart;
    restart.restart = true;
    quillet_test::CerrCapture cerr;
    const std::optional<std::vector<std::string>> arguments =
        StartInstance(restart, FailureNotice::kLinesAndMessageBox, FakeApi(), guard);
    EXPECT_EQ(arguments.has_value(), c.instance);
    if (arguments) {
      EXPECT_TRUE(arguments->empty());
    }
    EXPECT_EQ(fake.guard_calls, 1);
    EXPECT_EQ(fake.find_calls, 0) << "looked for an instance to hand the restart to";
    EXPECT_TRUE(fake.sent_tags.empty());
    EXPECT_EQ(cerr.text(), "");
  }
}

}  // namespace
}  // namespace quillet
