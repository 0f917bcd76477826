// One plain HTTP/1.1 exchange with the backend on 127.0.0.1, for the
// interface tests that run it with RunningApp.
//
//   test::Answer a = test::Call(app.port(), "POST", "/core/parameters", R"([{"key":"k"}])");
//   EXPECT_EQ(a.status, 200);
//   EXPECT_EQ(a.Json()[0]["key"], "k");
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace zevu::test {

struct Answer {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case
  nlohmann::json Json() const { return nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false); }
};

// The request with an optional body of `content_type`; status 0 when the
// backend cannot be reached.
inline Answer Call(uint16_t port, const std::string& method, const std::string& target, const std::string& body = "",
                   const std::string& content_type = "application/json") {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{30, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return {};
  }
  std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (!body.empty()) {
    req += "Content-Type: " + content_type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  req += "\r\n" + body;
  send(s, req.data(), req.size(), MSG_NOSIGNAL);
  std::string resp;
  char buf[4096];
  ssize_t n;
  while ((n = recv(s, buf, sizeof buf, 0)) > 0) resp.append(buf, static_cast<size_t>(n));
  close(s);
  Answer out;
  if (resp.size() > 12) out.status = std::stoi(resp.substr(9, 3));
  if (size_t end = resp.find("\r\n\r\n"); end != std::string::npos) {
    out.body = resp.substr(end + 4);
    for (size_t at = resp.find("\r\n"); at < end;) {
      size_t next = resp.find("\r\n", at + 2);
      std::string line = resp.substr(at + 2, next - at - 2);
      if (size_t colon = line.find(':'); colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t v = line.find_first_not_of(' ', colon + 1);
        out.headers[name] = v == std::string::npos ? "" : line.substr(v);
      }
      at = next;
    }
  }
  return out;
}

}  // namespace zevu::test
