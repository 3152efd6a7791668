// What the restart registration asks of Windows, and what it writes.
#include "runner/restart_registration.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/cerr_capture.h"

namespace quillet {
namespace {

// What the restart registration asks of Windows, and the line it writes.
PCWSTR restart_command_line = L"unset";
DWORD restart_flags = 0;
HRESULT restart_result = S_OK;
HRESULT WINAPI RecordRestart(PCWSTR command_line, DWORD flags) {
  restart_command_line = command_line;
  restart_flags = flags;
  return restart_result;
}

TEST(RestartRegistrationTest, TheMarkerAloneNoRestartAfterACrashOrHangAndOnlyAFailureOnStderr) {
  struct Case {
    HRESULT result;
    std::string cerr;
  };
  const Case cases[] = {
      {S_OK, ""},
      {E_FAIL, "Could not register with Windows for a restart: error 0x80004005.\n"},
  };
  for (const Case& c : cases) {
    restart_result = c.result;
    restart_command_line = L"unset";
    quillet_test::CerrCapture cerr;
    RegisterForRestart(RecordRestart);
    ASSERT_NE(restart_command_line, nullptr);
    // A launch's arguments are never replayed: the restart carries the
    // host's own marker, which the application never sees.
    EXPECT_EQ(std::wstring(restart_command_line), L"--restarted-by-windows");
    EXPECT_EQ(restart_flags, static_cast<DWORD>(RESTART_NO_CRASH | RESTART_NO_HANG));
    EXPECT_EQ(cerr.text(), c.cerr);
  }
  EXPECT_EQ(RestartRegistrationLine(S_OK),
            "Registered with Windows for a restart, without this launch's arguments.");
}

}  // namespace
}  // namespace quillet
