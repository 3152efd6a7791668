// What the product settings (packaging/product.conf) fix for the updater:
// the two keys a feed must be signed with, the channel and its feed, the
// publisher who signs the installers, the install default and the schedule.
// The build compiles them in; no runtime switch adds a key.
#pragma once

#include <string>

#include "system/text_conversion.h"
#include "update/address.h"
#include "update/feed.h"
#include "update/schedule.h"

namespace quillet {

struct UpdaterSettings {
  update::TrustedKeys keys{};
  std::string product;
  std::string channel;
  std::string feed_url;
  // Whose Authenticode signature an installer must carry, handed to the
  // install helper (UTF-8); empty: the feed's digest alone decides.
  std::string publisher;
  // Without a word from the application: install a ready update when Quillet
  // ends (true), or only when asked.
  bool install_on_exit_by_default = true;
  update::UpdateTiming timing;
  // Bounds each step of a request (resolve, connect, send, each wait for
  // bytes), and the whole fetch of a feed.
  uint32_t step_timeout_ms = 30000;
  uint32_t feed_deadline_ms = 60000;
  // A download may take this long plus its signed size at the floor rate
  // (bytes a second); then it is given up as too slow.
  uint32_t download_grace_ms = 60000;
  uint64_t download_floor_rate = 16 * 1024;
  // Plain HTTP to 127.0.0.1 fetched too: only in the tests' link, whose
  // servers listen there; the product fetches over HTTPS alone.
  bool allow_loopback_http = false;
  // The upgrade code of the installer (braced), by which an installed copy
  // is told from an unpacked one.
  const wchar_t* upgrade_code = L"";
  // Where the system is asked; the product's are ConnectionIsMetered and
  // InstalledByPackage.
  bool (*metered)() = nullptr;
  bool (*installed)(const wchar_t* upgrade_code, const NativeString& folder) = nullptr;
  // The product's is ProcessIsElevated.
  bool (*elevated)() = nullptr;
};

// How the address checks of update/address.h treat plain HTTP under
// `settings`.
inline update::PlainHttp PlainHttpOf(const UpdaterSettings& settings) {
  return settings.allow_loopback_http ? update::PlainHttp::kLoopbackAllowed
                                      : update::PlainHttp::kRefused;
}

// The settings this executable was built with.
const UpdaterSettings& BuiltUpdaterSettings();

}  // namespace quillet
