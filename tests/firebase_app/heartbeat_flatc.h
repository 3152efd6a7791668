// Test helper: decodes a heartbeat file with flatc (--json --raw-binary
// against heartbeats.fbs), a reader independent of the store's own. Under
// Wine the Linux flatc is started directly; it sees Unix paths only, so the
// files live in a scratch folder inside the build tree.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "system/unique_handle.h"
#endif

namespace firebase::test {

class FlatcScratch {
 public:
  FlatcScratch() {
    static std::atomic<int> counter{0};
    const std::string name = "heartbeat_flatc_" + std::to_string(counter++);
#ifdef _WIN32
    const char* build = std::getenv("QUILLET_BUILD_DIR");
    unix_ = std::string(build ? build : "/tmp") + "/" + name;
    std::string windows = "Z:" + unix_;
    for (char& c : windows) c = c == '/' ? '\\' : c;
    path_ = std::filesystem::u8path(windows);
#else
    path_ = std::filesystem::temp_directory_path() / name;
    unix_ = path_.string();
#endif
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    std::filesystem::create_directories(path_);
  }
  ~FlatcScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  FlatcScratch(const FlatcScratch&) = delete;
  FlatcScratch& operator=(const FlatcScratch&) = delete;

  // Where to put the file that Json() decodes.
  std::filesystem::path file() const { return path_ / "heartbeats.bin"; }

  // flatc's JSON for file(), without trailing white space; empty when flatc
  // rejected it.
  std::string Json() const {
    Run("--json --strict-json --raw-binary -o " + unix_ + "/json " + HEARTBEAT_SCHEMA + " -- " +
        unix_ + "/heartbeats.bin");
    std::string text = ReadText(path_ / "json" / "heartbeats.json");
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
  }

  // The buffer that flatc builds from `json`; empty when flatc rejected it.
  std::vector<uint8_t> Binary(const std::string& json) const {
    std::ofstream(path_ / "input.json", std::ios::binary) << json;
    Run("-b -o " + unix_ + "/binary " + HEARTBEAT_SCHEMA + " " + unix_ + "/input.json");
    const std::string bytes = ReadText(path_ / "binary" / "input.bin");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }

 private:
  static std::string ReadText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }

  // Runs flatc with `arguments` to its end; success shows in the files it writes.
  void Run(const std::string& arguments) const {
    const std::string command = std::string(QUILLET_FLATC) + " " + arguments;
#ifdef _WIN32
    // Wine starts a Unix program without a handle that waits for it, so a
    // shell around it leaves a mark when it is done.
    const std::string done = unix_ + "/flatc.done";
    const std::string shell = "/bin/sh -c \"" + command + "; touch " + done + "\"";
    std::wstring wide(shell.begin(), shell.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
      ADD_FAILURE() << "cannot start " << shell << ": error " << ::GetLastError();
      return;
    }
    const quillet::UniqueKernelHandle process_handle(process.hProcess);
    const quillet::UniqueKernelHandle thread_handle(process.hThread);
    const std::filesystem::path mark = path_ / "flatc.done";
    // Bounded only so a broken set-up fails instead of hanging.
    for (int i = 0; i < 3000 && !std::filesystem::exists(mark); ++i) ::Sleep(10);
    ASSERT_TRUE(std::filesystem::exists(mark)) << "flatc did not finish: " << shell;
    std::filesystem::remove(mark);
#else
    [[maybe_unused]] const int status = std::system(command.c_str());
#endif
  }

  std::filesystem::path path_;
  std::string unix_;
};

}  // namespace firebase::test
