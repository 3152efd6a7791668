// The updater's HTTP client against a server of the test's own on the
// loopback address that drips its body one byte at a time, each byte well
// inside the step timeout: the request's deadline ends it, however the body
// is read, and says so; a body that comes in time is whole; Cancel from
// another thread ends a read that waits for a large piece.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "system/http_client.h"

namespace quillet {
namespace {

// Serves each connection "200" with a body of `size` bytes, sent in one go
// or one byte per `gap_ms`. A drip gives up after half a minute, so that a
// client that never ends it fails the test (gave_up()) instead of hanging it.
class LoopbackServer {
 public:
  LoopbackServer(size_t size, int gap_ms) : size_(size), gap_ms_(gap_ms) {
    WSADATA data;
    started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    if (listener_ == INVALID_SOCKET ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ::ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  ~LoopbackServer() {
    stop_ = true;
    ::closesocket(listener_);
    if (thread_.joinable()) thread_.join();
    if (started_) ::WSACleanup();
  }

  uint16_t port() const { return port_; }
  bool gave_up() const { return gave_up_; }

 private:
  void Serve() {
    for (;;) {
      const SOCKET connection = ::accept(listener_, nullptr, nullptr);
      if (connection == INVALID_SOCKET) return;
      Answer(connection);
      ::closesocket(connection);
    }
  }

  void Answer(SOCKET connection) {
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const int got = ::recv(connection, buffer, sizeof(buffer), 0);
      if (got <= 0) return;
      request.append(buffer, static_cast<size_t>(got));
    }
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size_) + "\r\n\r\n";
    ::send(connection, head.data(), static_cast<int>(head.size()), 0);
    if (gap_ms_ == 0) {
      const std::string body(size_, 'q');
      ::send(connection, body.data(), static_cast<int>(body.size()), 0);
      return;
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (size_t sent = 0; sent < size_ && !stop_; ++sent) {
      if (std::chrono::steady_clock::now() > give_up) {
        gave_up_ = true;
        return;
      }
      if (::send(connection, "q", 1, 0) != 1) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms_));
    }
  }

  const size_t size_;
  const int gap_ms_;
  bool started_ = false;
  SOCKET listener_ = INVALID_SOCKET;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> gave_up_{false};
  std::thread thread_;
};

constexpr uint32_t kStepTimeoutMs = 3000;

HttpTarget Loopback(uint16_t port) { return {false, "127.0.0.1", port, "/body?token=t"}; }

TEST(HttpClientTest, TheDeadlineEndsADripHoweverTheBodyIsRead) {
  const struct {
    const char* name;
    BodyPieces pieces;
  } cases[] = {
      {"as they arrive", BodyPieces::kAsTheyArrive},
      // One read waits for a whole MiB: only the timer can end it.
      {"in large pieces", BodyPieces::kLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(4096, 100);
    ASSERT_NE(server.port(), 0);
    HttpClient client("Quillet/test", kStepTimeoutMs);
    size_t received = 0;
    const HttpAnswer answer = client.Get(
        Loopback(server.port()),
        [&](const uint8_t*, size_t size) {
          received += size;
          return true;
        },
        c.pieces, 1500);
    EXPECT_FALSE(server.gave_up()) << "the client waited for the server to give up";
    EXPECT_TRUE(answer.deadline_passed);
    EXPECT_FALSE(answer.answered);
    EXPECT_LT(received, 4096u);
  }
}

TEST(HttpClientTest, ABodyThatComesInTimeIsWholeAndTheNextRequestHasADeadlineOfItsOwn) {
  LoopbackServer server(300 * 1024, 0);
  ASSERT_NE(server.port(), 0);
  HttpClient client("Quillet/test", kStepTimeoutMs);
  for (const BodyPieces pieces : {BodyPieces::kLarge, BodyPieces::kAsTheyArrive}) {
    size_t received = 0;
    const HttpAnswer answer = client.Get(
        Loopback(server.port()),
        [&](const uint8_t*, size_t size) {
          received += size;
          return true;
        },
        pieces, 20000);
    EXPECT_TRUE(answer.answered);
    EXPECT_EQ(answer.status, 200);
    EXPECT_FALSE(answer.body_cut);
    EXPECT_FALSE(answer.deadline_passed);
    EXPECT_EQ(received, 300u * 1024);
  }
}

TEST(HttpClientTest, CancelEndsAReadThatWaitsForALargePiece) {
  LoopbackServer server(4096, 100);
  ASSERT_NE(server.port(), 0);
  HttpClient client("Quillet/test", kStepTimeoutMs);
  std::thread canceller([&] {
    // The head has come once the request waits for the body.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    client.Cancel();
  });
  const HttpAnswer answer = client.Get(
      Loopback(server.port()), [](const uint8_t*, size_t) { return true; }, BodyPieces::kLarge);
  canceller.join();
  EXPECT_FALSE(server.gave_up()) << "the client waited for the server to give up";
  EXPECT_FALSE(answer.deadline_passed);
  EXPECT_TRUE(!answer.answered || answer.body_cut);
  // Later requests end at once too.
  const HttpAnswer later =
      client.Get(Loopback(server.port()), [](const uint8_t*, size_t) { return true; });
  EXPECT_FALSE(later.answered);
  EXPECT_FALSE(later.deadline_passed);
}

}  // namespace
}  // namespace quillet
