// The stream protocol over a socket of our own (TLS through OpenSSL). A
// frame is a 32-bit size and then the frame: key (the top bit marks a
// response), version, and for requests and responses a correlation id.
#include "libs/brokers/rabbitmq/stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace zevu::rabbitmq {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Command numbers a reader sends or has to react to. A frame with a key not listed here ends in
// the default branch of Session::Other, which ignores it.
enum Key : uint16_t {
  kSubscribe = 0x0007,
  kDeliver = 0x0008,
  kCredit = 0x0009,
  kUnsubscribe = 0x000c,
  kMetadataUpdate = 0x0010,
  kPeerProperties = 0x0011,
  kSaslHandshake = 0x0012,
  kSaslAuthenticate = 0x0013,
  kTune = 0x0014,
  kOpen = 0x0015,
  kClose = 0x0016,
  kHeartbeat = 0x0017,
};
// A response carries its request's number with this bit set: kSubscribe 0x0007 is answered by
// 0x8007.
constexpr uint16_t kResponse = 0x8000;
constexpr uint16_t kOk = 0x01;
// A connection carries one subscription here, so a fixed id serves subscribe, credit and
// unsubscribe alike.
constexpr uint8_t kSubscriptionId = 0;
// How long the goodbye (unsubscribe, close) may take.
constexpr auto kGoodbyeLimit = 2s;

// Chunk layout.
// The chunks the broker may send ahead: at least one, or it sends none.
uint16_t Credit(const StreamRead& r) { return std::max<uint16_t>(1, r.initial_credit); }

constexpr size_t kChunkHeader = 48;
// Held in the high four bits of a chunk's first byte; the low four bits are the chunk version, so
// 0x50 is magic 5, version 0.
constexpr uint8_t kChunkMagic = 5;
// ParseChunk still checks chunks of other types, but takes no records from them.
constexpr uint8_t kUserChunk = 0;

// ---- encoding ----

class Out {
 public:
  Out& U8(uint8_t v) {
    b_ += static_cast<char>(v);
    return *this;
  }
  Out& U16(uint16_t v) { return Big(v, 2); }
  Out& U32(uint32_t v) { return Big(v, 4); }
  Out& U64(uint64_t v) { return Big(v, 8); }
  // Strings have a 16-bit length in front, byte blocks (Bytes) a 32-bit one; Raw adds no length,
  // so its caller writes one where the layout needs it.
  Out& Str(std::string_view s) {
    U16(static_cast<uint16_t>(s.size()));
    b_ += s;
    return *this;
  }
  Out& Bytes(std::string_view s) {
    U32(static_cast<uint32_t>(s.size()));
    b_ += s;
    return *this;
  }
  Out& Raw(std::string_view s) {
    b_ += s;
    return *this;
  }
  // The whole frame: its size first.
  std::string Frame() const {
    // The size counts the bytes after itself. A heartbeat is key and version, four bytes, so the
    // frame is 00 00 00 04 00 17 00 01.
    Out f;
    f.U32(static_cast<uint32_t>(b_.size()));
    return f.b_ + b_;
  }
  const std::string& bytes() const { return b_; }

 private:
  // Writes the n low bytes of v, most significant first, whatever the host's byte order: 0x0102
  // with n = 2 gives 01 02.
  Out& Big(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b_ += static_cast<char>((v >> (8 * i)) & 0xFF);
    return *this;
  }
  std::string b_;
};

