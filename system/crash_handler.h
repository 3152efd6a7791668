// Crash capture: an unhandled exception on any thread, std::terminate, abort,
// a pure virtual call or an invalid C runtime parameter writes one line to
// the log file and to standard error, then a minidump (crash_dumps.h names
// it) and a line on how that went, then ends the process with the crash's
// code. Nothing else of the process ends it once a crash is being handled.
#pragma once

#include <string>

#include "system/text_conversion.h"

namespace quillet {

// The exit code of an end that is neither a crash's own code nor one of the
// host's (0, 1): the C runtime's code for abnormal termination, taken by
// abort, std::terminate and the app component's fatal asserts alike.
inline constexpr int kAbnormalExitCode = 3;

struct CrashHandlerOptions {
  NativeString folder;    // where dumps go; created when missing
  std::string version;    // in the dump's name and its user stream
  NativeString log_path;  // the log file that gets the crash's lines; may be empty
};

// Installs every handler at once. Everything the handlers need is prepared
// ahead on a thread of the handler's own, which also removes old dumps and
// logs the dump a previous crash left. Once per process.
void InstallCrashHandler(const CrashHandlerOptions& options);

// Waits up to `timeout_ms` for that preparation, so that an orderly end
// never cuts the start-up review short. True once it is done.
bool CrashHandlerPrepared(unsigned timeout_ms);

// Returns at once when no crash is being handled. Otherwise it never
// returns: the crash's own end terminates the process with the crash's
// code. Every orderly end passes here first.
void AwaitCrashEnd();

// Puts the handler's unhandled-exception filter back in place, for after
// the plugins' libraries have run their registration (one may have set its
// own); logs the module that owned the filter found there when it was not
// ours.
void RestoreCrashFilter();

// What a pure virtual call of this program's own code ends in.
[[noreturn]] void OnPureCallFromRuntime();

}  // namespace quillet
