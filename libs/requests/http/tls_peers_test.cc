// The client against servers of our own on loopback: a TLS server (OpenSSL)
// that answers with the protocol and cipher it agreed on, and a plain one
// that sends fixed bytes (bodies cut short, too large, gzip bombs).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "libs/common/tls/tls_server.h"
#include "libs/requests/http/pipeline.h"
#include "libs/requests/http/test_support.h"

namespace zevu::http_run::tls_test {
namespace {

using testing::FromJson;

// Accepts on 127.0.0.1:port until destroyed; each connection gets
// `serve(fd)` on a thread of its own.
class Listener {
 public:
  // SIGPIPE is ignored for the whole process because SSL_write, unlike WriteAll, has no per-call
  // flag to suppress the signal.
  explicit Listener(std::function<void(int)> serve) : serve_(std::move(serve)) {
    std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays zero, so the system picks a free one; getsockname reads it back below. Tests
    // can thus run several listeners side by side.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        int c = ::accept(fd_, nullptr, nullptr);
        // A connection accepted after the stop flag is set is closed unserved; a failed accept
        // ends the loop too.
        if (c < 0 || stop_) {
          if (c >= 0) ::close(c);
          return;
        }
        std::lock_guard<std::mutex> lock(mu_);
        // The descriptor belongs to this thread, which closes it once serve_ returns, so serve_
        // must not close it itself. Finished threads stay in the list until the destructor joins
        // them.
        connections_.emplace_back([this, c] {
          serve_(c);
          ::close(c);
        });
      }
    });
  }
  ~Listener() {
    // Set before the shutdown, so that the accept loop sees the flag when it wakes.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // The accept thread is joined first because it alone appends to connections_; after that the
    // list no longer changes and can be walked without the lock. Joining the rest means that
    // whatever serve_ refers to must outlive the Listener, but no longer than that.
    thread_.join();
    for (auto& t : connections_) t.join();
  }
  int port() const { return port_; }

 private:
  std::function<void(int)> serve_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::thread> connections_;
};

// Reads up to the blank line that ends a request's head, over TLS when `ssl` is given, else from
// the descriptor. A closed or failed connection ends it quietly. Reading before answering matters:
// closing a socket with unread input can reset the connection and lose the answer.
void ReadHead(int fd, SSL* ssl) {
  std::string got;
  char buf[4096];
  while (got.find("\r\n\r\n") == std::string::npos) {
    int n = ssl ? SSL_read(ssl, buf, sizeof buf) : static_cast<int>(::read(fd, buf, sizeof buf));
    if (n <= 0) return;
    got.append(buf, static_cast<size_t>(n));
  }
}

// send may take only part of the data, so the rest is offered again. An error just stops the
// writing, since a client that refuses a large body hangs up midway.
void WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    data.remove_prefix(static_cast<size_t>(n));
  }
}

// The defaults give a certificate for the loopback names and a server that speaks up to TLS 1.3; a
// lower max_version forces the older handshake from the server's side.
struct TlsServerOptions {
  std::vector<std::string> names = {"127.0.0.1", "localhost"};
  bool untrusted = false;
  int max_version = TLS1_3_VERSION;
};

