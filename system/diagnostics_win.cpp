#include "system/diagnostics.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "system/crash_handler.h"
#include "system/executable_folder.h"
#include "system/local_app_data.h"
#include "system/log_file.h"
#include "system/unique_handle.h"

namespace quillet {
namespace {

NativeString LocalAppData() {
  const BaseFolder folder = LocalAppDataFolder();
  return folder.found ? folder.path : NativeString();
}

// The build as the system reports it; GetVersionEx would answer what the
// manifest declares instead. Under Wine, its version too.
std::string WindowsBuild() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  using GetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
  using WineVersionFunction = const char*(CDECL*)();
  const auto get_version = ntdll ? reinterpret_cast<GetVersionFunction>(reinterpret_cast<void*>(
                                       ::GetProcAddress(ntdll, "RtlGetVersion")))
                                 : nullptr;
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  if (get_version == nullptr || get_version(&info) != 0) return "unknown";
  std::string build = std::to_string(info.dwMajorVersion) + "." +
                      std::to_string(info.dwMinorVersion) + "." +
                      std::to_string(info.dwBuildNumber);
  const auto wine_version = reinterpret_cast<WineVersionFunction>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll, "wine_get_version")));
  if (wine_version != nullptr) build += std::string(" (Wine ") + wine_version() + ")";
  return build;
}

}  // namespace

void StartDiagnostics(const char* version, size_t argument_count) {
  const NativeString base = LocalAppData();
  if (!base.empty()) {
    LogFileOptions options;
    options.folder = base + L"\\Quillet\\logs";
    options.on_unwritable = [](const std::string& reason) {
      std::fprintf(stderr, "Quillet runs without its log file: %s\n", reason.c_str());
      std::fflush(stderr);
    };
    StartHostLog(LogFile::Open(options));
  } else {
    std::fprintf(stderr, "Quillet runs without its log file: no local application data folder\n");
    std::fflush(stderr);
  }
  // The arguments' text never: a link may carry a token.
  HostLogF(LogLevel::kInfo, "host", "Quillet %s starts", version);
  HostLogF(LogLevel::kInfo, "host", "Windows %s", WindowsBuild().c_str());
  HostLogF(LogLevel::kInfo, "host", "executable %s", NativeToUtf8(ModulePath(nullptr)).c_str());
  HostLogF(LogLevel::kInfo, "host", "%zu arguments", argument_count);

  CrashHandlerOptions crash;
  if (!base.empty()) crash.folder = base + L"\\Quillet\\crashes";
  crash.version = version;
  crash.log_path = HostLogPath();
  InstallCrashHandler(crash);
}

void StopDiagnostics(int exit_code) {
  AwaitCrashEnd();
  // Bounded well inside the five seconds of a session's end; the preparation
  // is over long before unless the run ends right after it started.
  CrashHandlerPrepared(1000);
  HostLogF(LogLevel::kInfo, "host", "Quillet ends with exit code %d", exit_code);
  StopHostLog();
}

}  // namespace quillet
