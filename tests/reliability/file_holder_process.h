// Starts file_holder.exe (built beside the reliability tests): another
// program that holds a file open, sharing reading and writing but not
// deletion, until the test lets it go or until a second path exists.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

#include "system/unique_handle.h"
#include "tests/support/quillet_process.h"

namespace reliability {

class FileHolder {
 public:
  FileHolder() = default;
  ~FileHolder() {
    if (process_ && Wait(0) == STILL_ACTIVE) {
      ::TerminateProcess(process_.get(), 255);
      ::WaitForSingleObject(process_.get(), 10000);
    }
  }
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;

  // Starts the holder on `file` and returns once it has the file open; with
  // `until`, it lets go by itself as soon as something matches that path
  // (wildcards allowed).
  bool Hold(const std::filesystem::path& file, const std::filesystem::path& until = {}) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) return false;
    quillet::UniqueKernelHandle child_input(read_end);
    input_.reset(write_end);
    if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) return false;
    output_.reset(read_end);
    quillet::UniqueKernelHandle child_output(write_end);
    // Only the child's ends are inherited, and only by this child: a program
    // started later must not keep the holder's input open.
    ::SetHandleInformation(input_.get(), HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(output_.get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_input.get();
    startup.hStdOutput = child_output.get();
    startup.hStdError = child_output.get();
    const std::wstring exe = quillet_test::BuildPath(L"tests\\reliability\\file_holder.exe");
    std::wstring command = L"\"" + exe + L"\" \"" + file.wstring() + L"\"";
    if (!until.empty()) command += L" \"" + until.wstring() + L"\"";
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, &info)) {
      return false;
    }
    ::CloseHandle(info.hThread);
    process_.reset(info.hProcess);
    child_input.reset();
    child_output.reset();
    return ReadLine() == "held";
  }

  // Ends the holder's input, so that it lets go, and waits until it has.
  bool LetGo() {
    input_.reset();
    return Wait(60000) == 0;
  }

  // The exit code (0 once it has let go), or STILL_ACTIVE.
  DWORD Wait(DWORD timeout_ms) {
    if (!process_ || ::WaitForSingleObject(process_.get(), timeout_ms) != WAIT_OBJECT_0) {
      return STILL_ACTIVE;
    }
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(process_.get(), &code);
    return code;
  }

 private:
  // One line of the holder's output, without its line end.
  std::string ReadLine() {
    std::string line;
    char c = 0;
    DWORD read = 0;
    while (::ReadFile(output_.get(), &c, 1, &read, nullptr) && read == 1 && c != '\n') {
      if (c != '\r') line += c;
    }
    return line;
  }

  quillet::UniqueKernelHandle process_;
  quillet::UniqueKernelHandle input_;   // the holder's standard input
  quillet::UniqueKernelHandle output_;  // its standard output and error
};

}  // namespace reliability
