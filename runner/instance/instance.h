// The instance wing: whether this process becomes Quillet's running instance
// or hands its launch over to the one running, and how a launch that cannot
// go on tells the user why.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runner/instance/launch_command.h"
#include "runner/instance/launch_handover.h"
#include "runner/instance/single_instance_guard.h"

namespace quillet {

// How a failed launch is told: its line on standard error and the debugger
// output always; a message box too when no console shows those.
enum class FailureNotice {
  kLines,
  kLinesAndMessageBox,
};

// This process's launch, read from its command line; nothing else is read
// or changed yet.
LaunchCommand ReadThisLaunch();

// Takes this process's instance role for `launch`. For a link launch, the
// executable's folder becomes the working directory first. The application's
// arguments when this process is now the instance (it holds the
// single-instance guard); nothing when the running instance took the
// launch, or when it failed (a refused link, an instance out of reach), then
// with its reason told as `notice` says. A restart by Windows that finds the
// guard held (by this user's Quillet or another's) hands nothing over and
// tells no one: it ends with a line in the log. Either way without a window,
// the process then ends with 1. `api` and `guard` are the system's and the
// application's; tests bring their own.
std::optional<std::vector<std::string>> StartInstance(
    LaunchCommand launch, FailureNotice notice, const HandOverApi& api = SystemHandOverApi(),
    InstanceGuard& guard = ApplicationInstanceGuard());

// Asked by the window's Create: true for the first window of the process
// that holds `guard` (taking it if no one did yet), false for every later
// one. The product's windows ask the application's guard.
bool AdmitInstanceWindow(InstanceGuard& guard);

}  // namespace quillet
