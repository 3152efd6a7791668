// An update the application (or the product's default) agreed to install as
// Quillet ends: what the updater's Close hands the process's ending, and the
// step of the ending that starts the install helper for it.
#pragma once

#include <string>

#include "system/crypto.h"
#include "system/text_conversion.h"

namespace quillet {

// The install helper's file name, beside Quillet.exe.
inline constexpr wchar_t kInstallHelperName[] = L"QuilletUpdateHelper.exe";

struct AgreedUpdate {
  NativeString folder;     // the update's own folder, where the helper is copied
  NativeString installer;  // the verified installer in it
  Sha256Digest sha256{};
  std::string version;
  bool restart = false;  // ["restartNow"]: Quillet starts again afterwards
  NativeString log_folder;
  NativeString outcome;
  // Whose Authenticode signature the helper requires; empty: the digest alone.
  std::string publisher;
};

// Starts the install helper (copied into the update's folder) and logs it.
// Called once on the orderly end after the message loop, before the log's
// last line; never on the end of a Windows session (it also declines while
// Windows reports the session shutting down).
void LaunchAgreedUpdate(const AgreedUpdate& agreed);

}  // namespace quillet
