// Readiness checks: one question in each server's own protocol, over a
// loopback connection (with TLS through OpenSSL where the server has it).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "tests/peers/internal.h"

namespace zevu::peers::internal {
namespace {

// Bounds the wait for connect and then each single read or write, not a whole probe: a server that
// keeps sending small pieces can hold one longer.
constexpr int kIoSeconds = 3;

// Reports the oldest queued OpenSSL error and drops the rest, so that a later failure on this
// thread does not show a stale reason.
std::string SslError() {
  unsigned long e = ERR_get_error();
  if (!e) return "TLS error";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  ERR_clear_error();
  return buf;
}

// One loopback connection, plain or TLS, with bounded reads and writes.
class Conn {
 public:
  Conn() = default;
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  // SSL_set_fd leaves the descriptor with its caller, so freeing ssl_ does not close the socket
  // and it is closed here. A Conn that failed halfway through Open or StartTls is cleaned up the
  // same way.
  ~Conn() {
    if (ssl_) SSL_free(ssl_);
    if (ctx_) SSL_CTX_free(ctx_);
    if (fd_ >= 0) close(fd_);
  }

  ProbeResult Open(int port, const std::string& host = "127.0.0.1") {
    host_ = host;
    // Non-blocking at first, so that poll can bound the connect.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) return std::unexpected("not an IPv4 address: " + host);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      if (errno != EINPROGRESS) return std::unexpected(Where(port) + std::strerror(errno));
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, kIoSeconds * 1000) != 1) return std::unexpected(Where(port) + "connect timed out");
      int err = 0;
      socklen_t len = sizeof err;
      // The socket turns writable after a refused connect too; only SO_ERROR tells the two apart.
      getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err) return std::unexpected(Where(port) + std::strerror(err));
    }
    // Back to blocking, since the two timeouts below act only on calls that block. A timed out
    // recv then fails with EAGAIN, which ReadUntil reports as "no answer".
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    timeval tv{kIoSeconds, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    port_ = port;
    return {};
  }

  // TLS on the open connection, verifying the server against tls.ca for
  // the address 127.0.0.1.
  ProbeResult StartTls(const TlsClient& tls) {
    // Open must have succeeded before. The context and the session belong to the Conn from here
    // on, so the early returns need no cleanup.
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (!ctx_) return std::unexpected(SslError());
    if (SSL_CTX_load_verify_locations(ctx_, tls.ca.c_str(), nullptr) != 1) {
      return std::unexpected("cannot load " + tls.ca + ": " + SslError());
    }
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    if (!tls.cert.empty() && (SSL_CTX_use_certificate_chain_file(ctx_, tls.cert.c_str()) != 1 ||
                              SSL_CTX_use_PrivateKey_file(ctx_, tls.key.c_str(), SSL_FILETYPE_PEM) != 1)) {
      return std::unexpected("cannot load " + tls.cert + ": " + SslError());
    }
    ssl_ = SSL_new(ctx_);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), "127.0.0.1");
    SSL_set_fd(ssl_, fd_);
    if (SSL_connect(ssl_) != 1) {
      // A rejected certificate has its own reason here, clearer than the general handshake error
      // in the queue.
      long v = SSL_get_verify_result(ssl_);
      std::string why = v != X509_V_OK ? X509_verify_cert_error_string(v) : SslError();
      return std::unexpected(Where(port_) + "TLS handshake: " + why);
    }
    return {};
  }

  ProbeResult Send(std::string_view data) {
    // A write may take only part of the data, so the loop goes on with the rest. MSG_NOSIGNAL
    // turns a closed plain connection into an error where SIGPIPE would end the test program.
    while (!data.empty()) {
      ssize_t n = ssl_ ? SSL_write(ssl_, data.data(), static_cast<int>(data.size()))
                       : send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return std::unexpected(Where(port_) + "send failed");
      data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }

  // Reads until `done(buffered)` or the end of the stream (an error then,
  // unless eof_ok); returns all that is buffered and empties the buffer.
  template <class Done>
  std::expected<std::string, std::string> ReadUntil(Done done, bool eof_ok = false) {
    char chunk[4096];
    // The buffer is tested before the socket is read: an answer that came along with the previous
    // one must not wait for more bytes. The 4 MiB cap stops a server that sends without end;
    // ReadBytes callers here ask for 1 MiB at most.
    while (!done(buf_) && buf_.size() < (4 << 20)) {
      ssize_t n = ssl_ ? SSL_read(ssl_, chunk, sizeof chunk) : recv(fd_, chunk, sizeof chunk, 0);
      // With TLS, SSL_ERROR_ZERO_RETURN is the peer's orderly close, the counterpart of recv
      // returning 0.
      if (n == 0 || (ssl_ && n < 0 && SSL_get_error(ssl_, static_cast<int>(n)) == SSL_ERROR_ZERO_RETURN)) {
        if (eof_ok) break;
        return std::unexpected(Where(port_) + "connection closed" + (buf_.empty() ? "" : " after " + Show(buf_)));
      }
      if (n < 0) return std::unexpected(Where(port_) + (errno == EAGAIN ? "no answer" : std::strerror(errno)));
      buf_.append(chunk, static_cast<size_t>(n));
    }
    return std::exchange(buf_, {});
  }

  // Exactly `n` bytes; what came after them stays buffered.
  std::expected<std::string, std::string> ReadBytes(size_t n) {
    auto all = ReadUntil([n](const std::string& b) { return b.size() >= n; });
    if (!all) return all;
    // ReadUntil has emptied the buffer, so the surplus is put back: with 10 bytes read and n = 4,
    // the caller gets 4 and 6 wait for the next read.
    buf_ = all->substr(n);
    all->resize(n);
    return all;
  }
  // One line, with its "\r\n"; what came after it stays buffered.
  std::expected<std::string, std::string> ReadLine() {
    auto all = ReadUntil([](const std::string& b) { return b.find("\r\n") != std::string::npos; });
    if (!all) return all;
    // For "+OK\r\n+PO" the line end is found at 3, so end is 5 and "+PO" stays buffered.
    size_t end = all->find("\r\n") + 2;
    buf_ = all->substr(end);
    all->resize(end);
    return all;
  }

  // The first bytes of an answer, printable.
  static std::string Show(std::string_view b) {
    std::string s = "\"";
    for (char c : b.substr(0, 80)) s += (c >= 32 && c < 127) ? c : '.';
    return s + "\"";
  }

 private:
  std::string Where(int port) const { return host_ + ":" + std::to_string(port) + ": "; }

  std::string host_ = "127.0.0.1";
  int fd_ = -1;
  int port_ = 0;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string buf_;
};

