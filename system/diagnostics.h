// Field diagnosis in one place: the log file under
// %LOCALAPPDATA%\Quillet\logs and crash dumps under
// %LOCALAPPDATA%\Quillet\crashes.
#pragma once

#include <cstddef>

namespace quillet {

// Opens the log file, writes the run's first lines (version, Windows build,
// executable path, number of arguments: never their text) and installs the
// crash handler. Never waits on the disk.
void StartDiagnostics(const char* version, size_t argument_count);

// Writes the log's last line and everything queued; for an orderly end.
// Every wait in it is bounded (about three seconds in all). While a crash
// is being handled it never returns: the crash's end is the process's
// (AwaitCrashEnd).
void StopDiagnostics(int exit_code);

}  // namespace quillet
