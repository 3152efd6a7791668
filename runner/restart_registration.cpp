/*
 * Registers the process for a restart through a replaceable system call and turns its HRESULT into
 * the one line that is logged; a failure is reported but not returned to the caller.
 */
#include "runner/restart_registration.h"

#include <cstdio>
#include <iostream>

#include "runner/instance/launch_command.h"
#include "system/log_file.h"

namespace quillet {

std::string RestartRegistrationLine(HRESULT result) {
  if (SUCCEEDED(result)) {
    return "Registered with Windows for a restart, without this launch's arguments.";
  }
  // "0x", eight digits and the terminator need 11 characters; E_FAIL gives 0x80004005.
  char code[16];
  std::snprintf(code, sizeof(code), "0x%08lx", static_cast<unsigned long>(result));
  return std::string("Could not register with Windows for a restart: error ") + code + ".";
}

void RegisterForRestart(RegisterRestartFunction register_restart) {
  // RESTART_NO_PATCH and RESTART_NO_REBOOT stay unset, which keeps restarts after updates and
  // reboots.
  const HRESULT result = register_restart(kRestartMarker, RESTART_NO_CRASH | RESTART_NO_HANG);
  const std::string line = RestartRegistrationLine(result);
  HostLog(SUCCEEDED(result) ? LogLevel::kInfo : LogLevel::kWarning, "host", line);
  // A user started from a console sees a failure there too.
  if (FAILED(result)) std::cerr << line << std::endl;
}

}  // namespace quillet
