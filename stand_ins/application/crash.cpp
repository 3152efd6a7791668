#include "stand_ins/application/crash.h"

#include <cstdlib>
#include <exception>
#include <thread>

#include "client/standard_message_codec.h"
#include "stand_ins/application/app_channel.h"

namespace quillet_app {
namespace {

constexpr std::string_view kKinds[] = {"platform-access-violation", "access-violation", "abort",
                                       "terminate", "pure-virtual"};

// A volatile write through a volatile pointer: the compiler emits the write
// itself, never dropping it or putting a trap of its own in its place.
void WriteToAddressZero() {
  volatile int* volatile address = nullptr;
  *address = 1;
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
    std::thread(WriteToAddressZero).join();
  } else if (kind == "abort") {
    std::abort();
  } else if (kind == "terminate") {
    std::terminate();
  } else if (kind == "pure-virtual") {
    CrashDerived derived;
  }
}

}  // namespace quillet_app
