#include "runner/update/updater.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "client/encodable_value.h"
#include "client/standard_message_codec.h"
#include "runner_version.h"
#include "system/executable_folder.h"
#include "system/file_access.h"
#include "system/http_client.h"
#include "system/local_app_data.h"
#include "system/log_file.h"
#include "system/update_environment.h"
#include "system/update_files.h"
#include "update/body_check.h"
#include "update/fetch.h"
#include "update/helper_arguments.h"
#include "update/update_core.h"
#include "update/update_status.h"

namespace quillet {

namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using update::Command;
using update::EventKind;
using update::UpdateState;
using update::UpdateStatus;

constexpr char kSource[] = "update";
// How long the end of the process waits for a transfer to stop.
constexpr auto kStopWait = std::chrono::seconds(3);

void Log(const update::LogLine& line) {
  HostLog(line.warning ? LogLevel::kWarning : LogLevel::kInfo, kSource, line.text);
}

struct Paths {
  NativeString base;     // %LOCALAPPDATA%\Quillet
  NativeString updates;  // ...\updates
  NativeString record;   // ...\update-state.txt
  NativeString outcome;  // ...\updates\outcome.txt
  NativeString logs;     // ...\logs
};

Paths UpdatePaths() {
  Paths paths;
  const BaseFolder folder = LocalAppDataFolder();
  if (!folder.found || folder.path.empty()) return paths;
  paths.base = folder.path + L"\\Quillet";
  paths.updates = paths.base + L"\\updates";
  paths.record = paths.base + L"\\update-state.txt";
  paths.outcome = paths.updates + L"\\outcome.txt";
  paths.logs = paths.base + L"\\logs";
  return paths;
}

std::string ReadSmallFile(const NativeString& path) {
  std::vector<uint8_t> bytes;
  if (path.empty() ||
      file_access::ReadWholeFile(path, 4096, &bytes) != file_access::ReadOutcome::kRead) {
    return {};
  }
  return std::string(bytes.begin(), bytes.end());
}

// Written whole or not at all: a new file put in the old one's place.
bool WriteSmallFile(const NativeString& path, const std::string& text) {
  const NativeString temporary =
      path + L"." + Utf8ToNative(std::to_string(file_access::CurrentProcessId())) + L".tmp";
  file_access::RemoveFile(temporary);
  if (file_access::WriteNewFile(temporary, std::vector<uint8_t>(text.begin(), text.end())) !=
      file_access::WriteOutcome::kWritten) {
    return false;
  }
  if (file_access::MoveIntoPlace(temporary, path) != file_access::MoveOutcome::kMoved) {
    file_access::RemoveFile(temporary);
    return false;
  }
  return true;
}

std::string HexOf(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// The installer's name in an update's folder.
NativeString InstallerIn(const NativeString& folder, const std::string& version) {
  return folder + L"\\Quillet-" + Utf8ToNative(version) + L".msi";
}

update::CoreSettings CoreSettingsOf(const UpdaterSettings& settings) {
  update::CoreSettings core;
  core.keys = settings.keys;
  core.product = settings.product;
  core.channel = settings.channel;
  core.feed_url = settings.feed_url;
  core.running = {QUILLET_VERSION_NUMBER};
  core.timing = settings.timing;
  core.download_grace_ms = settings.download_grace_ms;
  core.download_floor_rate = settings.download_floor_rate;
  core.plain_http = PlainHttpOf(settings);
  return core;
}

}  // namespace

// The updater's thread and what it shares with the window's: the thread
// owns the core, the client and the folders; the window's thread reads the
// board and, once the thread is done, the ready update.
struct Updater::Work {
  explicit Work(const UpdaterSettings& settings)
      : settings(settings),
        client("Quillet/" + std::string(QUILLET_VERSION_TEXT), settings.step_timeout_ms),
        core(CoreSettingsOf(settings), settings.feed_deadline_ms) {}

