// The replay directive "crash <kind>": fails the program on purpose, so
// tests can see what crash capture leaves behind.
#pragma once

#include <string_view>

#include "stand_ins/embedding/app_host.h"

namespace quillet_app {

// The kinds, and where each happens:
//   platform-access-violation  a write to address 0 on the platform thread
//                              (through the window channel's "crash")
//   access-violation           a write to address 0 on a thread of its own,
//                              whose stack points to a text on the heap
//   abort                      std::abort on the application's thread
//   terminate                  std::terminate there
//   pure-virtual               a pure virtual call there
//   loader-lock                a write to address 0 on a thread of its own
//                              that holds the loader lock
//   dump-writer-fault          a crash handed to the process's filter whose
//                              context cannot be read, so that the dump
//                              writer faults in turn
bool IsCrashKind(std::string_view kind);

// Does not return for a known kind.
void Crash(const QuilletAppHost& host, std::string_view kind);

}  // namespace quillet_app