// Leaves the enclosing function with the error when `expr` failed. The do/while makes it one
// statement, so it can follow an `if` without braces.
#define PROBE_TRY(expr)                                            \
  do {                                                             \
    if (auto r_ = (expr); !r_) return std::unexpected(r_.error()); \
  } while (0)

ProbeResult OpenConn(Conn& c, int port, const TlsClient* tls) {
  PROBE_TRY(c.Open(port));
  if (tls) PROBE_TRY(c.StartTls(*tls));
  return {};
}

std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string Be16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
// Does not check the length: the caller makes sure that at + 4 bytes exist. The casts go through
// unsigned char because a negative char would spread its sign over the higher bytes.
uint32_t ReadBe32(std::string_view b, size_t at) {
  auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])); };
  return u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
}
uint16_t ReadBe16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) << 8 | static_cast<unsigned char>(b[at + 1]));
}

std::string Base64(std::string_view in) {
  // Four characters for every three bytes begun, plus one for the NUL that EVP_EncodeBlock writes.
  // Five input bytes give 4 * 2 + 1 = 9, and the resize below cuts that to 8.
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

// Commands go out as arrays of strings with byte lengths, so a password may hold spaces or line
// ends. An empty password skips AUTH; otherwise its answer must be read first, or it would be
// taken for the one to PING.
ProbeResult RedisPing(int port, std::string_view password, const TlsClient* tls) {
  Conn c;
  PROBE_TRY(OpenConn(c, port, tls));
  if (!password.empty()) {
    PROBE_TRY(
        c.Send("*2\r\n$4\r\nAUTH\r\n$" + std::to_string(password.size()) + "\r\n" + std::string(password) + "\r\n"));
    auto line = c.ReadLine();
    if (!line) return std::unexpected(line.error());
    if (line->rfind("+OK", 0) != 0) return std::unexpected("AUTH answered " + Conn::Show(*line));
  }
  PROBE_TRY(c.Send("*1\r\n$4\r\nPING\r\n"));
  auto line = c.ReadLine();
  if (!line) return std::unexpected(line.error());
  if (line->rfind("+PONG", 0) != 0) return std::unexpected("PING answered " + Conn::Show(*line));
  return {};
}

ProbeResult HttpStatus(int port, std::string_view path, int want, std::string_view basic_auth, const TlsClient* tls,
                       std::string* body) {
  return HttpGet({.port = port, .path = std::string(path), .basic_auth = std::string(basic_auth), .tls = tls}, want,
                 body);
}

// Sends "Connection: close" and reads to the end of the stream, so no length needs parsing. A
// server that keeps the connection open makes the probe fail with "no answer".
ProbeResult HttpGet(const HttpProbe& h, int want, std::string* body) {
  Conn c;
  PROBE_TRY(c.Open(h.port, h.host));
  if (h.tls) PROBE_TRY(c.StartTls(*h.tls));
  const std::string& path = h.path;
  std::string req = "GET " + path + " HTTP/1.1\r\nHost: " + h.host + ":" + std::to_string(h.port) +
                    "\r\nConnection: close\r\n";
  if (!h.basic_auth.empty()) req += "Authorization: Basic " + Base64(h.basic_auth) + "\r\n";
  for (const auto& line : h.headers) req += line + "\r\n";
  PROBE_TRY(c.Send(req + "\r\n"));
  auto resp = c.ReadUntil([](const std::string&) { return false; }, /*eof_ok=*/true);
  if (!resp) return std::unexpected(resp.error());
  // In "HTTP/1.1 200" the status starts at offset 9 and ends at 12, hence the least size.
  if (resp->rfind("HTTP/1.", 0) != 0 || resp->size() < 12) {
    return std::unexpected("GET " + path + " answered " + Conn::Show(*resp));
  }
  int status = std::atoi(resp->c_str() + 9);
  auto head_end = resp->find("\r\n\r\n");
  // Filled before the status is compared, so a caller sees the body of an unexpected status too.
  // It is raw: a chunked body keeps its chunk sizes.
  if (body) *body = head_end == std::string::npos ? "" : resp->substr(head_end + 4);
  if (status != want) {
    std::string b = head_end == std::string::npos ? "" : resp->substr(head_end + 4, 200);
    return std::unexpected("GET " + path + " answered " + std::to_string(status) + " " + Conn::Show(b));
  }
  return {};
}

ProbeResult AmqpHandshake(int port) {
  Conn c;
  PROBE_TRY(c.Open(port));
  // The explicit length keeps the NUL bytes, at which the literal would otherwise end.
  PROBE_TRY(c.Send(std::string("AMQP\0\0\x09\x01", 8)));
  // Frame type (1 byte), channel (2) and size (4) come first, so the class is at offset 7 and the
  // method at 9. A broker that refuses the version sends a shorter header and closes, which ends
  // here as "connection closed".
  auto b = c.ReadBytes(11);
  if (!b) return std::unexpected(b.error());
  // A method frame on channel 0 carrying connection.start (class 10, method 10).
  if ((*b)[0] != 1 || ReadBe16(*b, 7) != 10 || ReadBe16(*b, 9) != 10) {
    return std::unexpected("AMQP 0-9-1 header answered " + Conn::Show(*b));
  }
  return {};
}

ProbeResult RabbitStreamPeerProperties(int port) {
  Conn c;
  PROBE_TRY(c.Open(port));
  // PeerProperties (key 0x11, version 1), correlation 1, no properties.
  PROBE_TRY(c.Send(Be32(12) + Be16(0x0011) + Be16(1) + Be32(1) + Be32(0)));
  // Length (4), key (2), version (2), correlation (4) and response code (2). The key comes back
  // with its top bit set, 0x0011 as 0x8011, and code 1 is OK.
  auto b = c.ReadBytes(14);
  if (!b) return std::unexpected(b.error());
  if (ReadBe16(*b, 4) != 0x8011 || ReadBe16(*b, 12) != 1) {
    return std::unexpected("stream PeerProperties answered " + Conn::Show(*b));
  }
  return {};
}

ProbeResult EpmdNames(int port) {
  Conn c;
  PROBE_TRY(c.Open(port));
  PROBE_TRY(c.Send(std::string("\0\1n", 3)));  // NAMES_REQ
  // The answer carries no length; epmd closes the connection after it. Its first four bytes are
  // epmd's own port, which the check below compares.
  auto b = c.ReadUntil([](const std::string&) { return false; }, /*eof_ok=*/true);
  if (!b) return std::unexpected(b.error());
  if (b->size() < 4 || ReadBe32(*b, 0) != static_cast<uint32_t>(port)) {
    return std::unexpected("epmd NAMES_REQ answered " + Conn::Show(*b));
  }
  return {};
}

ProbeResult NatsInfo(int port, const TlsClient* tls) {
  Conn c;
  PROBE_TRY(c.Open(port));
  // NATS greets in plain text and switches to TLS only afterwards, so the greeting is read before
  // StartTls; OpenConn would start the handshake too early.
  auto line = c.ReadLine();
  if (!line) return std::unexpected(line.error());
  if (line->rfind("INFO {", 0) != 0 || line->find("\"server_id\"") == std::string::npos) {
    return std::unexpected("the server greeted with " + Conn::Show(*line));
  }
  if (tls) PROBE_TRY(c.StartTls(*tls));
  return {};
}

ProbeResult TarantoolPing(int port) {
  Conn c;
  PROBE_TRY(c.Open(port));
  auto greeting = c.ReadBytes(128);
  if (!greeting) return std::unexpected(greeting.error());
  if (greeting->rfind("Tarantool ", 0) != 0) return std::unexpected("the server greeted with " + Conn::Show(*greeting));
  // IPROTO_PING: length, then the header map {REQUEST_TYPE: 0x40, SYNC: 1}.
  PROBE_TRY(c.Send(std::string("\xce\0\0\0\x05\x82\x00\x40\x01\x01", 10)));
  // The length follows the 0xce marker and does not count these first 5 bytes: a length of 5 means
  // waiting for 10. The first size test keeps ReadBe32 inside the buffer.
  auto b = c.ReadUntil([](const std::string& s) { return s.size() >= 5 && s.size() >= 5 + ReadBe32(s, 1); });
  if (!b) return std::unexpected(b.error());
  std::string_view r = *b;
  // The answer's header map starts with {REQUEST_TYPE: code}, the code a
  // fixint or (as Tarantool writes it) a uint32; 0 is OK.
  auto u8 = [&](size_t i) { return i < r.size() ? static_cast<unsigned char>(r[i]) : 0xffu; };
  bool ok = u8(0) == 0xce && (u8(5) & 0xf0) == 0x80 && u8(6) == 0 &&
            (u8(7) == 0 || (u8(7) == 0xce && r.size() >= 12 && ReadBe32(r, 8) == 0));
  if (!ok) return std::unexpected("IPROTO_PING answered " + Conn::Show(r));
  return {};
}

// Needs no password: the server's request for one is already proof enough. While it is still
// starting it answers with an error, whose text becomes the probe's reason.
ProbeResult PostgresStartup(int port, std::string_view user) {
  Conn c;
  PROBE_TRY(c.Open(port));
  std::string params =
      "user" + std::string(1, '\0') + std::string(user) + '\0' + "database" + '\0' + "postgres" + '\0' + '\0';
  // The length counts itself and the word after it, 4 + 4 bytes. For user "postgres" the
  // parameters take 33 bytes, so it is 41.
  PROBE_TRY(c.Send(Be32(static_cast<uint32_t>(8 + params.size())) + Be32(196608) + params));
  auto b = c.ReadBytes(5);
  if (!b) return std::unexpected(b.error());
  if ((*b)[0] == 'R') return {};  // asks for authentication: it takes connections
  if ((*b)[0] == 'E') {
    auto e = c.ReadUntil([](const std::string&) { return false; }, true);
    std::string all = *b + (e ? *e : "");
    // Each field of the error is a type letter and a text ended by NUL, so the message starts
    // after a NUL followed by M. The 5 bytes already read were put in front to search the whole
    // answer.
    auto m = all.find(std::string("\0M", 2));
    if (m != std::string::npos) return std::unexpected(all.substr(m + 2, all.find('\0', m + 2) - m - 2));
  }
  return std::unexpected("startup answered " + Conn::Show(*b));
}

ProbeResult KafkaApiVersions(int port) {
  Conn c;
  PROBE_TRY(c.Open(port));
  std::string req = Be16(18) + Be16(0) + Be32(7) + Be16(4) + "zevu";  // ApiVersions v0
  PROBE_TRY(c.Send(Be32(static_cast<uint32_t>(req.size())) + req));
  // Size (4), correlation id (4) and error code (2); the id must be the 7 sent above. The list of
  // versions after them is not read.
  auto b = c.ReadBytes(10);
  if (!b) return std::unexpected(b.error());
  if (ReadBe32(*b, 4) != 7 || ReadBe16(*b, 8) != 0) return std::unexpected("ApiVersions answered " + Conn::Show(*b));
  return {};
}

ProbeResult KafkaBrokerReady(int port) {
  Conn c;
  PROBE_TRY(c.Open(port));
  // Metadata v4 (served by 3.x and 4.x brokers alike): no topics, no
  // auto-creation. The broker counts as ready once it lists itself and
  // names the controller.
  std::string req = Be16(3) + Be16(4) + Be32(9) + Be16(4) + "zevu" + Be32(0) + std::string(1, '\0');
  PROBE_TRY(c.Send(Be32(static_cast<uint32_t>(req.size())) + req));
  auto len = c.ReadBytes(4);
  if (!len) return std::unexpected(len.error());
  uint32_t n = ReadBe32(*len, 0);
  // At least 12, so that the correlation id, the throttle time and the broker count below lie
  // inside the frame. The upper bound refuses a nonsense length before anything waits for that
  // many bytes, and stays under ReadUntil's cap.
  if (n < 12 || n > (1u << 20)) return std::unexpected("Metadata answered a frame of " + std::to_string(n) + " bytes");
  auto b = c.ReadBytes(n);
  if (!b) return std::unexpected(b.error());
  if (ReadBe32(*b, 0) != 9) return std::unexpected("Metadata answered " + Conn::Show(*b));
  size_t at = 8;  // correlation id, throttle time
  auto need = [&](size_t k) { return at + k <= b->size(); };
  uint32_t brokers = ReadBe32(*b, at);
  at += 4;
  // The count is read as unsigned, so a negative one also lands above 1000.
  if (brokers == 0 || brokers > 1000) return std::unexpected("Metadata lists no broker yet");
  for (uint32_t i = 0; i < brokers; ++i) {
    if (!need(6)) return std::unexpected("Metadata answer cut short");
    at += 4;                          // node id
    at += 2 + ReadBe16(*b, at);       // host
    if (!need(6)) return std::unexpected("Metadata answer cut short");
    at += 4;                          // port
    // A missing rack has length -1, sent as 0xffff. Read as signed it adds nothing; unsigned it
    // would skip 65535 bytes. The cluster id below is handled alike.
    auto rack = static_cast<int16_t>(ReadBe16(*b, at));
    at += 2 + (rack > 0 ? rack : 0);  // rack
  }
  if (!need(2)) return std::unexpected("Metadata answer cut short");
  auto cluster = static_cast<int16_t>(ReadBe16(*b, at));
  at += 2 + (cluster > 0 ? cluster : 0);
  if (!need(4)) return std::unexpected("Metadata answer cut short");
  auto controller = static_cast<int32_t>(ReadBe32(*b, at));
  // The controller id is -1 as long as the broker knows none, so the probe has to be asked again.
  if (controller < 0) return std::unexpected("Metadata names no controller yet");
  return {};
}

// Asks only for a verified handshake and sends no application data, so it says nothing about the
// protocol spoken inside.
ProbeResult TlsHandshake(int port, const TlsClient& tls) {
  Conn c;
  return OpenConn(c, port, &tls);
}

}  // namespace zevu::peers::internal
