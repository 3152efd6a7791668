// Window rectangles for the runner's tests: comparison, text for failure
// messages, and a child's place in its parent.
#pragma once

#include <windows.h>

#include <sstream>
#include <string>

namespace quillet_test {

inline std::string Text(const RECT& r) {
  std::ostringstream text;
  text << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
  return text.str();
}

inline bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The child's rectangle in its parent's client coordinates.
inline RECT RectInParent(HWND child) {
  RECT rect{};
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

}  // namespace quillet_test
