// The stand-in application: the engine runs QuilletAppMain on a thread of
// its own. QUILLET_REPLAY chooses replay mode; otherwise the demo runs.
#include <windows.h>

#include <string>

#include "stand_ins/application/app_channel.h"
#include "stand_ins/application/demo.h"
#include "stand_ins/application/replay.h"
#include "stand_ins/embedding/app_host.h"

namespace {

std::wstring Environment(const wchar_t* name) {
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  DWORD written = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(written < size ? written : 0);
  return value;
}

}  // namespace

extern "C" __declspec(dllexport) void QuilletAppMain(const QuilletAppHost* host) {
  if (host == nullptr || host->struct_size < sizeof(QuilletAppHost)) return;
  const std::wstring replay = Environment(L"QUILLET_REPLAY");
  if (!replay.empty()) {
    quillet_app::RunReplay(*host, replay, Environment(L"QUILLET_REPLAY_OUT"));
    return;
  }
  quillet_app::RunDemo(*host);
}
