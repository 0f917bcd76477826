/*
 * Parses certificates and keys with OpenSSL and writes them out again as PEM, so that input it
 * cannot use is reported here as an error. GetTls chooses the path by type; both paths fill the
 * same TlsMaterial. Root certificates are required on both, while the client certificate and key
 * are optional for inline documents and required for PKCS#12 files. The OpenSSL error queue is
 * shared by the calls of a thread, so the helpers clear it.
 */
#include "libs/brokers/etcd/tls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "libs/common/json/types.h"

namespace zevu::etcd {
namespace {

// These deleters let unique_ptr release OpenSSL objects, so the many early returns below need no
// cleanup of their own.
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct P12Free {
  void operator()(PKCS12* p) const { PKCS12_free(p); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Reports the oldest queued error and drops the rest, so that a later failure is not described by
// a leftover. With an empty queue the text is just `what`.
std::string OpenSslError(std::string_view what) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(what);
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return std::string(what) + ": " + buf;
}

// The BIO reads the caller's memory without copying it, so the text behind `s` must outlive the
// BIO.
BioPtr MemBio(std::string_view s) { return BioPtr(BIO_new_mem_buf(s.data(), static_cast<int>(s.size()))); }

// The data pointer belongs to the BIO, hence the copy into a string before the BIO is freed.
std::string BioText(BIO* b) {
  char* data = nullptr;
  long n = BIO_get_mem_data(b, &data);
  return std::string(data, static_cast<size_t>(n));
}

std::string CertPem(X509* cert) {
  BioPtr out(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(out.get(), cert);
  return BioText(out.get());
}

// With no cipher given the key is written as unencrypted PKCS#8, whichever form it was read from.
std::string KeyPem(EVP_PKEY* key) {
  BioPtr out(BIO_new(BIO_s_mem()));
  PEM_write_bio_PKCS8PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  return BioText(out.get());
}

// Every certificate of a PEM text, written again as PEM.
std::string CertificatePool(std::string_view pem, int* count) {
  *count = 0;
  std::string out;
  BioPtr in = MemBio(pem);
  // PEM blocks of other kinds are passed over: a text with a private key and two certificates
  // gives a count of 2.
  while (X509* raw = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)) {
    X509Ptr cert(raw);
    out += CertPem(cert.get());
    ++*count;
  }
  // The loop ends on a failed read, which leaves an error queued even at the normal end of the
  // text.
  ERR_clear_error();
  return out;
}

Result<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("open " + path + ": no such file or not readable");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Result<TlsMaterial> Provided(const store::model::EtcdSecurityProperties& p) {
  auto ca = json::Base64Decode(p.certificateAuthority);
  if (!ca) return Fail(Wrap("decode certificate authority", ca.error()));
  int count = 0;
  TlsMaterial m;
  m.root_certs = CertificatePool(*ca, &count);
  if (count == 0) return Fail("certificate authority holds no usable certificate");
  // With either half of the client pair empty, the result carries the root certificates alone.
  if (p.certificate.empty() || p.keyCertificate.empty()) return m;
  auto cert = json::Base64Decode(p.certificate);
  if (!cert) return Fail(Wrap("decode certificate", cert.error()));
  auto key = json::Base64Decode(p.keyCertificate);
  if (!key) return Fail(Wrap("decode key certificate", key.error()));
  int chain_count = 0;
  m.cert_chain = CertificatePool(*cert, &chain_count);
  if (chain_count == 0) return Fail("tls: failed to find any PEM data in certificate input");
  // PKCS#1 and unencrypted PKCS#8 only: an encrypted key is refused, no
  // password is asked for.
  BioPtr kin = MemBio(*key);
  // Without a callback of its own, OpenSSL would prompt for a password on the terminal.
  PkeyPtr pkey(PEM_read_bio_PrivateKey(
      kin.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr));
  if (!pkey) return Fail(OpenSslError("tls: failed to parse PRIVATE KEY (PKCS#1 or unencrypted PKCS#8 expected)"));
  // The first certificate of the chain is taken as the leaf, so it must be the one that belongs to
  // the key; issuers follow it.
  BioPtr cin = MemBio(m.cert_chain);
  X509Ptr leaf(PEM_read_bio_X509(cin.get(), nullptr, nullptr, nullptr));
  if (!leaf || X509_check_private_key(leaf.get(), pkey.get()) != 1) {
    return Fail(OpenSslError("tls: PRIVATE KEY does not match the certificate"));
  }
  m.private_key = KeyPem(pkey.get());
  return m;
}

Result<TlsMaterial> LocalStorage(const store::model::EtcdSecurityProperties& p) {
  if (!p.keystore) return Fail("key store is missing");
  ZEVU_ASSIGN_OR_RETURN(std::string ks, ReadFile(p.keystore->location));
  TlsMaterial m;
  {
    BioPtr in = MemBio(ks);
    std::unique_ptr<PKCS12, P12Free> p12(d2i_PKCS12_bio(in.get(), nullptr));
    if (!p12) return Fail(OpenSslError("pkcs12: key store does not decode"));
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* ca = nullptr;
    if (PKCS12_parse(p12.get(), p.keystore->password.c_str(), &key, &cert, &ca) != 1) {
      return Fail(OpenSslError("pkcs12: key store does not decode"));
    }
    // PKCS12_parse hands over ownership of all three results, so they are wrapped or freed before
    // the first check that can return.
    PkeyPtr k(key);
    X509Ptr c(cert);
    const int extra = ca ? sk_X509_num(ca) : 0;
    sk_X509_pop_free(ca, X509_free);
    if (!k || !c) return Fail("pkcs12: expected exactly one private key and its certificate");
    if (extra > 0) return Fail("pkcs12: expected exactly two safe bags in the key store");
    m.cert_chain = CertPem(c.get());
    m.private_key = KeyPem(k.get());
  }
  if (!p.truststore) return Fail("trust store is missing");
  ZEVU_ASSIGN_OR_RETURN(std::string ts, ReadFile(p.truststore->location));
  BioPtr in = MemBio(ts);
  std::unique_ptr<PKCS12, P12Free> p12(d2i_PKCS12_bio(in.get(), nullptr));
  if (!p12) return Fail(OpenSslError("pkcs12: trust store does not decode"));
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* ca = nullptr;
  if (PKCS12_parse(p12.get(), p.truststore->password.c_str(), &key, &cert, &ca) != 1) {
    return Fail(OpenSslError("pkcs12: trust store does not decode"));
  }
  PkeyPtr k(key);
  X509Ptr c(cert);
  int count = 0;
  // A certificate that matches a private key in the store comes out in `cert`, the others in `ca`.
  // Both kinds become roots.
  if (c) {
    m.root_certs += CertPem(c.get());
    ++count;
  }
  for (int i = 0; ca && i < sk_X509_num(ca); ++i) {
    m.root_certs += CertPem(sk_X509_value(ca, i));
    ++count;
  }
  sk_X509_pop_free(ca, X509_free);
  if (count == 0) return Fail("pkcs12: trust store holds no certificate");
  return m;
}

}  // namespace

// An empty optional means a connection without TLS material; any type other than the two named
// here gives that too, not an error.
Result<std::optional<TlsMaterial>> GetTls(const std::optional<store::model::EtcdSecurityProperties>& props) {
  if (!props) return std::optional<TlsMaterial>();
  if (props->type == "PROVIDED") {
    ZEVU_ASSIGN_OR_RETURN(TlsMaterial m, Provided(*props));
    return std::optional<TlsMaterial>(std::move(m));
  }
  if (props->type == "LOCAL_STORAGE") {
    ZEVU_ASSIGN_OR_RETURN(TlsMaterial m, LocalStorage(*props));
    return std::optional<TlsMaterial>(std::move(m));
  }
  return std::optional<TlsMaterial>();
}

}  // namespace zevu::etcd
