/*
 * Turns a broker address in one of several spellings into a host and port, and checks that a
 * server there says something. ParseAddress strips the text down to host and port; Probe then
 * connects, sends the greeting and waits for a first byte. The socket is non-blocking, and once
 * the name is resolved WaitReady is the one place that waits, so that is where the Context is
 * looked at.
 */
#include "libs/brokers/standins/probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace zevu::standins {
namespace {

// Longest single poll. Cancelling a context does not wake poll, so this is also about how late a
// cancellation is noticed.
constexpr int kSliceMs = 50;

// Closes the descriptor on every return path of Probe; copying is deleted because two owners would
// close it twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Waits until `fd` is ready for `events` or `ctx` ends.
Status WaitReady(const Context& ctx, int fd, short events) {
  for (;;) {
    if (auto err = ctx.Err()) return Fail(*err);
    int slice = kSliceMs;
    if (auto left = ctx.Remaining()) {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*left).count();
      // With 300 ms left it polls for 50, with 20 left for 20; less than a millisecond is cut to 0
      // and raised to 1, so the loop does not spin.
      slice = static_cast<int>(std::min<int64_t>(slice, std::max<int64_t>(ms, 1)));
    }
    pollfd p{.fd = fd, .events = events, .revents = 0};
    int n = ::poll(&p, 1, slice);
    // Ready also covers POLLERR and POLLHUP; the caller learns the cause from SO_ERROR, send or
    // recv.
    if (n > 0) return {};
    if (n < 0 && errno != EINTR) return Fail(std::string("poll: ") + std::strerror(errno));
  }
}

}  // namespace

Result<Endpoint> ParseAddress(std::string_view address, uint16_t default_port) {
  std::string_view a = address;
  if (size_t comma = a.find(','); comma != std::string_view::npos) a = a.substr(0, comma);
  while (!a.empty() && (a.front() == ' ' || a.front() == '(')) a.remove_prefix(1);
  if (size_t scheme = a.find("://"); scheme != std::string_view::npos) a = a.substr(scheme + 3);
  if (size_t end = a.find_first_of("/?#)"); end != std::string_view::npos) a = a.substr(0, end);
  // The path is already gone, so an @ in it does not count; the last @ is taken because a password
  // may hold one.
  if (size_t at = a.rfind('@'); at != std::string_view::npos) a = a.substr(at + 1);
  while (!a.empty() && a.back() == ' ') a.remove_suffix(1);
  Endpoint e;
  std::string_view port;
  if (a.starts_with("[")) {
    size_t close = a.find(']');
    if (close == std::string_view::npos) return Fail("invalid address \"" + std::string(address) + "\"");
    e.host = std::string(a.substr(1, close - 1));
    if (close + 1 < a.size() && a[close + 1] == ':') port = a.substr(close + 2);
  } else if (size_t colon = a.rfind(':'); colon != std::string_view::npos && a.find(':') == colon) {
    e.host = std::string(a.substr(0, colon));
    port = a.substr(colon + 1);
  } else {
    // No colon, or several: a bare ::1 is taken whole as the host and gets the default port.
    e.host = std::string(a);
  }
  if (e.host.empty()) return Fail("invalid address \"" + std::string(address) + "\": no host");
  e.port = default_port;
  if (!port.empty()) {
    unsigned v = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), v);
    // The end check rejects trailing text such as 90x. An empty port, as in "h:", does not get
    // here and keeps the default.
    if (ec != std::errc() || end != port.data() + port.size() || v == 0 || v > 65535) {
      return Fail("invalid address \"" + std::string(address) + "\": bad port");
    }
    e.port = static_cast<uint16_t>(v);
  }
  return e;
}

Status Probe(const Context& ctx, const Endpoint& e) {
  const std::string where = e.host + ":" + std::to_string(e.port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (int rc = ::getaddrinfo(e.host.c_str(), std::to_string(e.port).c_str(), &hints, &res); rc != 0) {
    return Fail("dial tcp " + where + ": lookup " + e.host + ": " + ::gai_strerror(rc));
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(res, &::freeaddrinfo);
  Fd fd(::socket(res->ai_family, res->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, res->ai_protocol));
  if (fd.get() < 0) return Fail(std::string("socket: ") + std::strerror(errno));
  if (::connect(fd.get(), res->ai_addr, res->ai_addrlen) != 0 && errno != EINPROGRESS) {
    return Fail("dial tcp " + where + ": connect: " + std::strerror(errno));
  }
  ZEVU_RETURN_IF_ERROR(WaitReady(ctx, fd.get(), POLLOUT));
  // Writable means the connect has finished, not that it worked; SO_ERROR holds the outcome.
  int err = 0;
  socklen_t len = sizeof(err);
  ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
  if (err != 0) return Fail("dial tcp " + where + ": connect: " + std::strerror(err));
  size_t sent = 0;
  while (sent < e.hello.size()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error; without it SIGPIPE would by default
    // end the process. After a partial send the loop goes on from sent.
    ssize_t n = ::send(fd.get(), e.hello.data() + sent, e.hello.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      ZEVU_RETURN_IF_ERROR(WaitReady(ctx, fd.get(), POLLOUT));
      continue;
    }
    if (n < 0) return Fail("write tcp " + where + ": " + std::strerror(errno));
    sent += static_cast<size_t>(n);
  }
  for (;;) {
    ZEVU_RETURN_IF_ERROR(WaitReady(ctx, fd.get(), POLLIN));
    char byte;
    ssize_t n = ::recv(fd.get(), &byte, 1, 0);
    if (n > 0) return {};
    if (n == 0) return Fail("read tcp " + where + ": connection closed by the broker");
    if (errno != EAGAIN && errno != EINTR) return Fail("read tcp " + where + ": " + std::strerror(errno));
  }
}

}  // namespace zevu::standins
