// Loopback fakes for the Kafka family's tests: an HTTP server standing in
// for the companion services, a Kafka broker that refuses every SASL
// login, and one that takes connections and never answers. Each listens on
// 127.0.0.1 on a port the kernel picks and stops when destroyed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zevu::kafka::testing {

// A listening socket on 127.0.0.1 with an accept loop on its own thread.
class Listener {
 public:
  explicit Listener(std::function<void(int fd, const std::atomic<bool>& stop)> serve) : serve_(std::move(serve)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 64);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Loop(); });
  }
  ~Listener() {
    stop_ = true;
    thread_.join();
    for (auto& t : conns_) t.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  int accepted() const { return accepted_.load(); }

 private:
  void Loop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      ++accepted_;
      conns_.emplace_back([this, c] {
        serve_(c, stop_);
        ::close(c);
      });
    }
  }
  std::function<void(int, const std::atomic<bool>&)> serve_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
  std::vector<std::thread> conns_;  // only the accept thread adds, joined after it
};

// Reads exactly n bytes unless the peer leaves or `stop` is set.
inline bool ReadFull(int fd, char* out, size_t n, const std::atomic<bool>& stop) {
  size_t got = 0;
  while (got < n) {
    if (stop) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    ssize_t r = ::recv(fd, out + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

inline void WriteAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t w = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (w <= 0) return;
    sent += static_cast<size_t>(w);
  }
}

// ---- HTTP ----

struct HttpSeen {
  std::string method, target, body;
  std::map<std::string, std::string> headers;  // names in lower case
  bool Has(const std::string& lower_name) const { return headers.contains(lower_name); }
  std::string Header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? "" : it->second;
  }
};

struct HttpReply {
  int status = 200;
  std::string reason = "OK";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// One request a connection, answered by `handle` with "Connection: close".
class HttpFake {
 public:
  explicit HttpFake(std::function<HttpReply(const HttpSeen&)> handle)
      : handle_(std::move(handle)), listener_([this](int fd, const std::atomic<bool>& stop) { Serve(fd, stop); }) {}
  int port() const { return listener_.port(); }
  std::string Url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port()) + path; }
  std::vector<HttpSeen> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  void Serve(int fd, const std::atomic<bool>& stop) {
    std::string data;
    char c;
    while (data.find("\r\n\r\n") == std::string::npos) {
      if (!ReadFull(fd, &c, 1, stop)) return;
      data.push_back(c);
    }
    HttpSeen req;
    size_t eol = data.find("\r\n");
    std::string first = data.substr(0, eol);
    size_t sp = first.find(' ');
    req.method = first.substr(0, sp);
    req.target = first.substr(sp + 1, first.rfind(' ') - sp - 1);
    size_t pos = eol + 2;
    while (pos < data.size() - 2) {
      size_t e = data.find("\r\n", pos);
      std::string line = data.substr(pos, e - pos);
      pos = e + 2;
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      while (!value.empty() && value.back() == ' ') value.pop_back();
      req.headers[name] = value;
    }
    if (req.Has("content-length")) {
      size_t n = std::stoul(req.Header("content-length"));
      if (req.Header("expect") == "100-continue") WriteAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
      req.body.resize(n);
      if (n > 0 && !ReadFull(fd, req.body.data(), n, stop)) return;
    }
    {
      std::lock_guard lock(mu_);
      seen_.push_back(req);
    }
    HttpReply reply = handle_(req);
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
    for (const auto& [k, v] : reply.headers) out += k + ": " + v + "\r\n";
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
    WriteAll(fd, out);
  }

  std::function<HttpReply(const HttpSeen&)> handle_;
  std::mutex mu_;
  std::vector<HttpSeen> seen_;  // guarded by mu_
  Listener listener_;           // last: its threads use the members above
};

// ---- Kafka ----

