#include "runner/update/updater.h"

#include <chrono>
#include <ctime>
#include <cstdio>
#include <optional>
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
#include "update/address.h"
#include "update/body_check.h"
#include "update/feed_checks.h"
#include "update/schedule.h"
#include "update/update_record.h"

namespace quillet {

namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using update::Refusal;
using update::UpdateState;
using update::UpdateStatus;

constexpr char kSource[] = "update";
constexpr int kMostRedirects = 5;
// How long the end of the process waits for a transfer to stop.
constexpr auto kStopWait = std::chrono::seconds(3);

void Log(LogLevel level, const std::string& line) { HostLog(level, kSource, line); }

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

// An update handed from the window's end to the process's end.
struct AgreedUpdate {
  NativeString folder;
  NativeString installer;
  Sha256Digest sha256{};
  std::string version;
  bool restart = false;
  NativeString log_folder;
  NativeString outcome;
};
std::mutex agreed_mutex;
std::optional<AgreedUpdate> agreed_update;

enum class FetchEnd { kDone, kRefused, kRetryLater, kFailed, kProxyAuth, kStopped };
struct Fetched {
  FetchEnd end = FetchEnd::kFailed;
  Refusal refusal = Refusal::kNone;
  std::optional<int64_t> retry_after;
  std::string why;  // for the log: never a path or query
};

}  // namespace

struct Updater::Work {
  explicit Work(const UpdaterSettings& settings)
      : settings(settings),
        client("Quillet/" + std::string(QUILLET_VERSION_TEXT), settings.step_timeout_ms) {}

  const UpdaterSettings& settings;
  update::StatusBoard board;
  HttpClient client;
  Paths paths;
  bool portable = false;

  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  bool check_asked = false;
  bool finished = false;  // the thread's last step
  int failures = 0;

  // The ready update, once verified.
  AgreedUpdate ready;
  bool restart_asked = false;

  uint64_t Random() { return SystemRandom(); }

  // Waits `seconds` or until a check is asked or the updater stops; true
  // when it should go on and check.
  bool WaitForCheck(int64_t seconds) {
    std::unique_lock<std::mutex> lock(mutex);
    wake.wait_for(lock, std::chrono::seconds(seconds), [this] { return stopping || check_asked; });
    check_asked = false;
    return !stopping;
  }

  bool Finished() {
    std::lock_guard<std::mutex> lock(mutex);
    return finished;
  }

  bool Stopping() {
    std::lock_guard<std::mutex> lock(mutex);
    return stopping;
  }

  // Old update folders go; false when updates are off (no folder for them,
  // or a policy), and nothing connects then.
  bool Prepare() {
    if (paths.base.empty()) {
      Log(LogLevel::kWarning, "Updates are off: there is no local application data folder.");
      board.SetState(UpdateState::kDisabled);
      return false;
    }
    CleanOldFolders();
    if (ReadUpdatePolicy().disabled) {
      Log(LogLevel::kInfo, "Updates are turned off by policy.");
      board.SetState(UpdateState::kDisabled);
      return false;
    }
    return true;
  }

  // Whether this copy was installed by the installer; asked once, at the
  // first check, so Windows Installer's work never meets the start.
  void LearnHowInstalled() {
    portable = !settings.installed(settings.upgrade_code, ExecutableFolder());
    if (portable && board.Get().state == UpdateState::kNone) {
      board.SetState(UpdateState::kPortable);
    }
  }

  // Started when the first check is due: checks at once, then as the
  // schedule says.
  void Run() {
    if (!Prepare()) {
      std::lock_guard<std::mutex> lock(mutex);
      finished = true;
      wake.notify_all();
      return;
    }
    int64_t delay = 0;
    if (!Stopping()) {
      LearnHowInstalled();
      delay = CheckOnce();
    }
    while (WaitForCheck(delay)) delay = CheckOnce();
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
    wake.notify_all();
  }

  void Fail(const std::string& reason) {
    UpdateStatus status = board.Get();
    status.state = UpdateState::kFailed;
    status.reason = reason;
    board.Set(status);
  }

  int64_t RetryAfterFailure(std::optional<int64_t> retry_after) {
    ++failures;
    return update::RetryDelay(settings.timing, failures, retry_after, Random());
  }

  int64_t Period() {
    failures = 0;
    return update::NextCheckDelay(settings.timing, Random());
  }

