/*
 * Collects launch messages on the thread that delivers them, while other threads encode the
 * collection or wait for it to grow. The constructor registers the listener and may then ask the
 * host; each valid message is stored under the mutex, wakes the waiters and is passed to the
 * callback. The destructor clears the listener while the members still exist.
 */
#include "stand_ins/application/launches.h"

#include <chrono>
#include <cstring>
#include <optional>

#include "client/standard_message_codec.h"

namespace quillet_app {
namespace {

using flutter::EncodableList;
using flutter::EncodableValue;

constexpr char kInstanceChannel[] = "quillet.instance";

// The arguments of a ["launched", [text, ...], folder] message, and the
// folder; nothing for any other.
std::optional<LaunchLog::Arguments> LaunchedArguments(const uint8_t* data, size_t size,
                                                      std::string* folder) {
  if (data == nullptr || size == 0) return std::nullopt;
  const auto message = flutter::StandardMessageCodec::GetInstance().DecodeMessage(data, size);
  const auto* list = message ? std::get_if<EncodableList>(message.get()) : nullptr;
  if (list == nullptr || list->size() != 3) return std::nullopt;
  const auto* method = std::get_if<std::string>(&(*list)[0]);
  const auto* values = std::get_if<EncodableList>(&(*list)[1]);
  const auto* working_directory = std::get_if<std::string>(&(*list)[2]);
  if (method == nullptr || *method != "launched" || values == nullptr ||
      working_directory == nullptr) {
    return std::nullopt;
  }
  *folder = *working_directory;
  LaunchLog::Arguments arguments;
  for (const EncodableValue& value : *values) {
    const auto* text = std::get_if<std::string>(&value);
    // One argument that is not a text rejects the whole message; skipping it would shift the
    // positions of those after it.
    if (text == nullptr) return std::nullopt;
    arguments.push_back(*text);
  }
  return arguments;
}

}  // namespace

LaunchLog::LaunchLog(const QuilletAppHost& host, std::function<void(const Arguments&)> on_launch,
                     bool listen_now)
    : host_(host), on_launch_(std::move(on_launch)) {
  // Registered before the host is asked, so that launches it has kept find a listener. The raw
  // `this` handed over here ties the log to its address, which is why it cannot be copied.
  host_.set_listener(&host_, OnMessage, this);
  if (listen_now) Listen();
}

Reply LaunchLog::Listen() const {
  constexpr unsigned kReplyTimeoutMs = 5000;
  const std::vector<uint8_t> listen =
      *flutter::StandardMessageCodec::GetInstance().EncodeMessage(EncodableValue(
          EncodableList{EncodableValue("listen"), EncodableValue("withWorkingDirectory")}));
  return Request(host_, kInstanceChannel, listen, kReplyTimeoutMs);
}

LaunchLog::~LaunchLog() { host_.set_listener(&host_, nullptr, nullptr); }

void LaunchLog::OnMessage(const char* channel, const uint8_t* data, size_t size, void* self) {
  if (std::strcmp(channel, kInstanceChannel) != 0) return;
  std::string folder;
  std::optional<Arguments> arguments = LaunchedArguments(data, size, &folder);
  if (!arguments) return;
  auto* log = static_cast<LaunchLog*>(self);
  {
    // Both lists grow under one lock, so the same index in each means the same launch. The lock
    // ends before the callback runs, which may therefore call Encoded or another method that takes
    // this mutex.
    std::lock_guard<std::mutex> lock(log->mutex_);
    log->launches_.push_back(*arguments);
    log->folders_.push_back(folder);
  }
  log->arrived_.notify_all();
  if (log->on_launch_) log->on_launch_(*arguments);
}

// Copies under the lock and encodes after it, so a new launch is not held up by the encoding.
// Launches {"a"} and {} give [["a"], []]; without launches the result is an encoded empty list,
// not zero bytes.
std::vector<uint8_t> LaunchLog::Encoded() const {
  EncodableList lists;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Arguments& arguments : launches_) {
      lists.emplace_back(EncodableList(arguments.begin(), arguments.end()));
    }
  }
  return *flutter::StandardMessageCodec::GetInstance().EncodeMessage(EncodableValue(lists));
}

std::vector<uint8_t> LaunchLog::EncodedFolders() const {
  EncodableList folders;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    folders.assign(folders_.begin(), folders_.end());
  }
  return *flutter::StandardMessageCodec::GetInstance().EncodeMessage(EncodableValue(folders));
}

// A count of 0 returns at once. The caller is not told which condition ended the wait, so fewer
// than `count` launches may be there. The mutex is free only during wait_for, which is when
// OnMessage can add one.
void LaunchLog::WaitFor(size_t count, unsigned limit_ms) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  std::unique_lock<std::mutex> lock(mutex_);
  // In slices, so that an engine stopping meanwhile ends the wait.
  while (launches_.size() < count && std::chrono::steady_clock::now() < deadline &&
         !Stopping(host_)) {
    arrived_.wait_for(lock, std::chrono::milliseconds(50));
  }
}

}  // namespace quillet_app
