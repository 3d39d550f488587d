// A TCP server on 127.0.0.1 that accepts one connection, sends the bytes it was given and then
// says nothing until it is destroyed: a network input that stalls.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace vx_test {

class TStallingServer {
 public:
  explicit TStallingServer(std::string prefix = std::string()) : FPrefix(std::move(prefix)) {
    FServer = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (FServer < 0 || ::bind(FServer, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(FServer, 1) != 0)
      return;
    socklen_t len = sizeof(addr);
    ::getsockname(FServer, reinterpret_cast<sockaddr*>(&addr), &len);
    FPort = ntohs(addr.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~TStallingServer() {
    {
      std::lock_guard<std::mutex> g(FLock);
      FReleased = true;
    }
    FRelease.notify_all();
    // A client that never came: the accept is ended by shutting the listening socket.
    if (FServer >= 0) ::shutdown(FServer, SHUT_RDWR);
    if (FThread.joinable()) FThread.join();
    if (FServer >= 0) ::close(FServer);
  }
  TStallingServer(const TStallingServer&) = delete;
  TStallingServer& operator=(const TStallingServer&) = delete;

  bool Listening() const { return FPort != 0; }
  std::string Url() const { return "tcp://127.0.0.1:" + std::to_string(FPort); }

 private:
  void Serve() {
    const int c = ::accept(FServer, nullptr, nullptr);
    if (c < 0) return;
    size_t sent = 0;
    while (sent < FPrefix.size()) {
      const ssize_t n = ::send(c, FPrefix.data() + sent, FPrefix.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    std::unique_lock<std::mutex> g(FLock);
    FRelease.wait(g, [this] { return FReleased; });
    ::close(c);
  }

  std::string FPrefix;
  int FServer = -1;
  int FPort = 0;
  std::mutex FLock;
  std::condition_variable FRelease;
  bool FReleased = false;  // guarded by FLock
  std::thread FThread;
};

}  // namespace vx_test