// Reads big-endian fields from bytes it does not own, so the buffer must outlive the reader and
// each view it returns. Failure is sticky: after one read past the end, later reads give zero or
// empty, so a caller may read a run of fields and check ok() once at the end.
class In {
 public:
  explicit In(std::string_view b) : b_(b) {}
  bool ok() const { return ok_; }
  size_t left() const { return ok_ ? b_.size() - at_ : 0; }
  std::string_view rest() const { return ok_ ? b_.substr(at_) : std::string_view(); }
  uint8_t U8() { return static_cast<uint8_t>(Big(1)); }
  uint16_t U16() { return static_cast<uint16_t>(Big(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Big(4)); }
  uint64_t U64() { return Big(8); }
  std::string_view Take(size_t n) {
    // at_ never passes the end, so the subtraction cannot wrap; comparing at_ + n with the size
    // could overflow for a huge n.
    if (!ok_ || b_.size() - at_ < n) {
      ok_ = false;
      return {};
    }
    std::string_view s = b_.substr(at_, n);
    at_ += n;
    return s;
  }
  std::string Str() {
    // The length is signed: a negative one, such as 0xFFFF read as -1, stands for a null string.
    // It gives an empty string and leaves ok() true, unlike a length that runs past the data.
    const auto n = static_cast<int16_t>(U16());
    if (n < 0) return {};
    return std::string(Take(static_cast<size_t>(n)));
  }

 private:
  uint64_t Big(size_t n) {
    if (!ok_ || b_.size() - at_ < n) {
      ok_ = false;
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(b_[at_ + i]);
    at_ += n;
    return v;
  }
  std::string_view b_;
  size_t at_ = 0;
  bool ok_ = true;
};

struct Frame {
  uint16_t key = 0;
  uint16_t version = 0;
  std::string body;  // after key and version
};

// ---- the socket ----

std::string TlsErrors() {
  // Empties OpenSSL's error queue for this thread, so entries reported now do not turn up again in
  // the text of a later failure.
  std::string out;
  while (unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!out.empty()) out += "; ";
    out += buf;
  }
  return out.empty() ? "TLS failure" : out;
}

// StartTls uses this to tell an IP literal from a host name: the two are matched against different
// parts of a certificate, and a literal is not sent as the server name.
bool IsAddress(const std::string& host) {
  in6_addr a6{};
  in_addr a4{};
  return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

// One non-blocking socket, with or without TLS. Each operation tries first and waits in Poll only
// when it would block, so the time limit and the context are checked at each wait. Received bytes
// gather in buf_, with at_ marking where the next unread frame starts. Dial must succeed before
// Write or ReadFrame is used; the destructor releases what a failed Dial leaves behind.
class Conn {
 public:
  ~Conn() { Drop(); }

  Status Dial(const Context& ctx, const StreamParams& p) {
    // One limit covers the connection attempts to all addresses and the TLS handshake together; it
    // does not start again for the next address.
    const Clock::time_point until = Until(ctx, kStreamRequestLimit);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(p.port);
    if (int rc = getaddrinfo(p.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
      return Fail(p.host + ": " + gai_strerror(rc));
    }
    std::string last = "no address";
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
      int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
      if (fd < 0) continue;
      int rc = connect(fd, a->ai_addr, a->ai_addrlen);
      // A non-blocking connect normally returns at once with EINPROGRESS. The socket turns
      // writable when the attempt ends, well or badly, so SO_ERROR has to be read to learn which.
      // The result is put back into errno, where the shared failure path below looks for it.
      if (rc != 0 && errno == EINPROGRESS) {
        pollfd pfd{fd, POLLOUT, 0};
        rc = -1;
        if (Poll(ctx, pfd, until) && (pfd.revents & (POLLOUT | POLLERR | POLLHUP))) {
          int err = 0;
          socklen_t len = sizeof err;
          getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
          if (err == 0) {
            rc = 0;
          } else {
            errno = err;
          }
        } else if (ctx.Done()) {
          // The socket is not in fd_ yet, so Drop would not close it; it and the address list are
          // released by hand before this early return.
          close(fd);
          freeaddrinfo(found);
          return Fail(*ctx.Err());
        } else {
          errno = ETIMEDOUT;
        }
      }
      if (rc == 0) {
        fd_ = fd;
        break;
      }
      // Read before close(), which may change errno. Only the last address's reason is kept for
      // the final message.
      last = std::strerror(errno);
      close(fd);
    }
    freeaddrinfo(found);
    if (fd_ < 0) return Fail(p.host + ":" + port + ": " + last);
    int one = 1;
    // Requests are small and wait for an answer, so they are sent at once instead of being held
    // back to be joined with later data.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (p.tls) return StartTls(ctx, p, until);
    return {};
  }

  Status Write(const Context& ctx, std::string_view data) {
    const Clock::time_point until = Until(ctx, kStreamRequestLimit);
    while (!data.empty()) {
      ssize_t n = 0;
      short want = POLLOUT;
      if (ssl_ != nullptr) {
        // SSL_write takes an int length, so one call is given at most 1 MiB; the loop sends the
        // rest.
        n = SSL_write(ssl_, data.data(), static_cast<int>(std::min<size_t>(data.size(), 1 << 20)));
        if (n <= 0) {
          int e = SSL_get_error(ssl_, static_cast<int>(n));
          // TLS may have to read before it can go on writing, so the event to wait for comes from
          // OpenSSL and not from the direction of the call.
          if (e == SSL_ERROR_WANT_READ) {
            want = POLLIN;
          } else if (e != SSL_ERROR_WANT_WRITE) {
            return Fail("write: " + TlsErrors());
          }
          n = 0;
        }
      } else {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which by default ends the process.
        n = send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0) {
          if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return Fail(std::string("write: ") + std::strerror(errno));
          }
          n = 0;
        }
      }
      // When the call would block, n is 0 and data keeps its pointer and length, so the next
      // SSL_write repeats the same arguments, as OpenSSL expects of a retry.
      data.remove_prefix(static_cast<size_t>(n));
      if (data.empty()) break;
      if (n == 0) {
        pollfd pfd{fd_, want, 0};
        if (!Poll(ctx, pfd, until)) return Ended(ctx, "write");
      }
    }
    return {};
  }

