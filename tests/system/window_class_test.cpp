// A window class counts as registered only once the system took it, so a
// failed registration is tried again and never hands out the class name.
#include <windows.h>

#include <gtest/gtest.h>

#include "system/window_class.h"

namespace {

// What the stand-in registration answers next, and how often it ran.
ATOM next_answer = 0;
int registrations = 0;

ATOM WINAPI FakeRegister(const WNDCLASSW*) {
  ++registrations;
  return next_answer;
}

WNDCLASSW Description(const wchar_t* name) {
  WNDCLASSW description{};
  description.lpfnWndProc = ::DefWindowProcW;
  description.hInstance = ::GetModuleHandleW(nullptr);
  description.lpszClassName = name;
  return description;
}

TEST(WindowClassTest, AFailedRegistrationIsNotCountedAndIsTriedAgain) {
  registrations = 0;
  quillet::WindowClass window_class(Description(L"QuilletFakeRegistered"), FakeRegister);

  next_answer = 0;
  EXPECT_EQ(window_class.Register(), nullptr);
  EXPECT_FALSE(window_class.registered());

  next_answer = 0xC001;
  EXPECT_STREQ(window_class.Register(), L"QuilletFakeRegistered");
  EXPECT_TRUE(window_class.registered());

  // Registered once, asked again: no second registration.
  EXPECT_STREQ(window_class.Register(), L"QuilletFakeRegistered");
  EXPECT_EQ(registrations, 2);
}

TEST(WindowClassTest, AClassOfTheSameNameRegisteredElsewhereIsNotTaken) {
  const WNDCLASSW description = Description(L"QuilletWindowClassTest");
  ASSERT_NE(::RegisterClassW(&description), 0);

  quillet::WindowClass window_class(description);
  EXPECT_EQ(window_class.Register(), nullptr);
  EXPECT_FALSE(window_class.registered());
  // Not this object's class, so it is left to its owner.
  window_class.Unregister();
  WNDCLASSW found{};
  EXPECT_TRUE(::GetClassInfoW(description.hInstance, description.lpszClassName, &found));

  ASSERT_TRUE(::UnregisterClassW(description.lpszClassName, description.hInstance));
  EXPECT_STREQ(window_class.Register(), L"QuilletWindowClassTest");
  EXPECT_TRUE(window_class.registered());

  // A window of the class keeps it registered, and counted so.
  const HWND window = ::CreateWindowExW(0, window_class.Register(), L"", 0, 0, 0, 0, 0,
                                        HWND_MESSAGE, nullptr, description.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  window_class.Unregister();
  EXPECT_TRUE(window_class.registered());
  ::DestroyWindow(window);
  window_class.Unregister();
  EXPECT_FALSE(window_class.registered());
}

}  // namespace
