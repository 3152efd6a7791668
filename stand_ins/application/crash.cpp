#include "stand_ins/application/crash.h"

#include <windows.h>

#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

#include "client/standard_message_codec.h"
#include "stand_ins/application/app_channel.h"

namespace quillet_app {
namespace {

constexpr std::string_view kKinds[] = {"platform-access-violation",
                                       "access-violation",
                                       "abort",
                                       "terminate",
                                       "pure-virtual",
                                       "loader-lock",
                                       "dump-writer-fault"};

// A volatile write through a volatile pointer: the compiler emits the write
// itself, never dropping it or putting a trap of its own in its place.
void WriteToAddressZero() {
  volatile int* volatile address = nullptr;
  *address = 1;
}

// A text on the heap that only a pointer on the crashing stack leads to, made
// at run time so that no image holds it: a dump must not carry it.
void FaultHoldingHeapText() {
  std::string text = "DEAH-PAEH-TELLIUQ";
  text.assign(text.rbegin(), text.rend());
  text += "-" + std::to_string(::GetCurrentProcessId());
  const char* volatile kept = text.data();
  WriteToAddressZero();
  (void)kept;
}

// The loader lock held by the thread that faults: a dump writer that needs
// that lock (Wine's looks up module versions under it) cannot finish.
void FaultHoldingTheLoaderLock() {
  using LockFunction = LONG(NTAPI*)(ULONG, ULONG*, ULONG_PTR*);
  const auto lock = reinterpret_cast<LockFunction>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "LdrLockLoaderLock")));
  ULONG_PTR cookie = 0;
  if (lock != nullptr) lock(0, nullptr, &cookie);
  WriteToAddressZero();
}

// Hands the process's crash filter a crash whose context lies on memory
// that cannot be read: the dump writer, which copies that context, faults
// itself. Reserved and never committed, so no other thread's allocation can
// take the range and make it readable meanwhile.
void FaultInsideTheDumpWriter() {
  const LPTOP_LEVEL_EXCEPTION_FILTER filter = ::SetUnhandledExceptionFilter(nullptr);
  ::SetUnhandledExceptionFilter(filter);
  void* page = ::VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_NOACCESS);
  EXCEPTION_RECORD record = {};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  record.ExceptionAddress = reinterpret_cast<void*>(&FaultInsideTheDumpWriter);
  EXCEPTION_POINTERS pointers = {&record, static_cast<CONTEXT*>(page)};
  if (filter != nullptr) filter(&pointers);
  WriteToAddressZero();
}

}  // namespace

// The base's constructor calls the pure function before the derived part
// exists, through a function the compiler may not look into. Outside an
// anonymous namespace, so it cannot assume it knows every override.
struct CrashBase {
  CrashBase();
  virtual ~CrashBase() = default;
  virtual void Run() = 0;
};
__attribute__((noipa)) void CallRun(CrashBase* base) { base->Run(); }
__attribute__((noinline)) CrashBase::CrashBase() { CallRun(this); }
struct CrashDerived : CrashBase {
  void Run() override {}
};

bool IsCrashKind(std::string_view kind) {
  for (const std::string_view known : kKinds) {
    if (kind == known) return true;
  }
  return false;
}

void Crash(const QuilletAppHost& host, std::string_view kind) {
  if (kind == "platform-access-violation") {
    using flutter::EncodableList;
    using flutter::EncodableValue;
    auto crash = flutter::StandardMessageCodec::GetInstance().EncodeMessage(
        EncodableValue(EncodableList{EncodableValue("crash")}));
    Request(host, "quillet.window", *crash, 60000);
  } else if (kind == "access-violation") {
    std::thread(FaultHoldingHeapText).join();
  } else if (kind == "abort") {
    std::abort();
  } else if (kind == "terminate") {
    std::terminate();
  } else if (kind == "pure-virtual") {
    CrashDerived derived;
  } else if (kind == "loader-lock") {
    std::thread(FaultHoldingTheLoaderLock).join();
  } else if (kind == "dump-writer-fault") {
    std::thread(FaultInsideTheDumpWriter).join();
  }
}

}  // namespace quillet_app
