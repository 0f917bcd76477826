/*
 * Provides both ends of a real TLS connection over loopback for tests. IssueServerCert produces a
 * certificate and key as PEM text, TlsServer loads them and answers connections one at a time on
 * its own thread, and Handshake plays the client with a context from NewOpenSslContext, so the
 * production settings are what gets exercised. Setup problems on the server side are thrown as
 * exceptions, while Handshake returns its failures as text that tests can compare.
 */
#include "libs/common/tls/tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "libs/common/tls/openssl_context.h"

namespace zevu::tls::testing {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The memory BIO owns the bytes that `data` points to, so they are copied into the string before
// BIO_free.
std::string ToPem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

// The null cipher writes the key unencrypted, so TlsServer can read it back without a passphrase.
std::string KeyToPem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

// X509_add_ext stores a copy, so the extension is freed here; position -1 appends it.
void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("bad extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Builds an unsigned certificate that the caller owns. The caller adds extensions and then calls
// X509_sign, since the signature covers them. A null issuer makes the subject its own issuer, as a
// root CA needs.
X509* NewCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, long serial) {
  X509* cert = X509_new();
  // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Validity starts an hour in the past, so a small clock difference does not make a new
  // certificate look not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  (void)issuer_key;
  return cert;
}

EVP_PKEY* NewEcKey() { return EVP_EC_gen("P-256"); }

std::string LastError() {
  unsigned long code = ERR_get_error();
  if (code == 0) return "unknown";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

}  // namespace

std::string TestData(std::string_view name) { return std::string(ZEVU_TLS_TESTDATA) + "/" + std::string(name); }

IssuedCert IssueServerCert(const std::vector<std::string>& names, bool untrusted) {
  // Shared by all calls, so certificates from one process get distinct serials: a first untrusted
  // call gives the CA 1001 and the server certificate 1002.
  static long serial = 1000;
  X509* ca = nullptr;
  EVP_PKEY* ca_key = nullptr;
  // The fresh CA signs itself and is freed at the end without being returned, so a client has no
  // root to build the chain to.
  if (untrusted) {
    ca_key = NewEcKey();
    ca = NewCert(ca_key, "untrusted CA", nullptr, nullptr, ++serial);
    AddExt(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    AddExt(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    X509_sign(ca, ca_key, EVP_sha256());
  } else {
    std::string ca_pem = ReadAll(TestData("ca.pem"));
    std::string key_pem = ReadAll(TestData("ca.key.pem"));
    BIO* b = BIO_new_mem_buf(ca_pem.data(), static_cast<int>(ca_pem.size()));
    ca = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    b = BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size()));
    ca_key = PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr);
    BIO_free(b);
  }
  if (ca == nullptr || ca_key == nullptr) throw std::runtime_error("cannot load the test CA");
  EVP_PKEY* key = NewEcKey();
  X509* cert = NewCert(key, names.empty() ? "server" : names.front().c_str(), ca, ca_key, ++serial);
  std::string san;
  for (const std::string& n : names) {
    if (!san.empty()) san += ",";
    // Only digits and dots, or any colon, counts as an address. The names localhost and ::1 give
    // "DNS:localhost,IP:::1", the comma-separated form that the extension parser takes.
    bool ip = n.find_first_not_of("0123456789.") == std::string::npos || n.find(':') != std::string::npos;
    san += (ip ? "IP:" : "DNS:") + n;
  }
  if (!san.empty()) AddExt(cert, ca, NID_subject_alt_name, san.c_str());
  AddExt(cert, ca, NID_ext_key_usage, "serverAuth");
  // Signing comes last, as an extension added afterwards would invalidate the signature.
  X509_sign(cert, ca_key, EVP_sha256());
  IssuedCert out{ToPem(cert), KeyToPem(key)};
  X509_free(cert);
  EVP_PKEY_free(key);
  X509_free(ca);
  EVP_PKEY_free(ca_key);
  return out;
}

