// Loopback helpers for tests that start a server: a free port and a plain
// HTTP/1.1 GET.
//
// Servers under test bind port 0 and report the port they got. FreePort is
// only for a program that must be told its port before it starts (the
// desktop shell's stand-in backend, whose port the shell's health wait and
// port clean-up need up front): the port may be taken by someone else in
// between.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace zevu::test {

// A TCP port on 127.0.0.1 that was free a moment ago (the kernel's pick for
// port 0).
inline int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// One HTTP/1.1 GET of `path` on 127.0.0.1:`port` with "Connection: close";
// the whole answer (status line, headers, body), or "" when nothing
// listens. Each read waits at most `timeout`.
inline std::string HttpGet(int port, std::string_view path,
                           std::chrono::seconds timeout = std::chrono::seconds(5)) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{static_cast<time_t>(timeout.count()), 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return "";
  }
  std::string req = "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  send(s, req.data(), req.size(), MSG_NOSIGNAL);
  std::string resp;
  char buf[4096];
  ssize_t n;
  while ((n = recv(s, buf, sizeof buf, 0)) > 0) resp.append(buf, static_cast<size_t>(n));
  close(s);
  return resp;
}

}  // namespace zevu::test
