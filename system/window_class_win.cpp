/*
 * Calls the system only when the registered flag calls for it, so repeating Register or Unregister
 * after a success changes nothing.
 */
#include "system/window_class.h"

namespace quillet {

const wchar_t* WindowClass::Register() {
  if (!registered_) registered_ = register_class_(&description_) != 0;
  return registered_ ? description_.lpszClassName : nullptr;
}

void WindowClass::Unregister() {
  if (registered_) {
    registered_ = ::UnregisterClassW(description_.lpszClassName, description_.hInstance) == 0;
  }
}

}  // namespace quillet