  const UpdaterSettings& settings;
  HttpClient client;
  update::UpdateCore core;
  update::StatusBoard board;
  Paths paths;
  bool portable_known = false;
  bool portable = false;

  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  bool check_asked = false;
  bool finished = false;  // the thread's last step
  bool restart_asked = false;
  // The ready update, as the window's thread may hand it over.
  std::optional<AgreedUpdate> ready;

  // The thread's own: the ready update's folder, and the one a download
  // writes until the core takes it or not.
  NativeString ready_folder;
  NativeString new_folder;
  // The updates folder is a link that stayed: no download goes through it.
  bool updates_is_link = false;

  bool Stopping() {
    std::lock_guard<std::mutex> lock(mutex);
    return stopping;
  }

  update::Event EventOf(EventKind kind) {
    update::Event event;
    event.kind = kind;
    event.now = static_cast<int64_t>(std::time(nullptr));
    event.random = SystemRandom();
    return event;
  }

  // Waits `seconds` or until a check is asked or the updater stops.
  update::Event Wait(int64_t seconds) {
    bool asked = false;
    {
      std::unique_lock<std::mutex> lock(mutex);
      wake.wait_for(lock, std::chrono::seconds(seconds),
                    [this] { return stopping || check_asked; });
      if (stopping) return EventOf(EventKind::kStop);
      asked = std::exchange(check_asked, false);
    }
    update::Event event = EventOf(asked ? EventKind::kCheckAsked : EventKind::kTimerDue);
    const UpdatePolicy policy = ReadUpdatePolicy();
    event.surroundings.policy_disabled = policy.disabled;
    event.surroundings.policy_feed_url = policy.feed_url;
    if (!policy.disabled && !portable_known) {
      // Asked once, at the first check, so Windows Installer's work never
      // meets the start.
      portable = !settings.installed(settings.upgrade_code, ExecutableFolder());
      portable_known = true;
    }
    event.surroundings.portable = portable;
    event.surroundings.record = ReadSmallFile(paths.record);
    return event;
  }

  update::HttpGet Get() {
    return
        [this](const HttpTarget& target, const BodyReceiver& receive, BodyPieces pieces,
               uint32_t deadline_ms) { return client.Get(target, receive, pieces, deadline_ms); };
  }

  update::Event FetchFeed(const update::Step& step) {
    std::string bytes;
    bool too_large = false;
    const update::FetchResult fetched = update::Fetch(
        Get(), step.url, PlainHttpOf(settings),
        [&](const uint8_t* piece, size_t size) {
          if (bytes.size() + size > update::kMaxFeedSize) {
            too_large = true;
            return false;
          }
          bytes.append(reinterpret_cast<const char*>(piece), size);
          return true;
        },
        BodyPieces::kAsTheyArrive, step.deadline_ms);
    if (Stopping()) return EventOf(EventKind::kStop);
    update::Event event = EventOf(too_large ? EventKind::kFeedTooLarge : EventKind::kFeedAnswered);
    event.fetched = fetched;
    event.body = std::move(bytes);
    return event;
  }

  update::Event Download(const update::Step& step) {
    update::Event event = EventOf(EventKind::kDownloadEnded);
    const std::string& version = step.download.version;
    const NativeString folder =
        paths.updates + L"\\" + Utf8ToNative(version + "-" + HexOf(SystemRandom()));
    const NativeString installer = InstallerIn(folder, version);
    if (updates_is_link || !file_access::CreateFolders(folder)) {
      event.written = false;
      return event;
    }
    new_folder = folder;
    NewFile file;
    event.written = file.Create(installer);
    update::BodyCheck check(step.download.size, step.download.sha256);
    if (event.written) {
      event.fetched = update::Fetch(
          Get(), step.url, PlainHttpOf(settings),
          [&](const uint8_t* piece, size_t size) {
            event.refusal = check.Take(piece, size);
            if (event.refusal != update::Refusal::kNone) return false;
            event.written = file.Write(piece, size);
            return event.written && !Stopping();
          },
          BodyPieces::kLarge, step.deadline_ms);
      if (event.fetched.end == update::FetchEnd::kAnswered && event.fetched.status == 200 &&
          event.refusal == update::Refusal::kNone && event.written) {
        event.refusal = check.Finish();
        if (event.refusal == update::Refusal::kNone) event.written = file.Keep();
      }
    }
    if (Stopping()) return EventOf(EventKind::kStop);
    return event;
  }