TlsServer::TlsServer(ServerOptions options) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  BIO* b = BIO_new_mem_buf(options.cert.cert_pem.data(), static_cast<int>(options.cert.cert_pem.size()));
  X509* cert = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
  BIO_free(b);
  b = BIO_new_mem_buf(options.cert.key_pem.data(), static_cast<int>(options.cert.key_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr);
  BIO_free(b);
  // The context takes its own references to both objects, which is why they can be freed right
  // after.
  if (SSL_CTX_use_certificate(ctx, cert) != 1 || SSL_CTX_use_PrivateKey(ctx, key) != 1) {
    throw std::runtime_error("server certificate refused");
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  // Lets tests offer TLS 1.0 and 1.1 too.
  SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
  // In OpenSSL 3 the handshake signatures of TLS 1.0 and 1.1 are refused above level 0, so
  // lowering the minimum version alone would not enable them.
  SSL_CTX_set_security_level(ctx, 0);
  if (options.require_client_cert) {
    std::string ca = TestData("ca.pem");
    SSL_CTX_load_verify_locations(ctx, ca.c_str(), nullptr);
    // SSL_VERIFY_PEER alone would still accept a client that sends no certificate; the second flag
    // makes that a handshake failure.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }
  ctx_ = ctx;
  answer_ = options.answer;

  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below for port().
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0) {
    throw std::runtime_error("cannot listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The thread starts last because Serve reads ctx_, listen_fd_ and answer_ without a lock; they
  // must be set before this and stay unchanged while it runs.
  thread_ = std::thread([this] { Serve(); });
}

// The join must come before the socket is closed and the context freed, as Serve uses both until
// it returns.
TlsServer::~TlsServer() {
  stop_ = true;
  thread_.join();
  ::close(listen_fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::vector<std::string> TlsServer::client_names() {
  std::lock_guard lock(mu_);
  return client_names_;
}

void TlsServer::Serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 50 ms limit brings the loop back to check stop_, so an idle server ends promptly.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    // Connections share one thread, so a silent client would otherwise hold up the next one and
    // the destructor; each blocked socket read or write ends after five seconds.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      // Null when the client sent no certificate, in which case no name is recorded. The call
      // returns a new reference, released below.
      if (X509* peer = SSL_get1_peer_certificate(ssl)) {
        char cn[256] = {};
        X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, cn, sizeof cn);
        std::lock_guard lock(mu_);
        // Recorded before the answer is written, so a client that has read the answer will find
        // its name in client_names().
        client_names_.emplace_back(cn);
        X509_free(peer);
      }
      // An HTTP client sends its request first, so it is read before answering; closing a socket
      // with unread input can reset the connection and lose the answer.
      if (!answer_.empty() && answer_.rfind("HTTP/", 0) == 0) {
        char request[4096];
        (void)SSL_read(ssl, request, sizeof request);  // the request head fits one record
      }
      SSL_write(ssl, answer_.data(), static_cast<int>(answer_.size()));
      SSL_shutdown(ssl);
    }
    // The error queue belongs to the thread, so a failed handshake must not leave entries for the
    // next connection.
    ERR_clear_error();
    SSL_free(ssl);
    ::close(fd);
  }
}

Result<std::string> Handshake(const ClientTLSConfig& config, std::string_view host, uint16_t port) {
  ZEVU_ASSIGN_OR_RETURN(SslCtxPtr ctx, NewOpenSslContext(config, host));
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return Fail("connect failed");
  }
  SSL* ssl = SSL_new(ctx.get());
  SSL_set_fd(ssl, fd);
  std::string h(host);
  // An empty host sends no SNI; with kFull that case has already failed in NewOpenSslContext.
  if (!h.empty()) SSL_set_tlsext_host_name(ssl, h.c_str());
  Result<std::string> out = Fail("no answer");
  if (SSL_connect(ssl) != 1) {
    // The verification result names the precise reason, such as an expired certificate, where the
    // error queue holds only a general failure. It stays X509_V_OK when something else went wrong,
    // and then the queue is used.
    long verify = SSL_get_verify_result(ssl);
    std::string why = verify != X509_V_OK ? std::string("certificate verify failed: ") +
                                                X509_verify_cert_error_string(verify)
                                          : "handshake failed: " + LastError();
    out = Fail(why);
  } else {
    char buf[16] = {};
    // The read is part of the check: in TLS 1.3 SSL_connect can succeed before the server has
    // refused a missing client certificate, so the refusal shows up only here. At most the first
    // 16 bytes of the answer are returned.
    int n = SSL_read(ssl, buf, sizeof buf);
    if (n > 0) out = std::string(buf, static_cast<size_t>(n));
    else out = Fail("handshake failed: the server closed the connection");
  }
  ERR_clear_error();
  SSL_free(ssl);
  ::close(fd);
  return out;
}

}  // namespace zevu::tls::testing
