// The real engine DLL and stand-in application in process: the test is the
// platform side, the application replays a request file against it.
#include <windows.h>
#include <io.h>

#include <cstdio>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>
#include <thread>

#include "client/basic_message_channel.h"
#include "client/flutter_view_controller.h"
#include "client/plugin_registrar.h"
#include "client/standard_message_codec.h"
#include "system/text_conversion.h"
#include "tests/support/quillet_process.h"

namespace {

using flutter::BinaryReply;
using flutter::EncodableList;
using flutter::EncodableValue;
using quillet_test::Hex;

// Runs the message loop of this (the platform) thread until `done` or time-out.
bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms = 20000) {
  // The 64-bit tick count does not wrap in practice. The time-out is checked only after done() has
  // said no, so a condition that already holds returns true even with a time-out of zero.
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  while (!done()) {
    if (GetTickCount64() >= deadline) return false;
    // With no handles to wait for, this wakes on input or after 50 ms. The short slice matters
    // because done() may depend on something another thread changed without posting a message
    // here.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG message;
    // The queue is drained completely before the next wait, because MsgWaitForMultipleObjects does
    // not wake for messages an earlier peek has already seen and left behind.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

// Captures standard error at the descriptor, where the engine DLL (with a
// runtime of its own, so std::cerr of this program does not see it) and the
// client layer both write.
class StderrCapture {
 public:
  StderrCapture() : path_(quillet_test::NewTempDir() + L"\\stderr.txt") {
    // Both flushes come before the switch, so text buffered earlier goes to the real standard
    // error and not into the capture.
    std::cerr.flush();
    std::fflush(stderr);
    saved_ = _dup(2);
    FILE* file = _wfopen(path_.c_str(), L"wb");
    // Descriptor 2 now refers to the file as well, so closing the stream afterwards releases only
    // the stream's own descriptor and the capture stays open.
    _dup2(_fileno(file), 2);
    std::fclose(file);
  }
  ~StderrCapture() { Restore(); }
  // Ends the capture, since the file is read only after standard error is restored and the buffers
  // are flushed into it. Call it after the work under test; a second call, as in the failure
  // messages below, reads the same file again.
  std::string text() {
    Restore();
    return quillet_test::ReadFileBytes(path_);
  }

 private:
  void Restore() {
    // A value of -1 means there is nothing left to restore, which lets the destructor run after
    // text() without closing the descriptor twice.
    if (saved_ < 0) return;
    // Flushed while descriptor 2 still points at the file; otherwise buffered text would miss the
    // capture and appear on the real standard error.
    std::cerr.flush();
    std::fflush(stderr);
    _dup2(saved_, 2);
    _close(saved_);
    saved_ = -1;
  }
  std::wstring path_;
  int saved_ = -1;
};

class EngineTest : public ::testing::Test {
 protected:
  // Starts the engine on the staged data folder with `requests` to replay.
  void Start(const std::vector<std::string>& requests, const std::wstring& data_dir = L"") {
    // The request file and both variables must be in place before the view controller is created,
    // because creating it starts the application that replays them. Tests may still set their
    // handlers after Start() returns, as messages reach them once this thread pumps.
    folder_ = quillet_test::NewTempDir();
    std::string text;
    for (const auto& line : requests) text += line + "\n";
    quillet_test::WriteFileBytes(folder_ + L"\\replay.txt", text);
    SetEnvironmentVariableW(L"QUILLET_REPLAY", (folder_ + L"\\replay.txt").c_str());
    SetEnvironmentVariableW(L"QUILLET_REPLAY_OUT", (folder_ + L"\\out.txt").c_str());
    project_ = std::make_unique<flutter::AppProject>(
        data_dir.empty() ? quillet_test::StagedAppDir() + L"\\data" : data_dir);
    project_->set_dart_entrypoint_arguments({"one", "two"});
    controller_ = std::make_unique<flutter::FlutterViewController>(320, 200, *project_);
    // The engine is null when the controller could not be created, and messenger() would then
    // dereference it.
    if (controller_->engine()) {
      messenger()->SetMessageHandler("quillet.window",
                                     [this](const uint8_t*, size_t, BinaryReply reply) {
                                       closed_ = true;
                                       // The standard codec's form of a list with one null: 0c for
                                       // a list, 01 for its size, 00 for null.
                                       const uint8_t null_result[] = {0x0c, 0x01, 0x00};
                                       reply(null_result, sizeof(null_result));
                                     });
    }
  }

  // Valid only between a successful Start() and the reset of controller_.
  flutter::BinaryMessenger* messenger() { return controller_->engine()->messenger(); }

  // Waits for the application's final close request and returns its output.
  std::vector<std::string> Finish() {
    // An expectation rather than an assertion, so after a time-out the lines written so far are
    // still returned and show up in the caller's comparison.
    EXPECT_TRUE(PumpUntil([this] { return closed_.load(); })) << "the replay never finished";
    std::istringstream out(quillet_test::ReadFileBytes(folder_ + L"\\out.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
  }

  void TearDown() override {
    // Does nothing if the test has already destroyed the controller itself. The variables are
    // process-wide, so they are removed afterwards to keep a later test from replaying this one's
    // file.
    controller_.reset();
    SetEnvironmentVariableW(L"QUILLET_REPLAY", nullptr);
    SetEnvironmentVariableW(L"QUILLET_REPLAY_OUT", nullptr);
  }

  std::wstring folder_;
  std::unique_ptr<flutter::AppProject> project_;
  std::unique_ptr<flutter::FlutterViewController> controller_;
  std::atomic<bool> closed_{false};
};

TEST_F(EngineTest, DeliversOnThePlatformThreadAndReplaysInOrder) {
  const DWORD platform_thread = GetCurrentThreadId();
  std::vector<DWORD> threads;
  std::vector<std::string> seen;
  // The comment, the blank line and the sleep produce no output. The payload 0c0107016b is a list
  // holding the text "k", and the second test.a request has no bytes at all.
  Start({"# a comment", "", "test.a 0c0107016b", "test.a ", "test.none 00", "sleep 10"});
  messenger()->SetMessageHandler("test.a", [&](const uint8_t* m, size_t n, BinaryReply reply) {
    threads.push_back(GetCurrentThreadId());
    seen.push_back(Hex(std::vector<uint8_t>(m, m + n)));
    const uint8_t answer[] = {0x01};
    reply(answer, 1);
  });
  std::vector<std::string> lines = Finish();
  // The first line holds the entrypoint arguments in hex: 6f6e65 is "one" and 74776f is "two". A
  // dash stands for an empty reply, here because test.none has no handler.
  EXPECT_EQ(lines, (std::vector<std::string>{"args 6f6e65 74776f", "test.a 01", "test.a 01",
                                             "test.none -"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"0c0107016b", ""}));
  for (DWORD thread : threads) EXPECT_EQ(thread, platform_thread);
}

TEST_F(EngineTest, ReplyLaterFromAnotherThread) {
  std::thread worker;
  Start({"test.later 02"});
  messenger()->SetMessageHandler("test.later", [&](const uint8_t*, size_t, BinaryReply reply) {
    // The reply is captured by copy, as the handler returns long before the thread uses it.
    worker = std::thread([reply] {
      Sleep(50);
      const uint8_t answer[] = {0x07, 0x01, 0x78};
      reply(answer, sizeof(answer));
    });
  });
  std::vector<std::string> lines = Finish();
  // Joined before the assertion below, which may leave the function: destroying a std::thread that
  // is still joinable ends the process.
  worker.join();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "test.later 070178");
}

TEST_F(EngineTest, SecondReplyIsIgnoredWithALine) {
  StderrCapture cerr;
  // Two requests, so that a duplicate 02 from the first would be noticed if it were taken as the
  // answer to the second.
  Start({"test.twice 00", "test.twice 00"});
  messenger()->SetMessageHandler("test.twice", [](const uint8_t*, size_t, BinaryReply reply) {
    const uint8_t first[] = {0x01}, second[] = {0x02};
    reply(first, 1);
    reply(second, 1);
  });
  std::vector<std::string> lines = Finish();
  EXPECT_EQ(lines,
            (std::vector<std::string>{"args 6f6e65 74776f", "test.twice 01", "test.twice 01"}));
  EXPECT_NE(
      cerr.text().find("Error: Response can be set only once. Ignoring duplicate response.\n"),
      std::string::npos)
      << cerr.text();
}

TEST_F(EngineTest, HandlerReplacementAndRemoval) {
  Start({"test.swap 00", "test.swap 00"});
  int calls_a = 0, calls_b = 0;
  messenger()->SetMessageHandler("test.swap", [&](const uint8_t*, size_t, BinaryReply reply) {
    ++calls_a;
    const uint8_t a[] = {0x0a};
    reply(a, 1);
  });
  // Replaces the first handler before this thread has pumped anything, so calls_a stays 0. It
  // removes itself while it is still running, and the second request then reads as a dash.
  messenger()->SetMessageHandler("test.swap", [&](const uint8_t*, size_t, BinaryReply reply) {
    ++calls_b;
    const uint8_t b[] = {0x0b};
    reply(b, 1);
    // After the first request nobody listens any more.
    messenger()->SetMessageHandler("test.swap", nullptr);
  });
  std::vector<std::string> lines = Finish();
  EXPECT_EQ(lines, (std::vector<std::string>{"args 6f6e65 74776f", "test.swap 0b", "test.swap -"}));
  EXPECT_EQ(calls_a, 0);
  EXPECT_EQ(calls_b, 1);
}

TEST_F(EngineTest, UndecodableMessageNeverReachesTheHandler) {
  StderrCapture cerr;
  // 0c05 announces five elements and holds none, so decoding fails. 0c0101 is a list holding true,
  // which the handler echoes.
  Start({"test.codec 0c05", "test.codec 0c0101"});
  int calls = 0;
  flutter::BasicMessageChannel channel(messenger(), "test.codec",
                                       &flutter::StandardMessageCodec::GetInstance());
  channel.SetMessageHandler([&](const EncodableValue& message, const flutter::MessageReply& reply) {
    ++calls;
    reply(message);
  });
  std::vector<std::string> lines = Finish();
  EXPECT_EQ(lines,
            (std::vector<std::string>{"args 6f6e65 74776f", "test.codec -", "test.codec 0c0101"}));
  EXPECT_EQ(calls, 1);
  EXPECT_NE(cerr.text().find("Unable to decode message on channel test.codec"), std::string::npos)
      << cerr.text();
}

// Nothing unwinds into the engine: a handler that throws leaves a line, the
// request gets its empty reply, and the next one is handled as usual.
TEST_F(EngineTest, HandlerThatThrowsIsAnsweredEmptyAndTheNextRequestGoesOn) {
  StderrCapture cerr;
  Start({"test.throw 00", "test.throw 01"});
  messenger()->SetMessageHandler("test.throw", [](const uint8_t* m, size_t n, BinaryReply reply) {
    if (n == 1 && m[0] == 0) throw std::bad_alloc();
    reply(m, n);
  });
  std::vector<std::string> lines = Finish();
  EXPECT_EQ(lines,
            (std::vector<std::string>{"args 6f6e65 74776f", "test.throw -", "test.throw 01"}));
  EXPECT_NE(cerr.text().find("Unhandled exception in the handler of channel test.throw\n"),
            std::string::npos)
      << cerr.text();
}

TEST_F(EngineTest, ReplyAfterShutdownIsDroppedAndRegistrarsAreDestroyed) {
  struct Flagging : flutter::Plugin {
    explicit Flagging(bool* gone) : gone_(gone) {}
    ~Flagging() override { *gone_ = true; }
    bool* gone_;
  };
  bool plugin_gone = false;
  // Declared outside the handler so that the reply outlives the engine it came from.
  BinaryReply kept;
  Start({"test.keep 00"});
  auto* registrar =
      flutter::PluginRegistrarManager::GetInstance()->GetRegistrar<flutter::PluginRegistrarWindows>(
          controller_->engine()->GetRegistrarForPlugin("TestPlugin"));
  ASSERT_NE(registrar, nullptr);
  registrar->AddPlugin(std::make_unique<Flagging>(&plugin_gone));
  bool received = false;
  messenger()->SetMessageHandler("test.keep", [&](const uint8_t*, size_t, BinaryReply reply) {
    kept = reply;
    received = true;
  });
  // Finish() would not fit here: the request stays unanswered, and the test wants the shutdown to
  // happen while it is pending.
  ASSERT_TRUE(PumpUntil([&] { return received; }));
  controller_.reset();  // the application is told no reply will come, and stops
  EXPECT_TRUE(plugin_gone);
  const uint8_t late[] = {0x01};
  kept(late, 1);  // must neither crash nor reach anyone
  // Releasing the held reply after the engine has gone is part of the test too.
  kept = nullptr;
}

TEST_F(EngineTest, RequestNobodyAnswersReadsTimeout) {
  Start({"test.silent 00", "test.after 00"});
  // Keeps the reply alive but unused. The five-second wait fits within the 20 seconds PumpUntil
  // allows, and test.after shows that the replay continues afterwards.
  std::vector<BinaryReply> kept;
  messenger()->SetMessageHandler("test.silent", [&](const uint8_t*, size_t, BinaryReply reply) {
    kept.push_back(std::move(reply));  // held past the application's five seconds
  });
  std::vector<std::string> lines = Finish();
  EXPECT_EQ(lines, (std::vector<std::string>{"args 6f6e65 74776f", "test.silent timeout",
                                             "test.after -"}));
}

TEST(EngineStandaloneTest, RegistrarOfAnEngineThatIsNotRunning) {
  StderrCapture cerr;
  flutter::AppProject project(quillet_test::StagedAppDir() + L"\\data");
  // Constructed but never run, which is the state the error text describes.
  flutter::FlutterEngine engine(project);
  EXPECT_EQ(engine.GetRegistrarForPlugin("Anything"), nullptr);
  EXPECT_EQ(cerr.text(),
            "Cannot get plugin registrar on an engine that isn't running; call Run first.\n");
}

TEST(EngineStandaloneTest, MissingApplicationFilesFailTheViewController) {
  for (const wchar_t* missing : {L"data\\flutter_assets", L"data\\icudtl.dat", L"data\\app.so"}) {
    // A fresh copy for each round, so exactly one item is missing at a time.
    const std::wstring app = quillet_test::CopyStagedApp();
    ASSERT_FALSE(app.empty());
    const std::wstring path = app + L"\\" + missing;
    // If the path does not exist, the attributes come back with all bits set, so this branch is
    // taken and its assertion fails.
    if (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
      ASSERT_TRUE(RemoveDirectoryW(path.c_str()));
    } else {
      ASSERT_TRUE(DeleteFileW(path.c_str()));
    }
    StderrCapture cerr;
    flutter::AppProject project(app + L"\\data");
    flutter::FlutterViewController controller(100, 100, project);
    EXPECT_EQ(controller.engine(), nullptr) << quillet::NativeToUtf8(missing);
    EXPECT_EQ(controller.view(), nullptr);
    // Compares the whole text, so any additional line on standard error fails the test.
    EXPECT_EQ(cerr.text(), "Failed to create view controller.\n");
  }
}

}  // namespace