  // The next whole frame, or none when `until` comes first.
  Result<std::optional<Frame>> ReadFrame(const Context& ctx, Clock::time_point until) {
    for (;;) {
      // The size field may itself arrive in pieces, so nothing is decoded until all four bytes are
      // there.
      if (buf_.size() - at_ >= 4) {
        In size(std::string_view(buf_).substr(at_, 4));
        const uint32_t n = size.U32();
        if (n > kMaxStreamFrame) return Fail("frame of " + std::to_string(n) + " bytes is too large");
        // The size covers key and version, two bytes each, so a smaller value cannot be a frame,
        // and n - 4 below would wrap.
        if (n < 4) return Fail("frame of " + std::to_string(n) + " bytes is too short");
        if (buf_.size() - at_ >= 4 + static_cast<size_t>(n)) {
          In head(std::string_view(buf_).substr(at_ + 4, 4));
          Frame f;
          f.key = head.U16();
          f.version = head.U16();
          // For n = 10 the body is the 6 bytes that start 8 past at_, and at_ moves on by 14: the
          // size field and the frame.
          f.body = buf_.substr(at_ + 8, n - 4);
          at_ += 4 + n;
          if (at_ == buf_.size()) {
            buf_.clear();
            at_ = 0;
          } else if (at_ > (1u << 20)) {
            buf_.erase(0, at_);
            at_ = 0;
          }
          return std::optional<Frame>(std::move(f));
        }
      }
      // When time runs out, a partly received frame stays in buf_, and the next call goes on from
      // there.
      ZEVU_ASSIGN_OR_RETURN(bool got, Fill(ctx, until));
      if (!got) return std::optional<Frame>();
    }
  }

  // The SSL object goes first, then its context, then the socket; SSL_set_fd does not hand over
  // the descriptor, so it needs its own close. Each member is reset, so a second call does
  // nothing.
  void Drop() {
    if (ssl_ != nullptr) {
      SSL_free(ssl_);
      ssl_ = nullptr;
    }
    if (tls_ != nullptr) {
      SSL_CTX_free(tls_);
      tls_ = nullptr;
    }
    if (fd_ >= 0) {
      close(fd_);
      fd_ = -1;
    }
  }

  static Clock::time_point Until(const Context& ctx, Clock::duration cap) {
    Clock::time_point t = Clock::now() + cap;
    // The earlier of the two ends wins: with a cap of 10 s and 3 s left in the context, the result
    // is 3 s from now.
    if (auto left = ctx.Remaining()) t = std::min(t, Clock::now() + *left);
    return t;
  }

