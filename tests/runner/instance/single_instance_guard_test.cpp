// The single-instance guard in this process and as another holder sees it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "runner/instance/single_instance_guard.h"
#include "system/unique_handle.h"

namespace quillet {
namespace {

// The process's hold on the guard: taken once, kept, and granted to one
// window only; Create keeps its contract through this.
TEST(SingleInstanceGuardTest, TakenOnceAndAdmitsOneWindow) {
  const std::wstring name = L"Local\\quillet-guard-test-" + std::to_wstring(GetCurrentProcessId());
  InstanceGuard guard(name);
  EXPECT_EQ(guard.Take().outcome, GuardOutcome::kTaken);
  EXPECT_EQ(guard.Take().outcome, GuardOutcome::kTaken) << "this process holds it";
  // Another holder's view of the same name.
  EXPECT_EQ(AcquireSingleInstanceGuard(name.c_str()).outcome, GuardOutcome::kHeldElsewhere);
  EXPECT_TRUE(guard.AdmitWindowOnce());
  EXPECT_FALSE(guard.AdmitWindowOnce());

  // An object of another kind under the name: the event cannot be made, and
  // no window is admitted.
  const std::wstring taken_name = name + L"-mutex";
  const quillet::UniqueKernelHandle mutex(CreateMutexW(nullptr, FALSE, taken_name.c_str()));
  ASSERT_TRUE(mutex);
  InstanceGuard unusable(taken_name);
  EXPECT_EQ(unusable.Take().outcome, GuardOutcome::kUnusable);
  EXPECT_FALSE(unusable.AdmitWindowOnce());
}

}  // namespace
}  // namespace quillet
