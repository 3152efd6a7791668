// The class of the host's top-level window: the window registers it, and a
// later launch finds the running instance by it.
#pragma once

namespace quillet {

inline constexpr wchar_t kHostWindowClassName[] = L"FLUTTER_RUNNER_WIN32_WINDOW";

}  // namespace quillet
