// The crash handler's own handlers in the module that installs them: each
// failure writes a dump with its code and the version in its user stream,
// and one log line naming it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "system/crash_dumps.h"
#include "system/unique_handle.h"
#include "tests/support/minidump_reader.h"
#include "tests/support/quillet_process.h"

namespace {

// Gives 0xFFFFFFFF when the helper could not start and STILL_ACTIVE when it did not end within a
// minute; otherwise the helper's exit code. The paths are quoted because each must arrive as one
// argument: the helper insists on exactly three.
DWORD RunHelper(const std::wstring& kind, const std::wstring& folder, const std::wstring& log) {
  std::wstring command = L"\"" + quillet_test::BuildPath(L"tests\\system\\crash_helper.exe") +
                         L"\" " + kind + L" \"" + folder + L"\" \"" + log + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    return 0xFFFFFFFF;
  }
  const quillet::UniqueKernelHandle process(info.hProcess), thread(info.hThread);
  if (WaitForSingleObject(process.get(), 60000) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return code;
}

TEST(CrashHandlerTest, EachFailureOfTheHostsOwnCodeWritesADumpWithItsCode) {
  const struct {
    const wchar_t* kind;
    uint32_t code;
    const char* what;
  } cases[] = {
      {L"terminate", quillet::kCrashCodeTerminate, "std::terminate"},
      {L"pure-virtual", quillet::kCrashCodePureCall, "pure virtual call"},
      {L"abort", quillet::kCrashCodeAbort, "abort"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::filesystem::path(c.kind).u8string());
    // A new folder for each kind, so the one dump and the log found there come from this run.
    const std::filesystem::path folder = quillet_test::NewTempDir();
    const std::filesystem::path log = folder / "crash.log";
    const DWORD exit_code = RunHelper(c.kind, (folder / "dumps").wstring(), log.wstring());
    // The helper returns 0 when it gets past the failure it was asked for, so 0 means that no
    // crash happened.
    EXPECT_NE(exit_code, 0u);
    EXPECT_NE(exit_code, STILL_ACTIVE);
    const std::vector<std::filesystem::path> dumps = quillet_test::DumpsIn(folder / "dumps");
    // Stops the test here, since what follows reads the first dump; this also catches a helper
    // that never started.
    ASSERT_EQ(dumps.size(), 1u);
    const quillet_test::Minidump dump = quillet_test::ReadMinidump(
        quillet_test::ReadFileBytes(dumps[0].wstring()), quillet::kCrashVersionStreamType);
    ASSERT_TRUE(dump.valid);
    // The code is an optional, so a dump without an exception stream compares unequal and fails
    // too.
    EXPECT_EQ(dump.exception_code, c.code);
    // The version that the helper passes to InstallCrashHandler.
    EXPECT_EQ(dump.user_stream, std::string("9.8.7+6"));
    EXPECT_TRUE(std::any_of(dump.modules.begin(), dump.modules.end(), [](const std::string& m) {
      return m.find("crash_helper.exe") != std::string::npos;
    }));
    const std::string text = quillet_test::ReadFileBytes(log.wstring());
    EXPECT_NE(text.find(std::string(" FATAL crash: Quillet crashed: ") + c.what), std::string::npos)
        << text;
    // The log has to name this very dump file, so that a reader of the log can find it.
    EXPECT_NE(text.find(dumps[0].filename().u8string()), std::string::npos) << text;
  }
}

}  // namespace