  // GETs `url` with its redirects checked, the body to `receive`.
  Fetched Fetch(const std::string& url, const BodyReceiver& receive,
                BodyPieces pieces = BodyPieces::kAsTheyArrive) {
    Fetched fetched;
    update::Address address;
    if (!update::ParseAllowedAddress(url, &address)) {
      fetched.end = FetchEnd::kRefused;
      fetched.refusal = Refusal::kInsecureAddress;
      return fetched;
    }
    for (int redirects = 0; redirects <= kMostRedirects; ++redirects) {
      const HttpAnswer answer = client.Get(
          {address.https, address.host, address.port, address.path_and_query}, receive, pieces);
      if (Stopping()) {
        fetched.end = FetchEnd::kStopped;
        return fetched;
      }
      const std::string host = update::AddressForLog(address);
      if (!answer.answered) {
        fetched.end = FetchEnd::kRetryLater;
        fetched.why =
            "no answer from " + host + " (error " + std::to_string(answer.system_error) + ")";
        return fetched;
      }
      switch (update::ClassifyStatus(answer.status)) {
        case update::AnswerKind::kBody:
          fetched.end = answer.body_cut ? FetchEnd::kRetryLater : FetchEnd::kDone;
          fetched.why = host + " broke off the transfer";
          return fetched;
        case update::AnswerKind::kRedirect: {
          update::Address next;
          if (!update::ResolveRedirect(address, answer.location, &next) ||
              !update::AddressAllowed(next) || (address.https && !next.https)) {
            fetched.end = FetchEnd::kRefused;
            fetched.refusal = Refusal::kInsecureRedirect;
            return fetched;
          }
          address = std::move(next);
          continue;
        }
        case update::AnswerKind::kProxyAuth:
          fetched.end = FetchEnd::kProxyAuth;
          fetched.why = "the proxy asks for credentials (407) on the way to " + host;
          return fetched;
        case update::AnswerKind::kRetryLater:
          fetched.end = FetchEnd::kRetryLater;
          fetched.retry_after = update::ParseRetryAfter(answer.retry_after, std::time(nullptr));
          fetched.why = host + " answered " + std::to_string(answer.status);
          return fetched;
        case update::AnswerKind::kFailed:
          fetched.end = FetchEnd::kFailed;
          fetched.why = host + " answered " + std::to_string(answer.status);
          return fetched;
      }
    }
    fetched.end = FetchEnd::kRefused;
    fetched.refusal = Refusal::kTooManyRedirects;
    return fetched;
  }

  // Logs and reports a fetch that did not end in a body; the wait until
  // the next check.
  int64_t AfterFailedFetch(const char* what, const Fetched& fetched) {
    switch (fetched.end) {
      case FetchEnd::kRefused:
        return Refuse(fetched.refusal);
      case FetchEnd::kProxyAuth: {
        Log(LogLevel::kWarning, std::string("The ") + what + " was not fetched: " + fetched.why +
                                    " Quillet does not have.");
        UpdateStatus status = board.Get();
        status.state = UpdateState::kFailed;
        status.reason = "proxy-credentials";
        board.Set(status);
        return RetryAfterFailure(std::nullopt);
      }
      default: {
        const int64_t delay = RetryAfterFailure(
            fetched.end == FetchEnd::kRetryLater ? fetched.retry_after : std::nullopt);
        Log(LogLevel::kWarning, std::string("The ") + what + " was not fetched: " + fetched.why +
                                    "; the next try is in " + std::to_string(delay) + " s.");
        Fail(fetched.why);
        return delay;
      }
    }
  }

  int64_t Refuse(Refusal refusal) {
    Log(LogLevel::kWarning, std::string("Update refused: ") + update::RefusalText(refusal) +
                                "; the installed version is kept.");
    Fail(update::RefusalText(refusal));
    return Period();
  }

  update::UpdateRecord ReadRecord() {
    update::UpdateRecord record = update::ParseUpdateRecord(ReadSmallFile(paths.record));
    if (!record.has_lot) {
      // The rollout lot is drawn once on this machine and kept; it never
      // leaves it.
      record.machine_lot = Random();
      record.has_lot = true;
      WriteSmallFile(paths.record, update::UpdateRecordText(record));
    }
    return record;
  }

