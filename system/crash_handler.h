// Crash capture: an unhandled exception on any thread, std::terminate, abort,
// a pure virtual call or an invalid C runtime parameter writes a minidump
// (crash_dumps.h names it), one line to the log file and one to standard
// error, then ends the process.
#pragma once

#include <string>

#include "system/text_conversion.h"

namespace quillet {

struct CrashHandlerOptions {
  NativeString folder;    // where dumps go; created when missing
  std::string version;    // in the dump's name and its user stream
  NativeString log_path;  // the log file that gets the crash's line; may be empty
};

// Installs every handler at once. Everything the handlers need is prepared
// ahead on a thread of the handler's own, which also removes old dumps and
// logs the dump a previous crash left. Once per process.
void InstallCrashHandler(const CrashHandlerOptions& options);

// Waits up to `timeout_ms` for that preparation, so that an orderly end
// never cuts the start-up review short. True once it is done.
bool CrashHandlerPrepared(unsigned timeout_ms);

// What a pure virtual call of this program's own code ends in.
[[noreturn]] void OnPureCallFromRuntime();

}  // namespace quillet
