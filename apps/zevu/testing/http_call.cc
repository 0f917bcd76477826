/*
 * Each call opens its own loopback socket: Exchange writes the request and reads until the peer
 * closes, then Parse cuts the raw text into an Answer. A failed connect travels as an empty
 * string, which Parse leaves at status 0. The calls share no state.
 */
#include "apps/zevu/testing/http_call.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

namespace zevu::test {
namespace {

std::string Exchange(uint16_t port, std::string_view method, std::string_view target, std::string_view header_lines,
                     std::string_view body, std::string_view content_type) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return "";
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{30, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return "";
  }
  // `header_lines` goes in unchanged, so each of its lines must bring its own \r\n. Connection:
  // close lets the read loop below end when the peer closes, without waiting for the timeout.
  std::string req = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n" + std::string(header_lines) +
                    "Connection: close\r\n";
  if (!body.empty()) {
    req += "Content-Type: " + std::string(content_type) + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  req += "\r\n";
  req += body;
  for (size_t sent = 0; sent < req.size();) {
    // send may take only part of the request, hence the loop. With MSG_NOSIGNAL a peer that closed
    // early gives an error here; SIGPIPE would end the test program.
    ssize_t n = send(s, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string resp;
  char buf[4096];
  ssize_t n;
  while ((n = recv(s, buf, sizeof buf, 0)) > 0) resp.append(buf, static_cast<size_t>(n));
  close(s);
  return resp;
}

Answer Parse(const std::string& resp) {
  Answer out;
  // In "HTTP/1.1 200 OK" the code sits at offsets 9 to 11.
  if (resp.size() > 12) out.status = std::stoi(resp.substr(9, 3));
  if (size_t end = resp.find("\r\n\r\n"); end != std::string::npos) {
    out.body = resp.substr(end + 4);
    // Each round starts at the \r\n before a header line. The last header's own \r\n is the one at
    // `end`, which stops the loop.
    for (size_t at = resp.find("\r\n"); at < end;) {
      size_t next = resp.find("\r\n", at + 2);
      std::string line = resp.substr(at + 2, next - at - 2);
      if (size_t colon = line.find(':'); colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t v = line.find_first_not_of(' ', colon + 1);
        // A name that comes twice keeps its last value.
        out.headers[name] = v == std::string::npos ? "" : line.substr(v);
      }
      at = next;
    }
  }
  return out;
}

}  // namespace

std::string RawCall(uint16_t port, std::string_view method, std::string_view target, std::string_view body,
                    std::string_view content_type) {
  return Exchange(port, method, target, "Host: 127.0.0.1\r\n", body, content_type);
}

Answer Call(uint16_t port, std::string_view method, std::string_view target, std::string_view body,
            std::string_view content_type) {
  return Parse(RawCall(port, method, target, body, content_type));
}

Answer CallWithHeaders(uint16_t port, std::string_view method, std::string_view target, std::string_view header_lines) {
  return Parse(Exchange(port, method, target, header_lines, "", ""));
}

}  // namespace zevu::test
