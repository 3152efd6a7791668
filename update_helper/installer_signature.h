// Asks Windows for an installer's Authenticode signature (WinVerifyTrust)
// through the handle the helper holds.
#pragma once

#include <windows.h>

#include <string>

#include "update_helper/installer_trust.h"

namespace quillet {

// `file` is the installer open for reading, denying writes and deletes;
// `path` is its name, which Windows reads the file type from.
InstallerSignature ReadInstallerSignature(HANDLE file, const std::wstring& path);

}  // namespace quillet
