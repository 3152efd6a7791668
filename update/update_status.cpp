/*
 * Names the updater's states, says which of them let a check start, and guards the shared status
 * with one mutex. Readers get a copy, so they hold no lock while using it, and each writer
 * replaces just its own part.
 */
#include "update/update_status.h"

namespace quillet::update {

const char* StateName(UpdateState state) {
  switch (state) {
    case UpdateState::kNone:
      return "none";
    case UpdateState::kChecking:
      return "checking";
    case UpdateState::kAvailable:
      return "available";
    case UpdateState::kDownloading:
      return "downloading";
    case UpdateState::kReady:
      return "ready";
    case UpdateState::kInstalling:
      return "installing";
    case UpdateState::kFailed:
      return "failed";
    case UpdateState::kDisabled:
      return "disabled";
    case UpdateState::kPortable:
      return "portable";
  }
  return "none";
}

// A state not listed here allows a check, so a new state in which work runs must be added.
bool CheckAllowed(UpdateState state) {
  switch (state) {
    case UpdateState::kChecking:
    case UpdateState::kDownloading:
    case UpdateState::kInstalling:
    case UpdateState::kDisabled:
      return false;
    default:
      return true;
  }
}

UpdateStatus StatusBoard::Get() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

void StatusBoard::Publish(const UpdateStatus& status) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Saved and put back under the same lock as the overwrite; otherwise a SetInstallOnExit from the
  // other thread in between could be lost.
  const bool install_on_exit = status_.install_on_exit;
  status_ = status;
  status_.install_on_exit = install_on_exit;
}

void StatusBoard::SetState(UpdateState state) {
  std::lock_guard<std::mutex> lock(mutex_);
  status_.state = state;
}

void StatusBoard::SetInstallOnExit(bool install_on_exit) {
  std::lock_guard<std::mutex> lock(mutex_);
  status_.install_on_exit = install_on_exit;
}

}  // namespace quillet::update
