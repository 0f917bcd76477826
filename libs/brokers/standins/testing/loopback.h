// For tests and benchmarks: TCP servers on a loopback port of their own
// (port 0), each in one of three manners:
//   kAnswer  accepts, reads what comes, answers "+PONG\r\n" and closes;
//   kSilent  never accepts: the kernel completes connections into the
//            backlog and nothing is ever said (a hung broker);
//   kClose   accepts and closes at once.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <thread>

namespace zevu::standins::testing {

class LoopbackServer {
 public:
  enum Manner { kAnswer, kSilent, kClose };

  explicit LoopbackServer(Manner manner) : manner_(manner) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4096) != 0) {
      throw std::runtime_error("loopback server: cannot listen");
    }
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (manner_ != kSilent) thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  uint16_t port() const { return port_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      if (manner_ == kAnswer) {
        pollfd q{.fd = c, .events = POLLIN, .revents = 0};
        char buf[512];
        if (::poll(&q, 1, 20) > 0) (void)::recv(c, buf, sizeof buf, MSG_DONTWAIT);
        (void)::send(c, "+PONG\r\n", 7, MSG_NOSIGNAL);
      }
      ::close(c);
    }
  }

  Manner manner_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace zevu::standins::testing