  int64_t CheckOnce() {
    const UpdatePolicy policy = ReadUpdatePolicy();
    if (policy.disabled) {
      board.SetState(UpdateState::kDisabled);
      return Period();
    }
    if (board.Get().state == UpdateState::kDisabled) board.SetState(UpdateState::kNone);
    if (!board.BeginCheck()) return Period();
    const std::string feed_url = policy.feed_url.empty() ? settings.feed_url : policy.feed_url;

    std::string bytes;
    bool too_large = false;
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = std::chrono::milliseconds(settings.feed_deadline_ms);
    bool late = false;
    const Fetched fetched = Fetch(feed_url, [&](const uint8_t* piece, size_t size) {
      if (std::chrono::steady_clock::now() - started > deadline) {
        late = true;
        return false;
      }
      if (bytes.size() + size > update::kMaxFeedSize) {
        too_large = true;
        return false;
      }
      bytes.append(reinterpret_cast<const char*>(piece), size);
      return true;
    });
    if (fetched.end == FetchEnd::kStopped) return 0;
    if (too_large) return Refuse(Refusal::kFeedTooLarge);
    if (late) {
      Fetched slow = fetched;
      slow.end = FetchEnd::kRetryLater;
      slow.why = "the feed came too slowly";
      return AfterFailedFetch("feed", slow);
    }
    if (fetched.end != FetchEnd::kDone) return AfterFailedFetch("feed", fetched);

    update::Feed feed;
    const Refusal read = update::ReadFeed(bytes, settings.keys, &feed);
    if (read != Refusal::kNone) return Refuse(read);

    update::UpdateRecord record = ReadRecord();
    update::FeedExpectations expected;
    expected.product = settings.product;
    expected.channel = settings.channel;
    expected.now = std::time(nullptr);
    expected.highest_sequence = record.highest_sequence;
    expected.running = {QUILLET_VERSION_NUMBER};
    expected.machine_lot = record.machine_lot;
    const Refusal judged = update::CheckFeed(feed, expected);
    if (update::RaisesSequence(judged) && feed.sequence > record.highest_sequence) {
      record.highest_sequence = feed.sequence;
      if (!WriteSmallFile(paths.record, update::UpdateRecordText(record))) {
        Log(LogLevel::kWarning, "Could not keep the feed's sequence; the check stops here.");
        Fail("the updater's record could not be written");
        return RetryAfterFailure(std::nullopt);
      }
    }
    const std::string version = update::VersionText(feed.version);
    update::Address notes;
    const std::string notes_url =
        update::ParseAllowedAddress(feed.notes_url, &notes) ? feed.notes_url : std::string();
    if (judged == Refusal::kNotNewer || judged == Refusal::kRolloutNotReached) {
      Log(LogLevel::kInfo,
          std::string("Update check: nothing to install (") + update::RefusalText(judged) + ").");
      UpdateStatus status = board.Get();
      status.state = portable ? UpdateState::kPortable : UpdateState::kNone;
      status.version.clear();
      status.notes_url.clear();
      board.Set(status);
      return Period();
    }
    if (judged != Refusal::kNone) return Refuse(judged);

    UpdateStatus status = board.Get();
    status.version = version;
    status.notes_url = notes_url;
    if (portable) {
      Log(LogLevel::kInfo, "A newer release, " + version +
                               ", exists; this copy was not installed by the installer, so it "
                               "installs nothing.");
      status.state = UpdateState::kPortable;
      board.Set(status);
      return Period();
    }
    if (settings.metered()) {
      Log(LogLevel::kInfo, "A newer release, " + version +
                               ", exists; it is not downloaded over a metered connection.");
      status.state = UpdateState::kAvailable;
      board.Set(status);
      return Period();
    }
    status.state = UpdateState::kDownloading;
    board.Set(status);
    // From an administrator's mirror, the installer comes from beside its
    // feed; the feed's signed hash still decides.
    const std::string installer_url =
        policy.feed_url.empty() ? feed.installer_url
                                : update::MirroredInstallerUrl(feed_url, feed.installer_url);
    return Download(feed, installer_url, version);
  }

