/*
 * Passes the text unchanged to the debugger through the Windows debug output call.
 */
#include "logger_debugger.h"

#include <windows.h>

namespace firebase {

void WriteToDebugger(const char* text) { OutputDebugStringA(text); }

}  // namespace firebase