  // Does what `step` says before its command: the log, the record, the
  // folders, the status; false when the record could not be kept.
  bool Apply(const update::Step& step) {
    if (step.log) Log(*step.log);
    if (step.take_download) {
      if (!ready_folder.empty()) RemoveFolderTree(ready_folder);
      ready_folder = std::exchange(new_folder, NativeString());
    } else if (!new_folder.empty()) {
      RemoveFolderTree(std::exchange(new_folder, NativeString()));
    }
    if (!core.ready() && !ready_folder.empty()) {
      RemoveFolderTree(std::exchange(ready_folder, NativeString()));
    }
    if (step.clean_folders) CleanOldFolders();
    board.Publish(core.status());
    {
      std::lock_guard<std::mutex> lock(mutex);
      ready.reset();
      if (const auto& release = core.ready()) {
        ready = AgreedUpdate{ready_folder,    InstallerIn(ready_folder, release->version),
                             release->sha256, release->version,
                             false,           paths.logs,
                             paths.outcome,   settings.publisher};
      }
    }
    return !step.keep_record || WriteSmallFile(paths.record, *step.keep_record);
  }

  void Run(update::Step step) {
    for (;;) {
      if (!Apply(step)) {
        step = core.Handle(EventOf(EventKind::kRecordNotKept));
        continue;
      }
      update::Event event;
      switch (step.command) {
        case Command::kWait:
          event = Wait(step.wait_s);
          break;
        case Command::kFetchFeed:
          event = FetchFeed(step);
          break;
        case Command::kAskMetered:
          event = EventOf(EventKind::kMetered);
          event.metered = settings.metered();
          break;
        case Command::kDownload:
          event = Download(step);
          break;
        case Command::kEnd: {
          if (!new_folder.empty()) RemoveFolderTree(std::exchange(new_folder, NativeString()));
          std::lock_guard<std::mutex> lock(mutex);
          finished = true;
          wake.notify_all();
          return;
        }
      }
      step = core.Handle(event);
    }
  }

  // Every update folder but the ready one; never through a link, and a link
  // in the updates folder's place goes itself.
  void CleanOldFolders() {
    const bool was_link = updates_is_link;
    updates_is_link = !ClearUpdateFolders(paths.updates, ready_folder);
    if (updates_is_link && !was_link) {
      Log(update::LogLine{true,
                          "The updates folder is a link that cannot be removed: nothing "
                          "is downloaded into it."});
    }
  }
};

Updater::Updater(const UpdaterSettings& settings) : work_(std::make_shared<Work>(settings)) {}

Updater::~Updater() { Close(false); }

void Updater::Attach(flutter::BinaryMessenger* messenger, HWND window) {
  messenger_ = messenger;
  window_ = window;
  if (messenger_ != nullptr) {
    InstallChannels(messenger_, &flutter::StandardMessageCodec::GetInstance(), *this, Channels(),
                    nullptr);
  }
  Work& work = *work_;
  work.board.SetInstallOnExit(work.settings.install_on_exit_by_default);
  // What the last install left is read here, one small file, so that the
  // application's first ["status"] already reports it.
  work.paths = UpdatePaths();
  if (!work.paths.base.empty()) {
    const std::string report = ReadSmallFile(work.paths.outcome);
    if (!report.empty()) {
      file_access::RemoveFile(work.paths.outcome);
      if (const auto line = work.core.TakeInstallReport(report)) Log(*line);
    }
  }
  const update::Step first =
      work.core.Start(!work.paths.base.empty(),
                      !work.paths.base.empty() && ReadUpdatePolicy().disabled, SystemRandom());
  // Off from the start (no folder, or a policy) is told from the start, and
  // no thread ever starts; old update folders still go.
  if (first.command == Command::kEnd) {
    work.Apply(first);
    thread_started_ = true;
    return;
  }
  work.board.Publish(work.core.status());
  // Everything else, the system's queries included, runs on the updater's
  // thread, so the window's start waits for none of it; and that thread
  // starts only when the first check is due (or is asked for): until then
  // a timer of the window's thread is all the updater holds.
  const int64_t most = USER_TIMER_MAXIMUM / 1000;
  if (first.wait_s <= 0 || window_ == nullptr ||
      ::SetTimer(window_, reinterpret_cast<UINT_PTR>(this),
                 static_cast<UINT>((first.wait_s < most ? first.wait_s : most) * 1000),
                 &Updater::OnFirstCheckDue) == 0) {
    StartThread();
  }
}

void CALLBACK Updater::OnFirstCheckDue(HWND, UINT, UINT_PTR id, DWORD) {
  reinterpret_cast<Updater*>(id)->StartThread();
}

void Updater::StartThread() {
  if (window_ != nullptr) ::KillTimer(window_, reinterpret_cast<UINT_PTR>(this));
  if (thread_started_) return;
  thread_started_ = true;
  // It checks as it starts: the first wait is over.
  update::Step first;
  first.command = Command::kWait;
  first.wait_s = 0;
  thread_ = std::thread([work = work_, first] { work->Run(first); });
}

void Updater::Detach() {
  // A first check not yet due never comes.
  if (window_ != nullptr) ::KillTimer(window_, reinterpret_cast<UINT_PTR>(this));
  thread_started_ = true;
  if (messenger_ != nullptr) {
    RemoveChannels(messenger_, Channels());
    messenger_ = nullptr;
  }
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(work_->mutex);
      work_->stopping = true;
      work_->wake.notify_all();
    }
    work_->client.Cancel();
  }
}

