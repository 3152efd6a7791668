// The install helper's steps, apart from its entry so that a link for the
// tests can put a stand-in msiexec in place of the system's.
#pragma once

#include <windows.h>

#include <string>

namespace quillet {

// The msiexec this link runs: the system's own, by full path, unless the
// tests' link names another.
std::wstring MsiexecPath();

// The whole run of the helper over its command line; its exit code.
int RunInstallHelper(int argc, wchar_t** argv);

}  // namespace quillet
