// The handle owner: which values count as handles, that each is closed
// once, and the out-parameter form.
#include "system/unique_handle.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillet {
namespace {

std::vector<int> closed;

// A handle kind with two failure values, as kernel handles have.
struct CountedTraits {
  using Type = int;
  static Type Invalid() { return 0; }
  static bool Valid(Type h) { return h != 0 && h != -1; }
  static void Close(Type h) { closed.push_back(h); }
};
using UniqueCounted = UniqueHandle<CountedTraits>;

TEST(UniqueHandleTest, EachFailureValueIsNoHandleAndEveryHandleIsClosedOnce) {
  closed.clear();
  {
    UniqueCounted failed(-1), empty, held(7);
    EXPECT_FALSE(failed);
    EXPECT_FALSE(empty);
    EXPECT_TRUE(held);
    UniqueCounted moved(std::move(held));
    EXPECT_FALSE(held);
    EXPECT_EQ(moved.get(), 7);
  }
  EXPECT_EQ(closed, std::vector<int>{7});
}

// What the owner held is closed before the call writes the new one, which
// the owner then holds.
TEST(UniqueHandleTest, TheOutFormClosesWhatWasHeldAndTakesWhatTheCallWrites) {
  closed.clear();
  {
    UniqueCounted owner(3);
    *owner.out() = 4;
    EXPECT_EQ(closed, std::vector<int>{3});
    EXPECT_EQ(owner.get(), 4);
  }
  EXPECT_EQ(closed, (std::vector<int>{3, 4}));
}

TEST(UniqueHandleTest, KernelHandlesFailWithNullOrInvalidHandleValue) {
  EXPECT_FALSE(UniqueKernelHandle(nullptr));
  EXPECT_FALSE(UniqueKernelHandle(INVALID_HANDLE_VALUE));
  UniqueKernelHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  UniqueKernelHandle copy;
  ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), event.get(), ::GetCurrentProcess(),
                                copy.out(), 0, FALSE, DUPLICATE_SAME_ACCESS));
  EXPECT_TRUE(copy);
  EXPECT_TRUE(::SetEvent(copy.get()));
  EXPECT_EQ(::WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
}

}  // namespace
}  // namespace quillet
