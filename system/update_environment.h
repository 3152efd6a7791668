// What the updater asks of Windows about where it runs: an administrator's
// policy, whether the connection is metered, whether this copy was
// installed by the MSI (or unpacked from the zip), a random value and
// whether this process runs elevated.
#pragma once

#include <cstdint>
#include <string>

#include "system/text_conversion.h"

namespace quillet {

// Policy values under Software\Policies\Quillet, HKLM before HKCU (an
// administrator's machine-wide choice wins over the user's hive):
// DisableUpdates (DWORD, 1 turns updates off) and UpdateFeedUrl (REG_SZ,
// an internal mirror of the feed).
struct UpdatePolicy {
  bool disabled = false;
  std::string feed_url;  // empty: the product's own
};
UpdatePolicy ReadUpdatePolicy();

// Whether Windows counts the internet connection as costed (a metered,
// roaming or over-limit plan): INetworkCostManager. An unknown cost counts
// as not metered.
bool ConnectionIsMetered();

// Whether `folder` (the executable's, ending in a separator) is where
// Windows Installer installed a product of `upgrade_code` for this user.
bool InstalledByPackage(const wchar_t* upgrade_code, const NativeString& folder);

// A random value from the system's generator.
uint64_t SystemRandom();

// Whether this process runs elevated (its token's TokenElevation): an
// elevated Quillet starts no install helper, which would install elevated
// from a folder the user can write. A token that cannot be read counts as
// elevated, so the doubt never starts the helper.
bool ProcessIsElevated();

}  // namespace quillet
