// A listening tap in front of Kafka brokers, for the family's peer tests:
// one loopback port per broker that forwards every byte both ways
// unchanged and reads the group exchanges passing through, so that a test
// learns the member bytes real clients and a real coordinator exchanged:
// each member's subscription (from the JoinGroup answer the group's leader
// gets) and each member's assignment (from the leader's SyncGroup request).
//
// Clients reach the tap through librdkafka's connect callback
// (TapConnect): a connection to a broker's port is made to its tap port
// instead, so the cluster's metadata needs no rewriting. Only the classic
// (non-flexible) encodings are read: JoinGroup up to version 5 and
// SyncGroup up to version 3, which is all librdkafka's mock cluster speaks.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zevu::kafka::testing {

// What the tap saw of one group's latest rebalance.
struct TappedGroup {
  std::string protocol;                          // the chosen assignor
  std::map<std::string, std::string> metadata;   // member id -> subscription bytes
  std::map<std::string, std::string> assignment; // member id -> assignment bytes
};

class KafkaTap {
 public:
  // Taps every port of `broker_ports`.
  explicit KafkaTap(const std::vector<int>& broker_ports) {
    for (int upstream : broker_ports) {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      int one = 1;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0) {
        close(fd);
        continue;
      }
      socklen_t len = sizeof a;
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
      ports_[upstream] = ntohs(a.sin_port);
      listeners_.push_back(fd);
      threads_.emplace_back([this, fd, upstream] { Accept(fd, upstream); });
    }
  }
  ~KafkaTap() {
    stop_ = true;
    for (int fd : listeners_) shutdown(fd, SHUT_RDWR);
    for (std::thread& t : threads_) t.join();
    for (int fd : listeners_) close(fd);
  }
  KafkaTap(const KafkaTap&) = delete;
  KafkaTap& operator=(const KafkaTap&) = delete;

  bool ok(size_t brokers) const { return ports_.size() == brokers; }
  // The tap port of a broker port (0 when not tapped).
  int TapPort(int upstream) const {
    auto it = ports_.find(upstream);
    return it == ports_.end() ? 0 : it->second;
  }
  std::optional<TappedGroup> Group(const std::string& id) {
    std::lock_guard lock(mu_);
    auto it = groups_.find(id);
    if (it == groups_.end()) return std::nullopt;
    return it->second;
  }

 private:
  // Big-endian reads over one frame; a read past the end sets `bad`.
  struct Reader {
    const std::string& b;
    size_t at;
    bool bad = false;
    bool Has(size_t n) {
      if (at + n > b.size()) bad = true;
      return !bad;
    }
    int64_t Int(int bytes) {
      if (!Has(static_cast<size_t>(bytes))) return 0;
      uint64_t v = 0;
      for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<uint8_t>(b[at++]);
      if (bytes == 2) return static_cast<int16_t>(v);
      if (bytes == 4) return static_cast<int32_t>(v);
      return static_cast<int64_t>(v);
    }
    std::string Str() {
      int64_t n = Int(2);
      if (n < 0 || !Has(static_cast<size_t>(n))) return "";
      std::string s = b.substr(at, static_cast<size_t>(n));
      at += static_cast<size_t>(n);
      return s;
    }
    std::string Bytes() {
      int64_t n = Int(4);
      if (n <= 0 || !Has(static_cast<size_t>(n))) return "";
      std::string s = b.substr(at, static_cast<size_t>(n));
      at += static_cast<size_t>(n);
      return s;
    }
  };

  struct Pending {
    int16_t key = 0;
    int16_t version = 0;
    std::string group;
  };

  void Accept(int listener, int upstream) {
    std::vector<std::thread> conns;
    while (!stop_) {
      int client = accept(listener, nullptr, nullptr);
      if (client < 0) break;
      conns.emplace_back([this, client, upstream] { Forward(client, upstream); });
    }
    for (std::thread& t : conns) t.join();
  }

  void Forward(int client, int upstream_port) {
    int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(upstream_port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(server);
      close(client);
      return;
    }
    std::map<int32_t, Pending> pending;  // by correlation id
    std::string up, down;                // bytes not yet read as whole frames
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buf[1 << 16];
    while (!stop_) {
      int n = poll(fds, 2, 100);
      if (n < 0 && errno != EINTR) break;
      if (n <= 0) continue;
      bool closed = false;
      for (int i = 0; i < 2 && !closed; ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        ssize_t got = recv(fds[i].fd, buf, sizeof buf, 0);
        if (got <= 0) {
          closed = true;
          break;
        }
        if (!SendAll(fds[1 - i].fd, buf, static_cast<size_t>(got))) {
          closed = true;
          break;
        }
        std::string& acc = i == 0 ? up : down;
        acc.append(buf, static_cast<size_t>(got));
        while (acc.size() >= 4) {
          Reader r{acc, 0};
          const auto size = static_cast<size_t>(r.Int(4));
          if (acc.size() < 4 + size) break;
          std::string frame = acc.substr(4, size);
          acc.erase(0, 4 + size);
          if (i == 0) {
            Request(frame, pending);
          } else {
            Response(frame, pending);
          }
        }
      }
      if (closed) break;
    }
    close(server);
    close(client);
  }

  static bool SendAll(int fd, const char* p, size_t n) {
    while (n > 0) {
      ssize_t sent = send(fd, p, n, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      p += sent;
      n -= static_cast<size_t>(sent);
    }
    return true;
  }

  void Request(const std::string& frame, std::map<int32_t, Pending>& pending) {
    Reader r{frame, 0};
    Pending p;
    p.key = static_cast<int16_t>(r.Int(2));
    p.version = static_cast<int16_t>(r.Int(2));
    const auto corr = static_cast<int32_t>(r.Int(4));
    if (p.key != 11 && p.key != 14) return;  // JoinGroup, SyncGroup
    r.Str();                                  // client id
    p.group = r.Str();
    if (r.bad) return;
    pending[corr] = p;
    if (p.key != 14 || p.version > 3) return;
    r.Int(4);  // generation
    r.Str();   // member id
    if (p.version >= 3) r.Str();  // group instance id
    const int64_t n = r.Int(4);
    std::map<std::string, std::string> assigned;
    for (int64_t k = 0; k < n && !r.bad; ++k) {
      std::string member = r.Str();
      assigned[member] = r.Bytes();
    }
    if (r.bad || assigned.empty()) return;  // only the leader hands out assignments
    std::lock_guard lock(mu_);
    groups_[p.group].assignment = std::move(assigned);
  }

  void Response(const std::string& frame, std::map<int32_t, Pending>& pending) {
    Reader r{frame, 0};
    const auto corr = static_cast<int32_t>(r.Int(4));
    auto it = pending.find(corr);
    if (it == pending.end()) return;
    Pending p = it->second;
    pending.erase(it);
    if (p.key != 11 || p.version > 5) return;
    if (p.version >= 2) r.Int(4);  // throttle time
    if (r.Int(2) != 0) return;     // a refused join
    r.Int(4);                      // generation
    std::string protocol = r.Str();
    r.Str();  // leader
    r.Str();  // own member id
    const int64_t n = r.Int(4);
    std::map<std::string, std::string> members;
    for (int64_t k = 0; k < n && !r.bad; ++k) {
      std::string member = r.Str();
      if (p.version >= 5) r.Str();  // group instance id
      members[member] = r.Bytes();
    }
    if (r.bad || members.empty()) return;  // only the leader learns the members
    std::lock_guard lock(mu_);
    TappedGroup& g = groups_[p.group];
    g.protocol = std::move(protocol);
    g.metadata = std::move(members);
  }

  std::atomic<bool> stop_{false};
  std::map<int, int> ports_;  // broker port -> tap port
  std::vector<int> listeners_;
  std::vector<std::thread> threads_;
  std::mutex mu_;
  std::map<std::string, TappedGroup> groups_;  // guarded by mu_
};

// librdkafka's connect callback (rd_kafka_conf_set_connect_cb) with a
// KafkaTap as its opaque: a connection to a tapped broker port goes to its
// tap port.
inline int TapConnect(int sockfd, const sockaddr* addr, int addrlen, const char* /*id*/, void* opaque) {
  auto* tap = static_cast<KafkaTap*>(opaque);
  sockaddr_in to{};
  if (addr->sa_family == AF_INET && static_cast<size_t>(addrlen) >= sizeof to) {
    std::memcpy(&to, addr, sizeof to);
    if (int port = tap->TapPort(ntohs(to.sin_port)); port != 0) to.sin_port = htons(static_cast<uint16_t>(port));
    addr = reinterpret_cast<const sockaddr*>(&to);
    addrlen = sizeof to;
  }
  if (::connect(sockfd, addr, static_cast<socklen_t>(addrlen)) == -1 && errno != EINPROGRESS) return errno;
  return 0;
}

}  // namespace zevu::kafka::testing