  int64_t Download(const update::Feed& feed, const std::string& installer_url,
                   const std::string& version) {
    const NativeString folder =
        paths.updates + L"\\" + Utf8ToNative(version + "-" + HexOf(Random()));
    const NativeString installer = folder + L"\\Quillet-" + Utf8ToNative(version) + L".msi";
    if (!file_access::CreateFolders(folder)) {
      Log(LogLevel::kWarning, "Could not make a folder for the update; the check stops here.");
      Fail("the update's folder could not be made");
      return RetryAfterFailure(std::nullopt);
    }
    Log(LogLevel::kInfo, "Downloading the update to " + version + " (" +
                             std::to_string(feed.installer_size) + " bytes).");
    Refusal refusal = Refusal::kNone;
    bool written = true;
    Fetched fetched;
    {
      NewFile file;
      written = file.Create(installer);
      update::BodyCheck check(feed.installer_size, feed.installer_sha256);
      if (written) {
        // In large pieces: the installer is the one large body, and no
        // deadline of ours watches it drip; the end of Quillet cancels it.
        fetched = Fetch(
            installer_url,
            [&](const uint8_t* piece, size_t size) {
              refusal = check.Take(piece, size);
              if (refusal != Refusal::kNone) return false;
              written = file.Write(piece, size);
              return written && !Stopping();
            },
            BodyPieces::kLarge);
        if (fetched.end == FetchEnd::kDone && refusal == Refusal::kNone && written) {
          refusal = check.Finish();
          if (refusal == Refusal::kNone) written = file.Keep();
        }
      }
    }
    if (fetched.end == FetchEnd::kStopped || Stopping()) {
      RemoveFolderTree(folder);
      return 0;
    }
    if (refusal != Refusal::kNone || !written || fetched.end != FetchEnd::kDone) {
      RemoveFolderTree(folder);
      if (refusal != Refusal::kNone) return Refuse(refusal);
      if (!written) {
        Log(LogLevel::kWarning, "Could not write the update's installer; the check stops here.");
        Fail("the installer could not be written");
        return RetryAfterFailure(std::nullopt);
      }
      return AfterFailedFetch("installer", fetched);
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      ready.folder = folder;
      ready.installer = installer;
      ready.sha256 = feed.installer_sha256;
      ready.version = version;
      ready.log_folder = paths.logs;
      ready.outcome = paths.outcome;
    }
    UpdateStatus status = board.Get();
    status.state = UpdateState::kReady;
    board.Set(status);
    Log(LogLevel::kInfo, "The update to " + version + " is downloaded and verified; it installs " +
                             (status.install_on_exit ? "when Quillet ends." : "when asked."));
    return Period();
  }

  // What the last install left: logged once, and reported.
  void TakeInstallOutcome() {
    const std::string text = ReadSmallFile(paths.outcome);
    if (text.empty()) return;
    file_access::RemoveFile(paths.outcome);
    update::InstallReport report;
    if (!update::ParseInstallReport(text, &report)) return;
    const std::string line = update::InstallReportLine(report);
    const bool installed = report.outcome == update::InstallOutcome::kInstalled;
    Log(installed ? LogLevel::kInfo : LogLevel::kWarning, line);
    UpdateStatus status = board.Get();
    status.last_install = line;
    if (report.outcome == update::InstallOutcome::kFailed ||
        report.outcome == update::InstallOutcome::kRefused) {
      status.state = UpdateState::kFailed;
      status.reason = line;
    }
    board.Set(status);
  }

  void CleanOldFolders() {
    for (const file_access::FolderEntry& entry :
         file_access::FolderEntries(paths.updates + L"\\")) {
      if (entry.is_folder) RemoveFolderTree(paths.updates + L"\\" + entry.name);
    }
  }
};

Updater::Updater(const UpdaterSettings& settings)
    : settings_(settings), work_(std::make_shared<Work>(settings)) {}

Updater::~Updater() { Close(); }

