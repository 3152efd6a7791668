/*
 * Passes the finished text to OutputDebugStringA, adding no line end.
 */
#include "system/debugger_output.h"

#include <windows.h>

namespace quillet {

void WriteToDebugger(const char* text) { OutputDebugStringA(text); }

}  // namespace quillet