std::optional<AgreedUpdate> Updater::Close(bool wait_for_thread) {
  Detach();
  if (thread_.joinable()) {
    std::unique_lock<std::mutex> lock(work_->mutex);
    const bool ended = wait_for_thread &&
                       work_->wake.wait_for(lock, kStopWait, [this] { return work_->finished; });
    lock.unlock();
    // A thread that does not stop in time is left to the process's end; it
    // owns what it uses.
    if (ended) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }
  const UpdateStatus status = work_->board.Get();
  std::lock_guard<std::mutex> lock(work_->mutex);
  if (!work_->ready || !(status.install_on_exit || work_->restart_asked)) return std::nullopt;
  AgreedUpdate agreed = *std::exchange(work_->ready, std::nullopt);
  // An elevated installer would run elevated from a folder the user can
  // write: never.
  if (work_->settings.elevated()) {
    HostLog(LogLevel::kWarning, kSource,
            "The update to " + agreed.version +
                " is not installed: Quillet runs elevated, and an elevated Quillet starts no "
                "install helper.");
    return std::nullopt;
  }
  if (agreed.publisher.empty()) {
    HostLog(LogLevel::kInfo, kSource,
            "The update to " + agreed.version +
                " is checked against the feed's digest alone: this build names no publisher to "
                "check its installer's signature against (update_publisher).");
  }
  agreed.restart = work_->restart_asked;
  work_->board.SetState(UpdateState::kInstalling);
  return agreed;
}

void Updater::RequestCheck() {
  if (!thread_started_) {
    StartThread();  // it checks as it starts
    return;
  }
  std::lock_guard<std::mutex> lock(work_->mutex);
  work_->check_asked = true;
  work_->wake.notify_all();
}

bool Updater::RequestRestart() {
  {
    std::lock_guard<std::mutex> lock(work_->mutex);
    if (!work_->ready || window_ == nullptr) return false;
    work_->restart_asked = true;
  }
  // The window closes as if the user closed it: the application and the
  // engine end in order, then the install runs and Quillet starts again.
  ::PostMessageW(window_, WM_CLOSE, 0, 0);
  return true;
}

