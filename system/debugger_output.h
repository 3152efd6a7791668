// Hands a finished log text to the attached debugger, where the platform has one.
#pragma once

namespace quillet {

void WriteToDebugger(const char* text);

}  // namespace quillet