void Updater::Attach(flutter::BinaryMessenger* messenger, HWND window) {
  messenger_ = messenger;
  window_ = window;
  if (messenger_ != nullptr) {
    InstallChannels(messenger_, &flutter::StandardMessageCodec::GetInstance(), *this, Channels(),
                    nullptr);
  }
  UpdateStatus status;
  status.install_on_exit = settings_.install_on_exit_by_default;
  work_->board.Set(status);
  // What the last install left is read here, one small file, so that the
  // application's first ["status"] already reports it.
  work_->paths = UpdatePaths();
  if (!work_->paths.base.empty()) work_->TakeInstallOutcome();
  // Off from the start (no folder, or a policy) is told from the start, and
  // no thread ever starts; old update folders still go.
  if (work_->paths.base.empty() || ReadUpdatePolicy().disabled) {
    work_->Prepare();
    thread_started_ = true;
    return;
  }
  // Everything else, the system's queries included, runs on the updater's
  // thread, so the window's start waits for none of it; and that thread
  // starts only when the first check is due (or is asked for): until then
  // a timer of the window's thread is all the updater holds.
  const int64_t delay = update::FirstCheckDelay(settings_.timing, SystemRandom());
  const int64_t most = USER_TIMER_MAXIMUM / 1000;
  if (delay <= 0 || window_ == nullptr ||
      ::SetTimer(window_, reinterpret_cast<UINT_PTR>(this),
                 static_cast<UINT>((delay < most ? delay : most) * 1000),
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
  thread_ = std::thread([work = work_] { work->Run(); });
}

void Updater::Close() {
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
    std::unique_lock<std::mutex> lock(work_->mutex);
    const bool ended = work_->wake.wait_for(lock, kStopWait, [this] { return work_->finished; });
    lock.unlock();
    // A transfer that does not stop in time is left to the process's end; the
    // thread owns what it uses.
    if (ended) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }
  UpdateStatus status = work_->board.Get();
  std::lock_guard<std::mutex> lock(work_->mutex);
  if (status.state == UpdateState::kReady && (status.install_on_exit || work_->restart_asked)) {
    AgreedUpdate agreed = work_->ready;
    agreed.restart = work_->restart_asked;
    work_->board.SetState(UpdateState::kInstalling);
    std::lock_guard<std::mutex> agreed_lock(agreed_mutex);
    agreed_update = std::move(agreed);
  }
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
  if (work_->board.Get().state != UpdateState::kReady || window_ == nullptr) return false;
  {
    std::lock_guard<std::mutex> lock(work_->mutex);
    work_->restart_asked = true;
  }
  // The window closes as if the user closed it: the application and the
  // engine end in order, then the install runs and Quillet starts again.
  ::PostMessageW(window_, WM_CLOSE, 0, 0);
  return true;
}

// ["status"] -> [{"state", "version", "notes", "reason", "lastInstall",
// "installOnExit"}]; ["check"], ["installOnExit"] and ["restartNow"] ->
// [bool]: whether it was taken. Anything else gets no answer.
void Updater::ServeUpdate(Updater* updater, const EncodableValue& request, const OnceReply& reply) {
  const auto* list = std::get_if<EncodableList>(&request);
  if (list == nullptr || list->size() != 1) return reply.NoAnswer();
  const auto* command = std::get_if<std::string>(&(*list)[0]);
  if (command == nullptr) return reply.NoAnswer();
  const auto answer = [&reply](EncodableValue value) {
    reply(EncodableValue(EncodableList{std::move(value)}));
  };
  const auto text_or_null = [](const std::string& text) {
    return text.empty() ? EncodableValue() : EncodableValue(text);
  };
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
  if (*command == "installOnExit") {
    updater->work_->board.SetInstallOnExit(true);
    return answer(EncodableValue(true));
  }
  if (*command == "restartNow") return answer(EncodableValue(updater->RequestRestart()));
  reply.NoAnswer();
}

const Channel<Updater> Updater::kChannels[] = {
    {"quillet.update", ServeUpdate},
};

ChannelTable<Updater> Updater::Channels() { return kChannels; }

void LaunchAgreedUpdate() {
  std::optional<AgreedUpdate> agreed;
  {
    std::lock_guard<std::mutex> lock(agreed_mutex);
    agreed.swap(agreed_update);
  }
  if (!agreed) return;
  // Never while Windows ends the session: the install would race the
  // log-off or shut-down.
  if (::GetSystemMetrics(SM_SHUTTINGDOWN) != 0) {
    Log(LogLevel::kInfo, "The update to " + agreed->version +
                             " waits: Windows ends the session; it installs at a later end.");
    return;
  }
  // The helper runs from the update's folder, so the installer may replace
  // the one beside Quillet.exe.
  const NativeString helper = agreed->folder + L"\\" + kInstallHelperName;
  const NativeString log =
      agreed->log_folder + L"\\install-" + Utf8ToNative(agreed->version) + L".log";
  NativeString arguments =
      L"--wait " + Utf8ToNative(std::to_string(ThisProcessId())) + L" " +
      Utf8ToNative(std::to_string(ThisProcessCreationTime())) + L" --installer \"" +
      agreed->installer + L"\" --sha256 " +
      Utf8ToNative(update::HexText(agreed->sha256.data(), agreed->sha256.size())) + L" --version " +
      Utf8ToNative(agreed->version) + L" --log \"" + log + L"\" --outcome \"" + agreed->outcome +
      L"\"";
  if (agreed->restart) arguments += L" --restart \"" + ExecutableFolder() + L"Quillet.exe\"";
  if (!CopyOneFile(ExecutableFolder() + kInstallHelperName, helper) ||
      !StartDetached(helper, arguments)) {
    Log(LogLevel::kError, "The update to " + agreed->version +
                              " could not start its install helper; the installed version is "
                              "kept.");
    return;
  }
  Log(LogLevel::kInfo, "The update to " + agreed->version + " installs now" +
                           (agreed->restart ? "; Quillet starts again afterwards." : "."));
}

}  // namespace quillet