 private:
  // Reads what has come; false when `until` came first.
  Result<bool> Fill(const Context& ctx, Clock::time_point until) {
    char chunk[1 << 16];
    for (;;) {
      // The read is tried before any wait because OpenSSL may already hold decrypted bytes, which
      // poll() on the socket cannot see.
      ssize_t n = 0;
      short want = POLLIN;
      if (ssl_ != nullptr) {
        n = SSL_read(ssl_, chunk, sizeof chunk);
        if (n <= 0) {
          int e = SSL_get_error(ssl_, static_cast<int>(n));
          if (e == SSL_ERROR_ZERO_RETURN) return Fail("connection closed by the broker");
          if (e == SSL_ERROR_WANT_WRITE) {
            want = POLLOUT;
          } else if (e != SSL_ERROR_WANT_READ) {
            // A system-call error with an empty error queue is how OpenSSL may report a peer that
            // dropped the connection without a TLS close message.
            if (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) return Fail("connection closed by the broker");
            return Fail("read: " + TlsErrors());
          }
          // Makes the TLS "try again" case look like a recv that would block, so both reach the
          // same wait below.
          n = -1;
        }
      } else {
        n = recv(fd_, chunk, sizeof chunk, 0);
        if (n == 0) return Fail("connection closed by the broker");
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          return Fail(std::string("read: ") + std::strerror(errno));
        }
      }
      if (n > 0) {
        buf_.append(chunk, static_cast<size_t>(n));
        return true;
      }
      pollfd pfd{fd_, want, 0};
      if (!Poll(ctx, pfd, until)) {
        // A timeout and an ended context both make Poll return false; only the timeout is a normal
        // outcome for the caller.
        if (ctx.Done()) return Fail(*ctx.Err());
        return false;
      }
    }
  }

  Status StartTls(const Context& ctx, const StreamParams& p, Clock::time_point until) {
    tls_ = SSL_CTX_new(TLS_client_method());
    if (tls_ == nullptr) return Fail("tls: " + TlsErrors());
    SSL_CTX_set_min_proto_version(tls_, TLS1_2_VERSION);
    // The system's trusted roots (OpenSSL's default places, which
    // SSL_CERT_FILE and SSL_CERT_DIR may name); the chain always checked.
    if (SSL_CTX_set_default_verify_paths(tls_) != 1) return Fail("tls: cannot read the trusted root certificates");
    SSL_CTX_set_verify(tls_, SSL_VERIFY_PEER, nullptr);
    ssl_ = SSL_new(tls_);
    if (ssl_ == nullptr) return Fail("tls: " + TlsErrors());
    SSL_set_fd(ssl_, fd_);
    const bool address = IsAddress(p.host);
    // The server name extension lets a host with several certificates pick the right one; the TLS
    // standard allows only DNS names in it.
    if (!address) SSL_set_tlsext_host_name(ssl_, p.host.c_str());
    // Set before the handshake, so a certificate with another name fails in SSL_connect itself.
    // Without verify_hostname the chain is still checked, but not the name.
    if (p.verify_hostname) {
      X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
      const int ok = address ? X509_VERIFY_PARAM_set1_ip_asc(param, p.host.c_str())
                             : X509_VERIFY_PARAM_set1_host(param, p.host.c_str(), 0);
      if (ok != 1) return Fail("tls: cannot check the name " + p.host);
    }
    for (;;) {
      // SSL_get_error also looks at the thread's error queue, so entries left from earlier work
      // could make a handshake that merely wants to wait look failed.
      ERR_clear_error();
      int rc = SSL_connect(ssl_);
      if (rc == 1) return {};
      int e = SSL_get_error(ssl_, rc);
      short want = 0;
      if (e == SSL_ERROR_WANT_READ) {
        want = POLLIN;
      } else if (e == SSL_ERROR_WANT_WRITE) {
        want = POLLOUT;
      } else {
        // A rejected certificate also shows up as a failed handshake; the verify result gives the
        // more useful reason, so it is asked for first.
        long verify = SSL_get_verify_result(ssl_);
        if (verify != X509_V_OK) {
          return Fail(std::string("tls: certificate verify failed: ") + X509_verify_cert_error_string(verify));
        }
        return Fail("tls: handshake failed: " + TlsErrors());
      }
      pollfd pfd{fd_, want, 0};
      if (!Poll(ctx, pfd, until)) return Ended(ctx, "tls handshake");
    }
  }

  // Waits for `pfd` until `until` or the end of `ctx` (polled every 100
  // ms so that a cancellation is seen). False when it did not come.
  static bool Poll(const Context& ctx, pollfd& pfd, Clock::time_point until) {
    for (;;) {
      if (ctx.Done()) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) return false;
      // With 250 ms left the waits are 100, 100 and 50 ms. Less than a whole millisecond left is
      // cut to 0 and counts as elapsed.
      const int wait = static_cast<int>(std::min<int64_t>(left.count(), 100));
      pfd.revents = 0;
      int rc = poll(&pfd, 1, wait);
      if (rc > 0) return true;
      if (rc < 0 && errno != EINTR) return true;  // the next call reports the failure
    }
  }

  // The context's own error goes first, so a caller sees a cancellation or deadline as such and
  // not as a plain timeout.
  static std::unexpected<Error> Ended(const Context& ctx, std::string_view what) {
    if (ctx.Done()) return Fail(*ctx.Err());
    return Fail(std::string(what) + ": timed out");
  }

  int fd_ = -1;
  SSL_CTX* tls_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string buf_;
  size_t at_ = 0;
};

// ---- one read ----

class Session {
 public:
  Session(const Context& ctx, Conn& conn) : ctx_(ctx), conn_(conn) {}

  // Sends a request and waits for its response (frames in between that
  // are no response of it are handled or skipped); the response's body
  // after the correlation id.
  Result<In> Call(uint16_t key, const std::function<void(Out&)>& body, std::string& keep) {
    // Each request takes a new number, and an answer of the right kind with another number is
    // dropped, so a late answer is not taken for this one.
    const uint32_t corr = ++corr_;
    Out o;
    o.U16(key).U16(1).U32(corr);
    body(o);
    ZEVU_RETURN_IF_ERROR(conn_.Write(ctx_, o.Frame()));
    const Clock::time_point until = Conn::Until(ctx_, kStreamRequestLimit);
    for (;;) {
      ZEVU_ASSIGN_OR_RETURN(std::optional<Frame> f, conn_.ReadFrame(ctx_, until));
      if (!f) return Fail("no answer within " + std::to_string(kStreamRequestLimit.count()) + " s");
      if (f->key == (key | kResponse)) {
        // The returned reader looks into `keep`, not into the frame, which ends with this loop.
        // `keep` must therefore outlive the reader, and using it for another Call invalidates the
        // earlier one.
        keep = std::move(f->body);
        In in(keep);
        if (in.U32() == corr) return in;
        continue;
      }
      ZEVU_RETURN_IF_ERROR(Other(*f));
    }
  }

