// A plain HTTP server on a loopback port that answers every request with
// 200 and "{}" and keeps each request's target ("/step/a?run=3"), for the
// tests and benchmarks that count what a backend's REST steps sent: it
// lives in the test's process, so it outlives the backends it watches.
//
//   test::RecordingServer rec;
//   // a stored request with url "http://127.0.0.1:" + rec.port() + "/first"
//   EXPECT_TRUE(rec.WaitFor("/first", 1, 60s));
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zevu::test {

class RecordingServer {
 public:
  RecordingServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 512) == 0) {
      socklen_t len = sizeof a;
      getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin_port);
    }
    for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { Serve(); });
  }
  ~RecordingServer() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
    close(fd_);
  }
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  int port() const { return port_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // How many requests had the target `target` (path and query as sent).
  int Count(const std::string& target) const {
    std::lock_guard lock(mu_);
    auto it = counts_.find(target);
    return it == counts_.end() ? 0 : it->second;
  }
  // Every target in arrival order.
  std::vector<std::string> All() const {
    std::lock_guard lock(mu_);
    return all_;
  }
  int Total() const {
    std::lock_guard lock(mu_);
    return static_cast<int>(all_.size());
  }
  // Waits (bounded) until `target` has come `n` times.
  bool WaitFor(const std::string& target, int n, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] {
      auto it = counts_.find(target);
      return it != counts_.end() && it->second >= n;
    });
  }
  // Calls `fn` with each request's target as it comes, before it is
  // answered (the sender waits for its answer meanwhile); set before the
  // requests come.
  void OnRequest(std::function<void(const std::string& target)> fn) {
    std::lock_guard lock(mu_);
    on_request_ = std::move(fn);
  }
  // Waits (bounded) until `n` requests have come in all.
  bool WaitTotal(int n, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return static_cast<int>(all_.size()) >= n; });
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);  // another thread may have taken it
      if (c < 0) continue;
      int flags = 0;
      (void)ioctl(c, FIONBIO, &flags);  // the connection itself blocks
      std::string got;
      char buf[4096];
      // Read until the head ends (the steps send no bodies that matter).
      while (got.find("\r\n\r\n") == std::string::npos) {
        pollfd q{c, POLLIN, 0};
        if (poll(&q, 1, 5000) <= 0) break;
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
      }
      const size_t sp = got.find(' ');
      const size_t sp2 = sp == std::string::npos ? sp : got.find(' ', sp + 1);
      if (sp2 != std::string::npos) {
        std::string target = got.substr(sp + 1, sp2 - sp - 1);
        std::function<void(const std::string&)> hook;
        {
          std::lock_guard lock(mu_);
          hook = on_request_;
        }
        if (hook) hook(target);
        std::lock_guard lock(mu_);
        counts_[target]++;
        all_.push_back(std::move(target));
        cv_.notify_all();
      }
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
      (void)send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
      close(c);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::function<void(const std::string&)> on_request_;
  std::map<std::string, int> counts_;
  std::vector<std::string> all_;
};

}  // namespace zevu::test
