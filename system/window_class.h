// A window class of one module, registered on first need and unregistered
// on request, so that the next need registers it again: the one way the host
// window and the engine's windows register their classes.
#pragma once

#include <windows.h>

namespace quillet {

class WindowClass {
 public:
  // How a class is registered: RegisterClassW, or a test's stand-in.
  using RegisterFunction = ATOM(WINAPI*)(const WNDCLASSW*);

  // Nothing is registered yet; `description` names the class, its procedure
  // and module, and whatever else it sets.
  explicit WindowClass(const WNDCLASSW& description,
                       RegisterFunction register_class = ::RegisterClassW)
      : description_(description), register_class_(register_class) {}

  // The class name, the class registered first when it is not; null when the
  // registration fails, so that no window is created from a class of the
  // same name that someone else registered. A failed registration is tried
  // again on the next need.
  const wchar_t* Register();

  // Only a class this object registered; one that a window still uses stays
  // registered, and counted so.
  void Unregister();

  bool registered() const { return registered_; }

 private:
  WNDCLASSW description_;
  RegisterFunction register_class_;
  bool registered_ = false;
};

}  // namespace quillet