// ["status"] -> [{"state", "version", "notes", "reason", "lastInstall",
// "installOnExit"}]; ["check"], ["installOnExit"], ["installOnExit", bool]
// and ["restartNow"] -> [bool]: whether it was taken. Anything else gets no
// answer.
void Updater::ServeUpdate(Updater* updater, const EncodableValue& request, const OnceReply& reply) {
  const auto* list = std::get_if<EncodableList>(&request);
  if (list == nullptr || list->empty() || list->size() > 2) return reply.NoAnswer();
  const auto* command = std::get_if<std::string>(&(*list)[0]);
  if (command == nullptr) return reply.NoAnswer();
  const auto answer = [&reply](EncodableValue value) {
    reply(EncodableValue(EncodableList{std::move(value)}));
  };
  const auto text_or_null = [](const std::string& text) {
    return text.empty() ? EncodableValue() : EncodableValue(text);
  };
  if (*command == "installOnExit") {
    // Without a value: on, as before the value existed.
    const bool* on = list->size() == 2 ? std::get_if<bool>(&(*list)[1]) : nullptr;
    if (list->size() == 2 && on == nullptr) return reply.NoAnswer();
    updater->work_->board.SetInstallOnExit(on == nullptr || *on);
    return answer(EncodableValue(true));
  }
  if (list->size() != 1) return reply.NoAnswer();
  if (*command == "status") {
    const UpdateStatus status = updater->work_->board.Get();
    return answer(EncodableValue(EncodableMap{
        {EncodableValue("state"), EncodableValue(update::StateName(status.state))},
        {EncodableValue("version"), text_or_null(status.version)},
        {EncodableValue("notes"), text_or_null(status.notes_url)},
        {EncodableValue("reason"), text_or_null(status.reason)},
        {EncodableValue("lastInstall"), text_or_null(status.last_install)},
        {EncodableValue("installOnExit"), EncodableValue(status.install_on_exit)},
    }));
  }
  if (*command == "check") {
    // A thread not yet started starts to check; one that never will (updates
    // off) takes no check.
    const bool allowed = update::CheckAllowed(updater->work_->board.Get().state) &&
                         (!updater->thread_started_ || updater->thread_.joinable());
    if (allowed) updater->RequestCheck();
    return answer(EncodableValue(allowed));
  }
  if (*command == "restartNow") return answer(EncodableValue(updater->RequestRestart()));
  reply.NoAnswer();
}

const Channel<Updater> Updater::kChannels[] = {
    {"quillet.update", ServeUpdate},
};

ChannelTable<Updater> Updater::Channels() { return kChannels; }

void LaunchAgreedUpdate(const AgreedUpdate& agreed) {
  const auto log = [](LogLevel level, const std::string& line) { HostLog(level, kSource, line); };
  // Never while Windows ends the session: the install would race the
  // log-off or shut-down.
  if (::GetSystemMetrics(SM_SHUTTINGDOWN) != 0) {
    log(LogLevel::kInfo, "The update to " + agreed.version +
                             " waits: Windows ends the session; it installs at a later end.");
    return;
  }
  // The helper runs from the update's folder, so the installer may replace
  // the one beside Quillet.exe.
  const NativeString helper = agreed.folder + L"\\" + kInstallHelperName;
  update::HelperArguments arguments;
  arguments.pid = ThisProcessId();
  arguments.creation_time = ThisProcessCreationTime();
  arguments.installer = NativeToUtf8(agreed.installer);
  arguments.sha256 = agreed.sha256;
  arguments.version = agreed.version;
  arguments.log =
      NativeToUtf8(agreed.log_folder + L"\\install-" + Utf8ToNative(agreed.version) + L".log");
  arguments.outcome = NativeToUtf8(agreed.outcome);
  if (agreed.restart) arguments.restart = NativeToUtf8(ExecutableFolder() + L"Quillet.exe");
  arguments.publisher = agreed.publisher;
  if (!CopyOneFile(ExecutableFolder() + kInstallHelperName, helper) ||
      !StartDetached(helper, Utf8ToNative(update::EncodeHelperArguments(arguments)))) {
    log(LogLevel::kError, "The update to " + agreed.version +
                              " could not start its install helper; the installed version is "
                              "kept.");
    return;
  }
  log(LogLevel::kInfo, "The update to " + agreed.version + " installs now" +
                           (agreed.restart ? "; Quillet starts again afterwards." : "."));
}

}  // namespace quillet