  // A frame the broker sends on its own.
  Status Other(const Frame& f) {
    // An error returned from here ends whatever the caller was waiting for; an empty status means
    // the frame is dealt with and the wait goes on.
    switch (f.key) {
      case kHeartbeat:
        return conn_.Write(ctx_, Out().U16(kHeartbeat).U16(1).Frame());
      case kClose: {
        In in(f.body);
        const uint32_t corr = in.U32();
        const uint16_t code = in.U16();
        const std::string reason = in.Str();
        Out o;
        o.U16(kClose | kResponse).U16(1).U32(corr).U16(kOk);
        (void)conn_.Write(ctx_, o.Frame());
        // Tells Goodbye that the broker has ended the conversation, so no unsubscribe or close is
        // sent after it.
        closed_ = true;
        return Fail("the broker closed the connection: " + StreamResponseText(code) +
                    (reason.empty() ? "" : " (" + reason + ")"));
      }
      case kMetadataUpdate: {
        In in(f.body);
        const uint16_t code = in.U16();
        const std::string stream = in.Str();
        return Fail("stream " + stream + ": " + StreamResponseText(code));
      }
      // A credit request has no correlation id and is not waited for, so a refusal can turn up
      // during any later read and begins directly with the code.
      case kCredit | kResponse: {
        In in(f.body);
        return Fail("credit refused: " + StreamResponseText(in.U16()));
      }
      default:
        return {};  // other answers and notices are of no use to a reader
    }
  }

  Status Code(In& in, std::string_view what) {
    const uint16_t code = in.U16();
    // Checked before the code: a truncated answer reads as code 0 and would otherwise be reported
    // as an unknown response.
    if (!in.ok()) return Fail(std::string(what) + ": short answer");
    if (code != kOk) return Fail(std::string(what) + ": " + StreamResponseText(code));
    return {};
  }

  // The order is the protocol's: peer properties, SASL, tune, then the virtual host. `keep` is
  // reused for each answer, so the reader of one step must not be used in the next.
  Status Open(const StreamParams& p) {
    std::string keep;
    {
      ZEVU_ASSIGN_OR_RETURN(In in, Call(
                                       kPeerProperties,
                                       [](Out& o) {
                                         o.U32(2);
                                         o.Str("product").Str("zevu");
                                         o.Str("connection_name").Str("zevu-stream-read");
                                       },
                                       keep));
      ZEVU_RETURN_IF_ERROR(Code(in, "peer properties"));
    }
    {
      ZEVU_ASSIGN_OR_RETURN(In in, Call(
                                       kSaslHandshake, [](Out&) {}, keep));
      ZEVU_RETURN_IF_ERROR(Code(in, "sasl handshake"));
      const uint32_t n = in.U32();
      bool plain = false;
      for (uint32_t i = 0; i < n && in.ok(); ++i) plain = plain || in.Str() == "PLAIN";
      if (!plain) return Fail("sasl handshake: the broker does not offer PLAIN");
    }
    {
      std::string secret;
      secret.reserve(p.username.size() + p.password.size() + 2);
      // The PLAIN mechanism's message is an authorization identity, the user name and the
      // password, separated by NUL bytes. The first part is left empty, hence the leading NUL.
      secret += '\0';
      secret += p.username;
      secret += '\0';
      secret += p.password;
      // The result is held in r instead of being returned on failure at once, so the wipe of this
      // buffer runs on both outcomes.
      auto r = Call(
          kSaslAuthenticate, [&](Out& o) { o.Str("PLAIN").Bytes(secret); }, keep);
      OPENSSL_cleanse(secret.data(), secret.size());
      ZEVU_ASSIGN_OR_RETURN(In in, std::move(r));
      ZEVU_RETURN_IF_ERROR(Code(in, "authentication"));
    }
    // The broker proposes its frame size and heartbeat: frames of the
    // proposed size are fine; heartbeats are answered as they come and
    // asked for on the broker's schedule.
    {
      const Clock::time_point until = Conn::Until(ctx_, kStreamRequestLimit);
      // Tuning is the one step the broker starts, so there is no request to match: frames are read
      // until the proposal comes, and others go to Other.
      for (;;) {
        ZEVU_ASSIGN_OR_RETURN(std::optional<Frame> f, conn_.ReadFrame(ctx_, until));
        if (!f) return Fail("tune: no proposal from the broker");
        if (f->key != kTune) {
          ZEVU_RETURN_IF_ERROR(Other(*f));
          continue;
        }
        In in(f->body);
        uint32_t frame_max = in.U32();
        const uint32_t heartbeat = in.U32();
        // A proposal of 0 or above kMaxStreamFrame is answered with kMaxStreamFrame, since
        // ReadFrame refuses anything larger; a smaller proposal is returned as it is.
        if (frame_max == 0 || frame_max > kMaxStreamFrame) frame_max = kMaxStreamFrame;
        Out o;
        o.U16(kTune).U16(1).U32(frame_max).U32(heartbeat);
        ZEVU_RETURN_IF_ERROR(conn_.Write(ctx_, o.Frame()));
        break;
      }
    }
    {
      ZEVU_ASSIGN_OR_RETURN(In in, Call(
                                       kOpen, [&](Out& o) { o.Str(p.vhost.empty() ? "/" : p.vhost); }, keep));
      ZEVU_RETURN_IF_ERROR(Code(in, "open virtual host " + (p.vhost.empty() ? std::string("/") : p.vhost)));
    }
    return {};
  }

