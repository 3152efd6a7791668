// A program that installs the host's crash handler and then fails in its own
// code in the way its first argument names, so the test sees the handlers
// of this module (terminate, pure virtual call), which the stand-ins, being modules of their own,
// cannot reach. Arguments: <kind> <dump folder> <log file>.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "system/crash_handler.h"

// Outside an anonymous namespace, so the compiler cannot assume it knows
// every override and call the derived one in place of the pure one.
struct Base {
  Base();
  virtual ~Base() = default;
  virtual void Run() = 0;
};
__attribute__((noipa)) void CallRun(Base* base) { base->Run(); }
__attribute__((noinline)) Base::Base() { CallRun(this); }
struct Derived : Base {
  void Run() override {}
};

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  quillet::InstallCrashHandler({argv[2], "9.8.7+6", argv[3]});
  quillet::CrashHandlerPrepared(10000);
  const std::wstring kind = argv[1];
  if (kind == L"terminate") std::terminate();
  if (kind == L"pure-virtual") Derived derived;
  if (kind == L"abort") std::abort();
  return 0;
}
