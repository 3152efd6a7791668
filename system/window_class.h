// A window class of one module, registered on first need and unregistered
// on request, so that the next need registers it again: the one way the host
// window and the engine's windows register their classes.
#pragma once

#include <windows.h>

namespace quillet {

class WindowClass {
 public:
  // Nothing is registered yet; `description` names the class, its procedure
  // and module, and whatever else it sets.
  explicit WindowClass(const WNDCLASSW& description) : description_(description) {}

  // The class name, the class registered first when it is not. A failed
  // registration is not examined: CreateWindowExW then fails.
  const wchar_t* Register() {
    if (!registered_) {
      ::RegisterClassW(&description_);
      registered_ = true;
    }
    return description_.lpszClassName;
  }

  void Unregister() {
    ::UnregisterClassW(description_.lpszClassName, description_.hInstance);
    registered_ = false;
  }

  bool registered() const { return registered_; }

 private:
  WNDCLASSW description_;
  bool registered_ = false;
};

}  // namespace quillet
