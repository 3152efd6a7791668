#include "system/debugger_output.h"

namespace quillet {

// No debugger channel outside Windows; standard output carries every line.
void WriteToDebugger(const char*) {}

}  // namespace quillet