  Status Subscribe(const StreamRead& r) {
    std::string keep;
    ZEVU_ASSIGN_OR_RETURN(In in, Call(
                                     kSubscribe,
                                     [&](Out& o) {
                                       o.U8(kSubscriptionId).Str(r.stream).U16(static_cast<uint16_t>(r.offset.kind));
                                       // Only these two kinds are followed by a 64-bit value; for
                                       // the others the kind is the whole offset, and extra bytes
                                       // would be read as the credit.
                                       if (r.offset.kind == StreamOffset::Kind::kOffset ||
                                           r.offset.kind == StreamOffset::Kind::kTimestamp) {
                                         o.U64(static_cast<uint64_t>(r.offset.value));
                                       }
                                       o.U16(Credit(r));
                                       // The 32-bit number counts the properties that follow; the
                                       // consumer's name is the only one sent.
                                       if (r.consumer_name.empty()) {
                                         o.U32(0);
                                       } else {
                                         o.U32(1).Str("name").Str(r.consumer_name);
                                       }
                                     },
                                     keep));
    ZEVU_RETURN_IF_ERROR(Code(in, "subscribe to " + r.stream));
    // Set only after the broker has accepted, so Goodbye does not unsubscribe something that was
    // refused.
    subscribed_ = true;
    return {};
  }

  // Chunks until the handler, the window, the idle time or the context
  // ends the read.
  Status Deliveries(const StreamRead& r, const StreamHandler& each) {
    // The broker delivers whole chunks, so the first one may begin before the wanted offset;
    // ParseChunk leaves out the records below `from`. Other kinds use 0, which keeps every record.
    const uint64_t from = r.offset.kind == StreamOffset::Kind::kOffset ? static_cast<uint64_t>(r.offset.value) : 0;
    const Clock::time_point end = Clock::now() + r.window;
    Clock::time_point idle_end = r.idle.count() > 0 ? Clock::now() + r.idle : Clock::time_point::max();
    // An initial credit of 10 gives a batch of 5. A credit of 1 halves to 0, which is raised to 1.
    const uint16_t batch = std::max<uint16_t>(1, Credit(r) / 2);
    uint16_t taken = 0;
    for (;;) {
      const Clock::time_point until = std::min(end, idle_end);
      // ReadFrame hands out a buffered frame without looking at the clock, so without this check a
      // full buffer could carry the read past its window.
      if (Clock::now() >= until) return {};
      ZEVU_ASSIGN_OR_RETURN(std::optional<Frame> f, conn_.ReadFrame(ctx_, until));
      if (!f) {
        if (ctx_.Done()) return Fail(*ctx_.Err());
        // Reaching the end of the window or of the idle time is a normal end of the read, not a
        // failure.
        return {};
      }
      if (f->key != kDeliver) {
        ZEVU_RETURN_IF_ERROR(Other(*f));
        continue;
      }
      std::string_view body = f->body;
      const size_t skip = f->version >= 2 ? 9 : 1;  // subscription id, and the committed offset from version 2
      if (body.size() < skip) return Fail("short deliver frame");
      body.remove_prefix(skip);
      ZEVU_ASSIGN_OR_RETURN(std::vector<StreamRecord> records, ParseChunk(body, from));
      // Every chunk taken lets the broker send one more; given back in
      // batches of half the initial credit, so the broker always holds
      // the other half and never waits.
      if (++taken >= batch) {
        ZEVU_RETURN_IF_ERROR(conn_.Write(ctx_, Out().U16(kCredit).U16(1).U8(kSubscriptionId).U16(taken).Frame()));
        taken = 0;
      }
      for (StreamRecord& rec : records) {
        // A false from the handler stops the read at once; the remaining records of this chunk are
        // not passed on.
        if (!each(std::move(rec))) return {};
      }
      // Only a delivered chunk renews the idle time: heartbeats and other frames take the
      // `continue` above. It is counted from after the handlers, so slow handling does not use it
      // up.
      if (r.idle.count() > 0) idle_end = Clock::now() + r.idle;
    }
  }

  // Unsubscribes and closes, shortly: the read's outcome stands whatever
  // the goodbye gives.
  void Goodbye() {
    if (closed_) return;
    // The read's own context may already be over, and with it no frame could be sent. The fresh
    // limit covers both requests together.
    const Context bye = Context::Background().WithTimeout(kGoodbyeLimit);
    Session s(bye, conn_);
    // Numbering goes on from the read's session, so an old answer still on its way cannot match.
    // After the five requests of Open and Subscribe, unsubscribe is 6 and close is 7.
    s.corr_ = corr_;
    std::string keep;
    if (subscribed_)
      (void)s.Call(
          kUnsubscribe, [](Out& o) { o.U8(kSubscriptionId); }, keep);
    (void)s.Call(
        kClose, [](Out& o) { o.U16(kOk).Str("OK"); }, keep);
  }

