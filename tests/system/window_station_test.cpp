// Whether the process's window station is one a user sees, through a
// replaceable seam, and through the real calls for this test's own.
#include "system/window_station.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

// What the fake calls answer.
struct FakeStation {
  bool exists = true;
  bool readable = true;
  DWORD flags = 0;
  DWORD asked_index = 0;
};
FakeStation fake;

WindowStationApi FakeApi() {
  WindowStationApi api;
  api.process_window_station = []() -> HWINSTA {
    return fake.exists ? reinterpret_cast<HWINSTA>(0x40) : nullptr;
  };
  api.user_object_information = [](HANDLE, int index, void* information, DWORD length,
                                   DWORD* needed) -> BOOL {
    fake.asked_index = static_cast<DWORD>(index);
    *needed = sizeof(USEROBJECTFLAGS);
    if (!fake.readable || length < sizeof(USEROBJECTFLAGS)) return FALSE;
    static_cast<USEROBJECTFLAGS*>(information)->dwFlags = fake.flags;
    return TRUE;
  };
  return api;
}

TEST(WindowStationTest, OnlyAStationMarkedVisibleCountsAsSeen) {
  struct Case {
    const char* what;
    FakeStation station;
    bool visible;
  };
  const Case cases[] = {
      {"the user's own (WinSta0)", {true, true, WSF_VISIBLE}, true},
      {"visible among other flags", {true, true, WSF_VISIBLE | 0x10}, true},
      {"a scheduled task's or a service's", {true, true, 0}, false},
      {"flags that cannot be read", {true, false, WSF_VISIBLE}, false},
      {"no station at all", {false, true, WSF_VISIBLE}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake = c.station;
    EXPECT_EQ(WindowStationIsVisible(FakeApi()), c.visible);
    if (c.station.exists) {
      EXPECT_EQ(fake.asked_index, static_cast<DWORD>(UOI_FLAGS));
    }
  }
}

// The tests run on a (virtual) display the user could see.
TEST(WindowStationTest, TheTestsOwnStationIsVisible) { EXPECT_TRUE(WindowStationIsVisible()); }

}  // namespace
}  // namespace quillet
