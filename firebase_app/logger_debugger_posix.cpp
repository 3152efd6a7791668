#include "logger_debugger.h"

namespace firebase {

// No debugger channel outside Windows; standard output carries every line.
void WriteToDebugger(const char*) {}

}  // namespace firebase