 private:
  const Context& ctx_;
  Conn& conn_;
  uint32_t corr_ = 0;
  bool subscribed_ = false;
  bool closed_ = false;
};

// Holds no state: each Read makes its own connection and session and drops them on return, so
// nothing is carried from one read to the next.
class SocketStreamClient final : public StreamClient {
 public:
  Status Read(const Context& ctx, const StreamParams& p, const StreamRead& r, const StreamHandler& each) override {
    Conn conn;
    Session s(ctx, conn);
    if (Status st = conn.Dial(ctx, p); !st) return Staged(ctx, "create stream environment", st.error());
    // Fails without a goodbye, as the connection was never fully opened; the destructor of conn
    // closes the socket.
    if (Status st = s.Open(p); !st) return Staged(ctx, "create stream environment", st.error());
    if (Status st = s.Subscribe(r); !st) {
      s.Goodbye();
      return Staged(ctx, "create stream consumer", st.error());
    }
    Status st = s.Deliveries(r, each);
    // Runs before the outcome is looked at, so a failed read also takes its leave of the broker.
    s.Goodbye();
    if (!st) return Staged(ctx, "stream read", st.error());
    return {};
  }

 private:
  static std::unexpected<Error> Staged(const Context& ctx, std::string_view stage, Error cause) {
    // The end of the caller's context is passed on unwrapped; any other failure is prefixed with
    // the stage it happened in.
    if (ctx.Done() && (cause.Is(kErrDeadlineExceeded) || cause.Is(kErrCanceled))) return Fail(std::move(cause));
    return Fail(Wrap(stage, std::move(cause)));
  }
};

Result<std::string> Inflate(std::string_view in, uint32_t expected) {
  // The size comes from the chunk, so it is bounded before memory is set aside for it.
  if (expected > kMaxStreamFrame)
    return Fail("chunk: sub-entry of " + std::to_string(expected) + " bytes is too large");
  std::string out(expected, '\0');
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // format.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return Fail("chunk: cannot inflate");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  const size_t produced = out.size() - z.avail_out;
  inflateEnd(&z);
  // The output buffer has exactly the announced size, so the stream must end and fill it: data
  // that inflates to 12 bytes where 10 were announced runs out of room, and 8 bytes miss the
  // count.
  if (rc != Z_STREAM_END || produced != expected) return Fail("chunk: a compressed sub-entry does not inflate");
  return out;
}

}  // namespace

std::shared_ptr<StreamClient> NewStreamClient() { return std::make_shared<SocketStreamClient>(); }

std::string StreamResponseText(uint16_t code) {
  switch (code) {
    case 0x01:
      return "ok";
    case 0x02:
      return "stream does not exist";
    case 0x03:
      return "subscription id already exists";
    case 0x04:
      return "subscription id does not exist";
    case 0x05:
      return "stream already exists";
    case 0x06:
      return "stream not available";
    case 0x07:
      return "SASL mechanism not supported";
    case 0x08:
      return "authentication failure";
    case 0x09:
      return "SASL error";
    case 0x0a:
      return "SASL challenge";
    case 0x0b:
      return "SASL authentication failure loopback";
    case 0x0c:
      return "virtual host access failure";
    case 0x0d:
      return "unknown frame";
    case 0x0e:
      return "frame too large";
    case 0x0f:
      return "internal error";
    case 0x10:
      return "access refused";
    case 0x11:
      return "precondition failed";
    case 0x12:
      return "publisher does not exist";
    case 0x13:
      return "no offset";
    default:
      return "response code " + std::to_string(code);
  }
}