inline void PutI16(std::string& b, int16_t v) {
  b.push_back(static_cast<char>((v >> 8) & 0xff));
  b.push_back(static_cast<char>(v & 0xff));
}
inline void PutI32(std::string& b, int32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<char>((v >> s) & 0xff));
}
inline void PutI64(std::string& b, int64_t v) {
  for (int s = 56; s >= 0; s -= 8) b.push_back(static_cast<char>((v >> s) & 0xff));
}
inline void PutString(std::string& b, const std::string& s) {
  PutI16(b, static_cast<int16_t>(s.size()));
  b += s;
}
inline int32_t GetI32(const char* p) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(p[0])) << 24) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 8) |
                              static_cast<uint32_t>(static_cast<uint8_t>(p[3])));
}
inline int16_t GetI16(const char* p) {
  return static_cast<int16_t>((static_cast<uint16_t>(static_cast<uint8_t>(p[0])) << 8) |
                              static_cast<uint16_t>(static_cast<uint8_t>(p[1])));
}

// A broker that offers SASL PLAIN and SCRAM and refuses every login with
// SASL_AUTHENTICATION_FAILED and kMessage.
class SaslRefusingBroker {
 public:
  static constexpr const char* kMessage = "Authentication failed: Invalid username or password";
  SaslRefusingBroker() : listener_([this](int fd, const std::atomic<bool>& stop) { Serve(fd, stop); }) {}
  std::string address() const { return listener_.address(); }
  int refused() const { return refused_.load(); }

 private:
  void Serve(int fd, const std::atomic<bool>& stop) {
    for (;;) {
      char size[4];
      if (!ReadFull(fd, size, 4, stop)) return;
      int32_t n = GetI32(size);
      if (n < 8 || n > (1 << 20)) return;
      std::string req(static_cast<size_t>(n), '\0');
      if (!ReadFull(fd, req.data(), req.size(), stop)) return;
      const int16_t api = GetI16(req.data());
      const int16_t version = GetI16(req.data() + 2);
      const int32_t correlation = GetI32(req.data() + 4);
      std::string body;
      PutI32(body, correlation);  // every answer here has header version 0
      if (api == 18) {            // ApiVersions
        const bool flexible = version >= 3;
        PutI16(body, 0);
        struct Range {
          int16_t key, min, max;
        } ranges[] = {{18, 0, 3}, {17, 0, 1}, {36, 0, 1}, {3, 0, 4}};
        if (flexible) {
          body.push_back(static_cast<char>(std::size(ranges) + 1));
        } else {
          PutI32(body, static_cast<int32_t>(std::size(ranges)));
        }
        for (const Range& r : ranges) {
          PutI16(body, r.key);
          PutI16(body, r.min);
          PutI16(body, r.max);
          if (flexible) body.push_back(0);
        }
        if (version >= 1) PutI32(body, 0);  // throttle time
        if (flexible) body.push_back(0);
      } else if (api == 17) {  // SaslHandshake
        PutI16(body, 0);
        PutI32(body, 3);
        PutString(body, "PLAIN");
        PutString(body, "SCRAM-SHA-256");
        PutString(body, "SCRAM-SHA-512");
      } else if (api == 36) {  // SaslAuthenticate
        ++refused_;
        PutI16(body, 58);  // SASL_AUTHENTICATION_FAILED
        PutString(body, kMessage);
        PutI32(body, 0);                    // no auth bytes
        if (version >= 1) PutI64(body, 0);  // session lifetime
      } else {
        return;
      }
      std::string frame;
      PutI32(frame, static_cast<int32_t>(body.size()));
      WriteAll(fd, frame + body);
    }
  }
  std::atomic<int> refused_{0};
  Listener listener_;
};

// Takes connections and never answers a byte.
class SilentBroker {
 public:
  SilentBroker()
      : listener_([](int fd, const std::atomic<bool>& stop) {
          char buf[512];
          while (!stop) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            if (::recv(fd, buf, sizeof buf, 0) <= 0) return;
          }
        }) {}
  std::string address() const { return listener_.address(); }
  int accepted() const { return listener_.accepted(); }

 private:
  Listener listener_;
};

}  // namespace zevu::kafka::testing
