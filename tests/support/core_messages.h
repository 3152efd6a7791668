// Helpers of the end-to-end tests of the core plugin's channels: messages
// written as hex by named builders (independent of the product's codec), the
// replies expected of the plugin, and the user's heartbeat folder.
#pragma once

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/unique_handle.h"
#include "tests/support/core_channel_names.h"
#include "tests/support/quillet_process.h"

namespace core_messages {

using quillet_test::HostWindow;
using quillet_test::WaitUntil;

inline constexpr char kEngine[] = "quillet.engine";
inline constexpr char kDefaultApp[] = "__FIRAPP_DEFAULT";

inline constexpr char kRequiredMissing[] =
    "App ID, API key, and Project ID must be specified in App options.";

// ---- Standard codec values as lower-case hex -------------------------------

inline std::string Bytes(std::string_view bytes) {
  return quillet_test::Hex(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// A size in its shortest form: one byte, fe + uint16 or ff + uint32.
inline std::string Size(size_t n) {
  auto little_endian = [](uint32_t value, int count) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return quillet_test::Hex(bytes);
  };
  if (n < 254) return quillet_test::Hex({static_cast<uint8_t>(n)});
  if (n <= 0xffff) return "fe" + little_endian(static_cast<uint32_t>(n), 2);
  return "ff" + little_endian(static_cast<uint32_t>(n), 4);
}

inline std::string Null() { return "00"; }
inline std::string Bool(bool value) { return value ? "01" : "02"; }
inline std::string Int32(int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  return "03" +
         quillet_test::Hex({static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                            static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)});
}
inline std::string Text(std::string_view text) { return "07" + Size(text.size()) + Bytes(text); }
inline std::string List(const std::vector<std::string>& elements) {
  std::string hex = "0c" + Size(elements.size());
  for (const std::string& element : elements) hex += element;
  return hex;
}
inline std::string EmptyMap() { return "0d00"; }

// ---- The core plugin's records --------------------------------------------

// The options of an app as the component keeps them (the fields the channels
// carry). An empty text is "not set".
struct Options {
  std::string api_key, app_id, messaging_sender_id, project_id;
  std::string database_url, tracking_id, storage_bucket;
};

// Options with the four texts every request carries and nothing else set.
inline Options Required(std::string api_key, std::string app_id, std::string messaging_sender_id,
                        std::string project_id) {
  Options options;
  options.api_key = std::move(api_key);
  options.app_id = std::move(app_id);
  options.messaging_sender_id = std::move(messaging_sender_id);
  options.project_id = std::move(project_id);
  return options;
}

// The options record 128 of an initializeApp request. database_url,
// tracking_id and storage_bucket go in only when set; `filler` also puts a
// text at the positions the plugin drops (4, 7, 9 to 13).
inline std::string OptionsRecord(const Options& o, bool filler = false) {
  auto optional = [](const std::string& text) { return text.empty() ? Null() : Text(text); };
  const std::string dropped = filler ? Text("dropped") : Null();
  std::vector<std::string> fields = {Text(o.api_key),
                                     Text(o.app_id),
                                     Text(o.messaging_sender_id),
                                     Text(o.project_id),
                                     dropped,
                                     optional(o.database_url),
                                     optional(o.storage_bucket),
                                     dropped,
                                     optional(o.tracking_id)};
  while (fields.size() < 14) fields.push_back(dropped);
  return "80" + List(fields);
}

// The description of an app, record 129: name, the options as a plain list
// (positions 5 and 6 only when set, never 8), null flag, empty map.
inline std::string Description(const std::string& name, const Options& o) {
  auto optional = [](const std::string& text) { return text.empty() ? Null() : Text(text); };
  std::vector<std::string> options = {
      Text(o.api_key), Text(o.app_id),           Text(o.messaging_sender_id), Text(o.project_id),
      Null(),          optional(o.database_url), optional(o.storage_bucket)};
  while (options.size() < 14) options.push_back(Null());
  return "81" + List({Text(name), List(options), Null(), EmptyMap()});
}

inline std::string InitializeAppRequest(std::string_view name, const Options& o,
                                        bool filler = false) {
  return List({Text(name), OptionsRecord(o, filler)});
}

// The error form of every channel: [text, "Error", null].
inline std::string ErrorReply(std::string_view text) {
  return List({Text(text), Text("Error"), Null()});
}
inline std::string NullReply() { return List({Null()}); }

// ---- Files and output -------------------------------------------------------

inline std::filesystem::path LocalAppData() {
  PWSTR raw = nullptr;
  const HRESULT status = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw);
  const quillet::UniqueCoTaskMem holder(raw);
  return SUCCEEDED(status) ? std::filesystem::path(raw) : std::filesystem::path();
}

inline std::filesystem::path HeartbeatFolder() { return LocalAppData() / "firebase-heartbeat"; }

// The path of a heartbeat file as the product writes it in its messages:
// the known folder, then forward slashes.
inline std::string HeartbeatPathText(const std::string& identifier) {
  return LocalAppData().u8string() + "/firebase-heartbeat/heartbeats-" + identifier;
}

// Removes the heartbeat files (and leftovers beside them) whose names begin
// with "heartbeats-" + `prefix`.
inline void RemoveHeartbeatFiles(const std::string& prefix) {
  std::error_code error;
  std::vector<std::filesystem::path> doomed;
  for (const auto& entry : std::filesystem::directory_iterator(HeartbeatFolder(), error)) {
    if (entry.path().filename().u8string().rfind("heartbeats-" + prefix, 0) == 0) {
      doomed.push_back(entry.path());
    }
  }
  for (const auto& path : doomed) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove(path, error);
  }
}

}  // namespace core_messages