// Takes the chunk without the deliver frame's prefix. The fields read up to the first check make
// up 48 bytes, and In's sticky failure lets one ok() cover them all.
Result<std::vector<StreamRecord>> ParseChunk(std::string_view chunk, uint64_t from) {
  In in(chunk);
  const uint8_t magic_version = in.U8();
  const uint8_t type = in.U8();
  const uint16_t entries = in.U16();
  const uint32_t num_records = in.U32();
  const auto timestamp = static_cast<int64_t>(in.U64());
  (void)in.U64();  // epoch
  const uint64_t first = in.U64();
  const uint32_t crc = in.U32();
  const uint32_t data_length = in.U32();
  (void)in.U32();  // trailer length
  const uint8_t filter_size = in.U8();
  (void)in.Take(3);
  if (!in.ok()) return Fail("chunk: shorter than its header");
  if ((magic_version >> 4) != kChunkMagic)
    return Fail("chunk: not a chunk (magic " + std::to_string(magic_version) + ")");
  // From chunk version 1 the first reserved byte is the size of a filter
  // that comes before the data.
  if ((magic_version & 0x0F) >= 1 && filter_size > 0) (void)in.Take(filter_size);
  const std::string_view data = in.Take(data_length);
  if (!in.ok()) return Fail("chunk: data of " + std::to_string(data_length) + " bytes runs past the frame");
  // The checksum covers the data alone, not the header or the filter, and is compared before any
  // entry is decoded.
  const uLong sum =
      crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  if (static_cast<uint32_t>(sum) != crc) {
    return Fail("chunk at offset " + std::to_string(first) + ": CRC-32 mismatch (the data is damaged)");
  }
  std::vector<StreamRecord> out;
  if (type != kUserChunk) return out;
  // A plain entry takes at least the 4 bytes of its size, so the announced count is capped by what
  // the data could hold: 100 bytes reserve at most 26 places. Sub-entries that inflate to more
  // just make the vector grow.
  out.reserve(std::min<uint32_t>(num_records, static_cast<uint32_t>(data.size() / 4 + 1)));
  uint64_t offset = first;
  auto add = [&](std::string_view bytes) {
    // Offsets are not stored per record but counted up from the chunk's first, so skipped records
    // must be counted too. With first = 100 and from = 102, records 100 and 101 are left out and
    // the third gets 102.
    if (offset >= from)
      out.push_back(StreamRecord{.offset = offset, .timestamp = timestamp, .data = std::string(bytes)});
    ++offset;
  };
  In d(data);
  for (uint16_t e = 0; e < entries; ++e) {
    // Looks at the byte without consuming it, because in a plain entry it is part of the size. If
    // the data has run out, 0 leads to the plain branch, whose reads then fail and report it.
    const uint8_t head = static_cast<uint8_t>(d.rest().empty() ? 0 : d.rest()[0]);
    if ((head & 0x80) == 0) {
      const uint32_t size = d.U32() & 0x7FFFFFFF;
      const std::string_view bytes = d.Take(size);
      if (!d.ok()) return Fail("chunk at offset " + std::to_string(first) + ": entry runs past the data");
      add(bytes);
      continue;
    }
    // Bits 4 to 6 name the compression: 0x90 gives 1, gzip, and 0x80 gives 0, uncompressed.
    const uint8_t compression = (d.U8() >> 4) & 0x07;
    const uint16_t records = d.U16();
    const uint32_t uncompressed = d.U32();
    const uint32_t length = d.U32();
    const std::string_view body = d.Take(length);
    if (!d.ok()) return Fail("chunk at offset " + std::to_string(first) + ": sub-entry runs past the data");
    // Declared outside the branch because `batch` may point into it until the records below are
    // copied.
    std::string inflated;
    std::string_view batch = body;
    if (compression == 1) {
      ZEVU_ASSIGN_OR_RETURN(inflated, Inflate(body, uncompressed));
      batch = inflated;
    } else if (compression != 0) {
      static constexpr std::string_view kNames[] = {"none", "gzip", "snappy", "lz4", "zstd"};
      return Fail("chunk at offset " + std::to_string(first) + ": sub-entries compressed with " +
                  std::string(compression < 5 ? kNames[compression] : "an unknown method") + " are not supported");
    }
    In b(batch);
    // Each record in a sub-entry takes an offset of its own: a batch of 3 that starts at offset 10
    // covers 10, 11 and 12.
    for (uint16_t i = 0; i < records; ++i) {
      const uint32_t size = b.U32();
      const std::string_view bytes = b.Take(size);
      if (!b.ok()) return Fail("chunk at offset " + std::to_string(first) + ": sub-entry record runs past its batch");
      add(bytes);
    }
  }
  return out;
}

// Writes the layout ParseChunk reads, with each record as a plain entry. The entry count has 16
// bits, so at most 65535 records fit. Records "ab" and "c" make 6 + 5 = 11 bytes of data, and with
// the 48-byte header a chunk of 59.
std::string BuildChunk(uint64_t first_offset, int64_t timestamp, const std::vector<std::string>& records) {
  Out data;
  for (const std::string& r : records) data.U32(static_cast<uint32_t>(r.size())).Raw(r);
  const std::string& d = data.bytes();
  const uLong sum = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(d.data()), static_cast<uInt>(d.size()));
  Out c;
  c.U8(kChunkMagic << 4).U8(kUserChunk).U16(static_cast<uint16_t>(records.size()));
  c.U32(static_cast<uint32_t>(records.size())).U64(static_cast<uint64_t>(timestamp)).U64(1).U64(first_offset);
  // After the checksum and the data length come a zero trailer length and four zero bytes, which
  // ParseChunk reads as a filter size of 0 and three reserved bytes.
  c.U32(static_cast<uint32_t>(sum)).U32(static_cast<uint32_t>(d.size())).U32(0).U32(0);
  c.Raw(d);
  return c.bytes();
}

}  // namespace zevu::rabbitmq