// An HTTPS server whose answer is "<protocol> <cipher>" of the handshake.
class TlsHttpServer {
 public:
  // The listener already accepts while the body below loads the certificate, but its port can only
  // be asked for once the constructor has returned.
  explicit TlsHttpServer(TlsServerOptions o = {})
      : cert_(tls::testing::IssueServerCert(o.names, o.untrusted)),
        ctx_(SSL_CTX_new(TLS_server_method()), SSL_CTX_free),
        listener_([this](int fd) { Serve(fd); }) {
    BIO* cb = BIO_new_mem_buf(cert_.cert_pem.data(), static_cast<int>(cert_.cert_pem.size()));
    X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
    BIO_free(cb);
    BIO* kb = BIO_new_mem_buf(cert_.key_pem.data(), static_cast<int>(cert_.key_pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
    BIO_free(kb);
    // The context takes its own references to the certificate and the key, so the local ones are
    // released right after.
    SSL_CTX_use_certificate(ctx_.get(), cert);
    SSL_CTX_use_PrivateKey(ctx_.get(), key);
    X509_free(cert);
    EVP_PKEY_free(key);
    SSL_CTX_set_max_proto_version(ctx_.get(), o.max_version);
  }
  int port() const { return listener_.port(); }

 private:
  void Serve(int fd) {
    SSL* ssl = SSL_new(ctx_.get());
    SSL_set_fd(ssl, fd);
    // A client that rejects the certificate makes the handshake fail; then nothing is answered and
    // only the SSL object is freed. SSL_set_fd leaves the descriptor open for the Listener to
    // close.
    if (SSL_accept(ssl) == 1) {
      ReadHead(fd, ssl);
      std::string body = std::string(SSL_get_version(ssl)) + " " + SSL_get_cipher_name(ssl);
      std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\nConnection: close\r\n\r\n" + body;
      SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
  }

  tls::testing::IssuedCert cert_;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx_;
  Listener listener_;  // last: its connections end before the context goes
};

// Runs one send through the full pipeline with no parameters, scripts or stored requests. The
// service is made anew each time, so `client` applies to this send alone.
Result<api::HttpResponseDto> Send(const std::string& request, ClientOptions client = {}) {
  RequestService service(nullptr, nullptr, nullptr, log::Logger(std::make_shared<testing::LogLines>()),
                         RequestService::Options{.client = std::move(client)});
  return service.SendRequest(Context::Background(), FromJson<api::HttpRequestDto>(request));
}

// Ends in "/", so a caller can append a path and query directly, as in "p?k=v".
std::string Url(int port, std::string_view scheme = "https", std::string_view host = "127.0.0.1") {
  return std::string(scheme) + "://" + std::string(host) + ":" + std::to_string(port) + "/";
}

// The server reports the protocol and cipher it agreed on, so the answer's body shows whether a
// setting reached the handshake. Four servers differ in one property each: the default, one capped
// at TLS 1.2, one with an untrusted certificate and one issued for another name.
TEST(TlsSettings, VerificationProtocolsAndCipherSuitesTakeEffect) {
  const std::string ca = tls::testing::TestData("ca.pem");
  TlsHttpServer server;
  TlsHttpServer tls12({.max_version = TLS1_2_VERSION});
  TlsHttpServer untrusted({.untrusted = true});
  TlsHttpServer elsewhere({.names = {"other.test"}});
  struct Case {
    const char* name;
    int port;
    std::string settings;
    bool with_ca;
    std::string want;  // the answer's body, or the start of the error
    bool fails = false;
  };
  // Successful rows expect a prefix such as "TLSv1.3 ", or the full cipher where a suite is
  // chosen; TLS 1.2 suites come back under OpenSSL's own names. To see a 1.2 suite, TLS 1.3 has to
  // be out of the way, either disabled in the settings or by using the capped server, as it would
  // be preferred otherwise. Where only "request send error: " is expected, the rest of the message
  // is left open.
  const Case cases[] = {
      {"verified against the given roots", server.port(), "{}", true, "TLSv1.3 "},
      {"the system's roots do not know the test CA", server.port(), "{}", false, "request send error: SSL certificate problem", true},
      {"verification off", untrusted.port(), R"({"ssl":{"SSLEnabled":false}})", false, "TLSv1.3 "},
      {"an untrusted chain", untrusted.port(), R"({"ssl":{"SSLEnabled":true}})", true,
       "request send error: SSL certificate problem", true},
      {"a name that does not match", elsewhere.port(), "{}", true, "request send error: SSL: no alternative certificate subject name matches", true},
      {"TLS 1.3 disabled", server.port(), R"({"ssl":{"protocolsDisabled":["TLS13"]}})", true, "TLSv1.2 "},
      {"only TLS 1.3 left against a 1.2 server", tls12.port(), R"({"ssl":{"protocolsDisabled":["TLS10","TLS11","TLS12"]}})",
       true, "request send error: ", true},
      {"a TLS 1.2 suite", server.port(),
       R"({"ssl":{"protocolsDisabled":["TLS13"],"cipherSuites":["TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384"]}})", true,
       "TLSv1.2 ECDHE-ECDSA-AES256-GCM-SHA384"},
      {"another TLS 1.2 suite", tls12.port(), R"({"ssl":{"cipherSuites":["TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256"]}})",
       true, "TLSv1.2 ECDHE-ECDSA-CHACHA20-POLY1305"},
      {"a TLS 1.3 suite", server.port(), R"({"ssl":{"cipherSuites":["TLS_CHACHA20_POLY1305_SHA256"]}})", true,
       "TLSv1.3 TLS_CHACHA20_POLY1305_SHA256"},
      {"only suites the key cannot serve", tls12.port(),
       R"({"ssl":{"cipherSuites":["TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"]}})", true, "request send error: ", true},
  };
  for (const auto& c : cases) {
    std::string request = "{\"url\":\"" + Url(c.port) + "\",\"settings\":" + c.settings + "}";
    // Without the test CA the file name is empty and the row relies on the system's roots, or on
    // verification being off.
    auto r = Send(request, ClientOptions{.ca_file = c.with_ca ? ca : std::string()});
    if (c.fails) {
      ASSERT_FALSE(r) << c.name << ": " << (r ? r->body->data : "");
      EXPECT_TRUE(r.error().message().starts_with(c.want)) << c.name << ": " << r.error().message();
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    EXPECT_TRUE(r->body->data.starts_with(c.want)) << c.name << ": " << r->body->data;
  }
}

std::string Gzip(const std::string& data) {
  // Adding 16 to the window bits makes zlib write a gzip wrapper in place of its own. The buffer
  // is sized by deflateBound, so a single deflate call with Z_FINISH is enough, and total_out then
  // trims it.
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

TEST(AnswerBounds, CutShortTooLargeAndBombsFailTheSend) {
  // 8 MiB of zeros shrink to less than 64 KiB. The compressed size is thus far below the 1 MiB
  // bound used later, and only counting the decompressed bytes can stop it.
  const std::string bomb = Gzip(std::string(size_t{8} << 20, '\0'));
  ASSERT_LT(bomb.size(), 64u * 1024);
  struct Case {
    const char* name;
    std::string answer;
    size_t max_body;
    std::string want;  // the body, or the error
    bool fails;
  };
  // The first row promises 100 bytes and delivers 10, which the error must state. The same gzip
  // data appears twice, failing under a bound of 1 MiB and passing under 16 MiB, so it is the
  // bound and not the encoding that decides.
  const Case cases[] = {
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", 1 << 20,
       "request send error: response body broke off after 10 bytes: ", true},
      {"larger than the bound", "HTTP/1.1 200 OK\r\nContent-Length: 2097152\r\n\r\n" + std::string(2 << 20, 'x'),
       1 << 20, "request send error: response body exceeds 1 MiB", true},
      {"a gzip bomb", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size()) +
                          "\r\n\r\n" + bomb,
       1 << 20, "request send error: response body exceeds 1 MiB", true},
      {"gzip within the bound", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                                    std::to_string(bomb.size()) + "\r\n\r\n" + bomb,
       16 << 20, std::string(size_t{8} << 20, '\0'), false},
      {"broken gzip", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 5\r\n\r\nnogzp", 1 << 20,
       "request send error: response body could not be decompressed", true},
      {"folded and repeated headers", "HTTP/1.1 200 OK\r\nX-Long: a\r\n  b\r\nset-cookie: 1\r\nSet-Cookie: 2\r\n"
                                      "Content-Length: 2\r\n\r\nok", 1 << 20, "ok", false},
      {"no answer at all", "", 1 << 20, "request send error: ", true},
  };
  for (const auto& c : cases) {
    // Each case has its own listener, which is gone before the loop moves on, so capturing `c` by
    // reference holds. Shutting down the write side after the answer shows the client the end of
    // the data, which is how the short body and the missing answer come about.
    Listener raw([&c](int fd) {
      ReadHead(fd, nullptr);
      WriteAll(fd, c.answer);
      ::shutdown(fd, SHUT_WR);
    });
    auto r = Send("{\"url\":\"" + Url(raw.port(), "http") + "\"}", ClientOptions{.max_body_bytes = c.max_body});
    if (c.fails) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_TRUE(r.error().message().starts_with(c.want)) << c.name << ": " << r.error().message();
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    EXPECT_EQ(r->body->data, c.want) << c.name;
    // The size counts the body after decompression: 8 MiB for the gzip row, not its length on the
    // wire.
    EXPECT_EQ(r->size, static_cast<int64_t>(c.want.size())) << c.name;
    if (std::string_view(c.name) == "folded and repeated headers") {
      // A folded line is joined with one blank, and headers repeated in different case are merged
      // under "Set-Cookie" with their values in the order received.
      EXPECT_EQ(r->headers->at("X-Long"), "a b");
      EXPECT_EQ(r->headers->at("Set-Cookie"), "1, 2");
    }
  }
}

TEST(AnswerBounds, AFailedStatusIsLoggedWithoutItsBodyAboveDebug) {
  // 600 bytes is longer than the 512 that may be logged, so the cut becomes visible. The string is
  // declared before the listener that refers to it and so outlives its threads.
  const std::string body(600, 'x');
  Listener raw([&body](int fd) {
    ReadHead(fd, nullptr);
    WriteAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 600\r\n\r\n" + body);
  });
  auto logs = std::make_shared<testing::LogLines>();
  RequestService service(nullptr, nullptr, nullptr, log::Logger(logs));
  auto r = service.SendRequest(Context::Background(), FromJson<api::HttpRequestDto>(
                                                          "{\"url\":\"" + Url(raw.port(), "http") + "p?k=v\"}"));
  // A 404 is still a successful send: the status is in the answer and not an error.
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->size, 600);
  auto lines = logs->lines();
  // The sink accepts each level, so the debug line is present as well. The exact texts show that
  // the warning carries only the length of the body, and that the query "k=v" appears in neither
  // line.
  ASSERT_EQ(lines.size(), 2u) << logs->all();
  EXPECT_EQ(lines[0], "warn REST SendRequest: non-success HTTP status method=\"GET\" host=\"127.0.0.1:" +
                          std::to_string(raw.port()) + "\" status=404 bodyLen=600");
  EXPECT_EQ(lines[1], "debug REST SendRequest: non-success HTTP status path=\"/p\" bodySnippet=\"" +
                          std::string(512, 'x') + "\u2026\"");
}

}  // namespace
}  // namespace zevu::http_run::tls_test
