// The updater's state as the application sees it on "quillet.update", kept
// where the updater's thread writes it and the window's thread reads it.
#pragma once

#include <mutex>
#include <string>

namespace quillet::update {

enum class UpdateState {
  kNone,  // nothing to install (yet)
  kChecking,
  kAvailable,  // a newer release exists; not downloaded (a metered connection)
  kDownloading,
  kReady,  // downloaded and verified; installs when Quillet ends, if agreed
  kInstalling,
  kFailed,    // with its reason
  kDisabled,  // an administrator's policy turned updates off
  kPortable,  // a copy from the zip: reports a newer release, installs nothing
};

// "none", "checking", ... as the channel names them.
const char* StateName(UpdateState state);

struct UpdateStatus {
  UpdateState state = UpdateState::kNone;
  std::string version;       // the release offered, when there is one
  std::string notes_url;     // its release notes (or where to get it), when the feed names them
  std::string reason;        // why it failed
  std::string last_install;  // the outcome of the install before this start, when there was one
  bool install_on_exit = false;
};

// Whether a check may start from `state`: not while one runs, nor an
// install, nor when a policy forbids it.
bool CheckAllowed(UpdateState state);

// The status, shared between the updater's thread and the window's.
class StatusBoard {
 public:
  UpdateStatus Get() const;
  // The updater's status, keeping the application's install_on_exit.
  void Publish(const UpdateStatus& status);
  // Changes the state alone, keeping the rest.
  void SetState(UpdateState state);
  void SetInstallOnExit(bool install_on_exit);

 private:
  mutable std::mutex mutex_;
  UpdateStatus status_;
};

}  // namespace quillet::update
