/*
 * Turns the user's TLS settings into a ClientTLSConfig of plain DER bytes and names, and turns
 * that description into librdkafka's ssl.* properties. BuildClientTLSConfig settles protocols and
 * cipher suites first, then gives each store path to a loader that picks a parser by file
 * extension. The three key-store formats all end in CombinePair, which checks that the key belongs
 * to the first certificate before anything is returned. OpenSSL objects live only within a call;
 * what leaves is bytes and Result errors. The only state that changes and outlasts a call is the
 * pair of OpenSSL providers, which must be loaded before a PKCS#12 file is parsed.
 */
#include "libs/common/tls/client_tls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "libs/common/base/quote.h"
#include "libs/common/base/text.h"
#include "libs/common/tls/jks.h"
#include "libs/common/tls/openssl_util.h"

namespace zevu::tls {

namespace detail {

// Takes the oldest entry of the thread's error queue, normally the root cause, and throws the rest
// away so that a later failure cannot report it. The fallback is used only when the queue is
// empty.
std::string TakeOpenSslError(std::string_view fallback) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  const char* reason = ERR_reason_error_string(code);
  // Not every code has a reason text registered; the generic form, which carries the number,
  // stands in for it.
  if (reason == nullptr) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return buf;
  }
  return reason;
}

X509Ptr ParseDerCertificate(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  // d2i_X509 moves p past the bytes it used, so p must end exactly at the end of the input. A
  // valid certificate followed by even one more byte is refused.
  if (!cert || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
    ERR_clear_error();
    return nullptr;
  }
  return cert;
}

// Accepts three encodings: PKCS#8 first, as it names its own algorithm, then bare RSA (PKCS#1) and
// EC (SEC 1) keys, where the type has to be guessed by trying.
Result<PkeyPtr> ParsePrivateKey(std::string_view der) {
  const auto* start = reinterpret_cast<const unsigned char*>(der.data());
  const long len = static_cast<long>(der.size());
  const unsigned char* p = start;
  if (PKCS8_PRIV_KEY_INFO* p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, len)) {
    PkeyPtr key(EVP_PKCS82PKEY(p8));
    PKCS8_PRIV_KEY_INFO_free(p8);
    if (key) return key;
  }
  for (int type : {EVP_PKEY_RSA, EVP_PKEY_EC}) {
    // A PKCS#8 structure that decoded but gave no usable key has already moved p, so each attempt
    // starts again from the first byte.
    p = start;
    if (EVP_PKEY* key = d2i_PrivateKey(type, nullptr, &p, len)) return PkeyPtr(key);
  }
  ERR_clear_error();
  return Fail("unsupported private key format");
}

Result<SecretBytes> PrivateKeyToPkcs8(EVP_PKEY* key) {
  PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(key);
  if (p8 == nullptr) return Fail(TakeOpenSslError("cannot encode private key"));
  // Called with null, the encoder only reports the length; the second call writes. It moves q as
  // it writes, hence a separate pointer instead of the buffer's own.
  int n = i2d_PKCS8_PRIV_KEY_INFO(p8, nullptr);
  SecretBytes out(n > 0 ? static_cast<size_t>(n) : 0);
  auto* q = reinterpret_cast<unsigned char*>(out.data());
  // With n <= 0 the buffer is empty, and the short circuit keeps the encoder from writing into it.
  if (n <= 0 || i2d_PKCS8_PRIV_KEY_INFO(p8, &q) != n) {
    PKCS8_PRIV_KEY_INFO_free(p8);
    return Fail(TakeOpenSslError("cannot encode private key"));
  }
  PKCS8_PRIV_KEY_INFO_free(p8);
  return out;
}

// Keeps the caller's order, which is the order of preference in OpenSSL's list, and one unknown
// name fails the whole list. TLS 1.3 names are not filtered here: BuildClientTLSConfig has already
// dropped them. An empty input gives an empty string.
Result<std::string> OpenSslCipherList(const std::vector<std::string>& iana_names) {
  std::string list;
  for (const std::string& name : iana_names) {
    const CipherSuiteInfo* s = CipherSuiteByIanaName(name);
    if (s == nullptr) return Fail("unsupported cipher suite " + Quote(name));
    if (!list.empty()) list += ':';
    list += s->openssl_name;
  }
  return list;
}

}  // namespace detail

using detail::BioPtr;
using detail::ParseDerCertificate;
using detail::ParsePrivateKey;
using detail::PkeyPtr;
using detail::TakeOpenSslError;
using detail::X509Ptr;

namespace {

// The array size must match the number of rows: too many do not compile, while too few leave rows
// with empty names that a lookup of "" would match. CipherSuiteByIanaName hands out pointers into
// this table, which stay valid for the whole process. The TLS 1.3 suites have the same name in
// both columns.
constexpr std::array<CipherSuiteInfo, 25> kCipherSuites{{
    {"TLS_AES_128_GCM_SHA256", "TLS_AES_128_GCM_SHA256", true},
    {"TLS_AES_256_GCM_SHA384", "TLS_AES_256_GCM_SHA384", true},
    {"TLS_CHACHA20_POLY1305_SHA256", "TLS_CHACHA20_POLY1305_SHA256", true},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", "ECDHE-ECDSA-AES128-SHA", false},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA", "ECDHE-ECDSA-AES256-SHA", false},
    {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", "ECDHE-RSA-AES128-SHA", false},
    {"TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", "ECDHE-RSA-AES256-SHA", false},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", "ECDHE-ECDSA-AES128-GCM-SHA256", false},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", "ECDHE-ECDSA-AES256-GCM-SHA384", false},
    {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "ECDHE-RSA-AES128-GCM-SHA256", false},
    {"TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", "ECDHE-RSA-AES256-GCM-SHA384", false},
    {"TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", "ECDHE-RSA-CHACHA20-POLY1305", false},
    {"TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", "ECDHE-ECDSA-CHACHA20-POLY1305", false},
    {"TLS_RSA_WITH_RC4_128_SHA", "RC4-SHA", false},
    {"TLS_RSA_WITH_3DES_EDE_CBC_SHA", "DES-CBC3-SHA", false},
    {"TLS_RSA_WITH_AES_128_CBC_SHA", "AES128-SHA", false},
    {"TLS_RSA_WITH_AES_256_CBC_SHA", "AES256-SHA", false},
    {"TLS_RSA_WITH_AES_128_CBC_SHA256", "AES128-SHA256", false},
    {"TLS_RSA_WITH_AES_128_GCM_SHA256", "AES128-GCM-SHA256", false},
    {"TLS_RSA_WITH_AES_256_GCM_SHA384", "AES256-GCM-SHA384", false},
    {"TLS_ECDHE_ECDSA_WITH_RC4_128_SHA", "ECDHE-ECDSA-RC4-SHA", false},
    {"TLS_ECDHE_RSA_WITH_RC4_128_SHA", "ECDHE-RSA-RC4-SHA", false},
    {"TLS_ECDHE_RSA_WITH_3DES_EDE_CBC_SHA", "ECDHE-RSA-DES-CBC3-SHA", false},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256", "ECDHE-ECDSA-AES128-SHA256", false},
    {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256", "ECDHE-RSA-AES128-SHA256", false},
}};

// A fixed ASCII set: unlike std::isspace it does not depend on the locale and is defined for
// negative char values.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The result is a view into the caller's text, so it must not outlive it. Text of white space
// alone gives an empty view, which callers treat as not set.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The extension as written: from the last "." after the last "/", dot
// included; empty when there is none.
std::string_view Extension(std::string_view path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: in "/etc/some.dir/store" the dot is at 9
  // and the slash at 13, so there is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot);
}

// The whole file, wiped when dropped (key stores may hold a clear key).
Result<SecretBytes> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("open " + path + ": " + std::strerror(errno));
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  // tellg gives -1 on failure, which must be caught before the cast to size_t would make it a huge
  // size.
  if (size < 0) return Fail("read " + path + ": " + std::strerror(errno));
  in.seekg(0, std::ios::beg);
  SecretBytes data(static_cast<size_t>(size));
  // A short read also counts as failure, for instance when the file shrank after it was measured.
  if (!in.read(data.data(), size)) return Fail("read " + path + ": " + std::strerror(errno));
  return data;
}

// A NUL-terminated copy of a password for OpenSSL, wiped after use.
SecretBytes CString(std::string_view s) {
  // The last byte is not written here, so the terminator relies on SecretBytes starting out
  // zero-filled.
  SecretBytes out(s.size() + 1);
  std::copy(s.begin(), s.end(), out.data());
  return out;
}

void EnsurePkcs12Providers() {
  // Old PKCS#12 files use RC2 and 3DES, which OpenSSL 3 keeps in its legacy
  // provider. Loading any provider explicitly stops the implicit default
  // one, so load both.
  // They stay loaded for the process and are unloaded at exit, before
  // OpenSSL's own clean-up (exit handlers run last-registered first).
  static std::once_flag once;
  static OSSL_PROVIDER* legacy = nullptr;
  static OSSL_PROVIDER* fallback = nullptr;
  // Calls may run at the same time, and the first ones may race here; the others wait until both
  // providers are in place.
  std::call_once(once, [] {
    legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    fallback = OSSL_PROVIDER_load(nullptr, "default");
    // A provider that fails to load is tolerated: its pointer stays null and only files that need
    // it fail later. The queue is cleared so that such a later error does not report this one.
    ERR_clear_error();
    // atexit takes a plain function pointer, so the lambda may not capture; it reaches the two
    // pointers because they are static.
    std::atexit([] {
      if (legacy != nullptr) OSSL_PROVIDER_unload(legacy);
      if (fallback != nullptr) OSSL_PROVIDER_unload(fallback);
    });
  });
}

// Each part may be missing. ParsePkcs12 does not judge that: a trust store refuses a key, a key
// store requires one.
struct Pkcs12Contents {
  PkeyPtr key;
  X509Ptr cert;
  std::vector<X509Ptr> extra;  // the other certificates, in stored order
};

// Opens the store with exactly one password; trying several is left to TryPasswords. Malformed
// data is told apart from a wrong password, because decoding the outer structure needs no
// password.
Result<Pkcs12Contents> ParsePkcs12(std::string_view bytes, std::string_view password) {
  EnsurePkcs12Providers();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())),
                                                      &PKCS12_free);
  if (!p12) {
    ERR_clear_error();
    return Fail("pkcs12: malformed data");
  }
  SecretBytes pw = CString(password);
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* ca = nullptr;
  if (PKCS12_parse(p12.get(), pw.data(), &key, &cert, &ca) != 1) {
    // The code is only peeked at, since TakeOpenSslError empties the queue and the reason could
    // not be compared afterwards.
    unsigned long code = ERR_peek_error();
    std::string reason = TakeOpenSslError("cannot decode");
    if (ERR_GET_REASON(code) == PKCS12_R_MAC_VERIFY_FAILURE) return Fail("pkcs12: decryption password incorrect");
    return Fail("pkcs12: " + reason);
  }
  Pkcs12Contents out;
  // On success the caller owns all three results, so they go straight into owning pointers.
  out.key.reset(key);
  out.cert.reset(cert);
  for (int i = 0; ca != nullptr && i < sk_X509_num(ca); ++i) out.extra.emplace_back(sk_X509_value(ca, i));
  // Frees only the stack itself. Its certificates now belong to `extra`, and freeing them here as
  // well would free them twice.
  sk_X509_free(ca);
  return out;
}

// Measures first, then writes. A certificate that cannot be encoded gives an empty string, not an
// error.
std::string ToDer(X509* cert) {
  int n = i2d_X509(cert, nullptr);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  auto* q = reinterpret_cast<unsigned char*>(out.data());
  if (n > 0) i2d_X509(cert, &q);
  return out;
}

// Tries each password once, in order, skipping repeats; the first that
// decodes wins, else the last error.
template <class Fn>
auto TryPasswords(std::initializer_list<std::string_view> passwords, Fn fn) -> decltype(fn(std::string_view{})) {
  std::vector<std::string_view> tried;
  std::optional<decltype(fn(std::string_view{}))> last;
  for (std::string_view pw : passwords) {
    // With no passwords set, a key store passes {"", "", ""} and the file is parsed just once.
    if (std::find(tried.begin(), tried.end(), pw) != tried.end()) continue;
    tried.push_back(pw);
    auto r = fn(pw);
    if (r.has_value()) return r;
    last = std::move(r);
  }
  // The list must not be empty, or there would be no last result to return. Both callers end
  // theirs with "".
  return std::move(*last);
}

// The checks inside the lambda count as a failed attempt too. A store with a key that opens with
// the given password is therefore tried again with "", and the error of that second try is the one
// reported. The private-key message shows when the empty password itself opens the store.
Result<std::vector<std::string>> Pkcs12TrustStore(std::string_view bytes, std::string_view password) {
  return TryPasswords({password, ""}, [&](std::string_view pw) -> Result<std::vector<std::string>> {
    ZEVU_ASSIGN_OR_RETURN(Pkcs12Contents c, ParsePkcs12(bytes, pw));
    if (c.key) return Fail("pkcs12: expected only certificates, found a private key");
    std::vector<std::string> certs;
    if (c.cert) certs.push_back(ToDer(c.cert.get()));
    for (auto& x : c.extra) certs.push_back(ToDer(x.get()));
    if (certs.empty()) return Fail("no certificates found");
    return certs;
  });
}

// Lenient by design of the loop: blocks that are not certificates, or do not parse, are skipped,
// and only a file without a single usable certificate fails. PemKeyStore is stricter and refuses a
// broken certificate.
Result<std::vector<std::string>> PemTrustStore(std::string_view bytes) {
  // The BIO reads the caller's bytes in place without copying them, so they must stay alive until
  // the loop ends.
  BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  std::vector<std::string> certs;
  for (;;) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long len = 0;
    if (PEM_read_bio(bio.get(), &name, &header, &data, &len) != 1) break;
    std::string_view der(reinterpret_cast<const char*>(data), static_cast<size_t>(len));
    if (std::strcmp(name, "CERTIFICATE") == 0 && ParseDerCertificate(der)) certs.emplace_back(der);
    // The block may be a private key that merely sits in the same file, so it is wiped before it
    // is freed. `der` points into this buffer and must not be used from here on.
    OPENSSL_cleanse(data, static_cast<size_t>(len));
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
  }
  // Reaching the end of the input is itself reported as an error ("no start line"), so a normal
  // loop leaves an entry in the queue.
  ERR_clear_error();
  if (certs.empty()) return Fail("invalid PEM certificate data");
  return certs;
}

// The extension is checked before the file is opened, so a wrong one is reported even when the
// file does not exist. Matching ignores case, but the message quotes the extension as the user
// wrote it.
Result<std::vector<std::string>> LoadCertPool(const std::string& location, std::string_view password) {
  std::string_view ext = Extension(location);
  std::string kind = ToLower(ext);
  if (kind != ".pem" && kind != ".crt" && kind != ".cer" && kind != ".p12" && kind != ".pfx" && kind != ".jks") {
    return Fail("unsupported truststore format " + Quote(ext));
  }
  ZEVU_ASSIGN_OR_RETURN(SecretBytes bytes, ReadFile(location));
  if (kind == ".pem" || kind == ".crt" || kind == ".cer") return PemTrustStore(bytes.view());
  if (kind == ".p12" || kind == ".pfx") return Pkcs12TrustStore(bytes.view(), password);
  auto store = LoadJks(bytes.view(), password);
  if (!store) {
    // Java key stores are often PKCS#12 files under a .jks name. LoadJks then complains about the
    // magic number, and that wording is what selects the other parser, so the two must be changed
    // together.
    if (ToLower(store.error().message()).find("invalid magic") != std::string::npos) {
      return Pkcs12TrustStore(bytes.view(), password);
    }
    return Fail(store.error());
  }
  std::vector<std::string> certs;
  for (const auto& [alias, entry] : store->trusted_certs) {
    // Here one malformed certificate fails the whole store, unlike in PemTrustStore.
    if (!ParseDerCertificate(entry.certificate)) {
      return Fail(Wrap("parse certificate " + alias, Error("x509: malformed certificate")));
    }
    certs.push_back(entry.certificate);
  }
  if (certs.empty()) return Fail("no certificates found");
  return certs;
}

struct ClientCertificate {
  std::vector<std::string> chain;
  SecretBytes key;  // PKCS#8 DER
};

// The chain must not be empty, as front() is used unchecked; all three callers test that first.
// Only the first certificate is compared with the key, so the leaf has to lead: a PEM file that
// lists the CA first fails as a mismatch.
Result<ClientCertificate> CombinePair(std::vector<X509Ptr> chain, PkeyPtr key) {
  if (X509_check_private_key(chain.front().get(), key.get()) != 1) {
    ERR_clear_error();
    return Fail("private key does not match public key");
  }
  ClientCertificate out;
  for (auto& c : chain) out.chain.push_back(ToDer(c.get()));
  ZEVU_ASSIGN_OR_RETURN(out.key, detail::PrivateKeyToPkcs8(key.get()));
  return out;
}

// Encrypted keys are included so that PemKeyStore can report one as unparsable rather than as
// missing.
bool IsPrivateKeyLabel(std::string_view label) {
  return label == "PRIVATE KEY" || label == "RSA PRIVATE KEY" || label == "EC PRIVATE KEY" ||
         label == "ENCRYPTED PRIVATE KEY";
}

// A PEM file that holds both the certificate chain and the private key.
Result<ClientCertificate> PemKeyStore(std::string_view bytes) {
  BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  std::vector<X509Ptr> chain;
  // Holds the first private key block; later ones are ignored.
  std::optional<SecretBytes> key_der;
  bool encrypted_key = false;
  // Doubles as an error flag: a broken certificate sets it far below zero, so blocks that follow
  // do not bring it back. Two more blocks give -999998, still negative.
  int blocks = 0;
  for (;;) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long len = 0;
    if (PEM_read_bio(bio.get(), &name, &header, &data, &len) != 1) break;
    ++blocks;
    std::string_view label(name);
    std::string_view der(reinterpret_cast<const char*>(data), static_cast<size_t>(len));
    if (label == "CERTIFICATE") {
      if (X509Ptr c = ParseDerCertificate(der)) chain.push_back(std::move(c));
      else blocks = -1000000;  // a broken certificate fails below
    } else if (IsPrivateKeyLabel(label) && !key_der) {
      key_der.emplace(der);
      encrypted_key = label == "ENCRYPTED PRIVATE KEY";
    }
    OPENSSL_cleanse(data, static_cast<size_t>(len));
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
  }
  ERR_clear_error();
  // The order of these checks picks the message. A file with just a key has blocks == 1 and an
  // empty chain, so it reports the missing certificate and not missing PEM data.
  if (blocks == 0) return Fail("failed to find any PEM data in certificate input");
  if (blocks < 0) return Fail("failed to parse certificate");
  if (chain.empty()) return Fail("failed to find certificate PEM data in certificate input");
  if (!key_der) return Fail("failed to find PEM private key data in key input");
  // No password reaches this function, so an encrypted key is refused without trying to decode it.
  if (encrypted_key) return Fail("failed to parse private key");
  auto key = ParsePrivateKey(key_der->view());
  if (!key) return Fail("failed to parse private key");
  return CombinePair(std::move(chain), std::move(*key));
}

Result<ClientCertificate> Pkcs12KeyStore(std::string_view bytes, std::string_view store_password,
                                         std::string_view key_password) {
  // The first password that opens the file wins, even when what it holds
  // then turns out to be unusable.
  auto opened = TryPasswords({store_password, key_password, ""}, [&](std::string_view pw) -> Result<Pkcs12Contents> {
    return ParsePkcs12(bytes, pw);
  });
  if (!opened) return Fail(opened.error());
  Pkcs12Contents& c = *opened;
  if (!c.key && !c.cert && c.extra.empty()) return Fail("no PEM blocks found");
  std::vector<X509Ptr> chain;
  // PKCS12_parse returns the certificate that matches the key apart from the others. It goes first
  // because CombinePair compares the key with the front of the chain.
  if (c.cert) chain.push_back(std::move(c.cert));
  for (auto& x : c.extra) chain.push_back(std::move(x));
  if (chain.empty()) return Fail("no certificate found");
  if (!c.key) return Fail("no private key found");
  return CombinePair(std::move(chain), std::move(c.key));
}

// Accepts fewer extensions than LoadCertPool: .crt and .cer are refused here.
Result<ClientCertificate> LoadClientCertificate(const std::string& location, std::string_view store_password,
                                                std::string_view key_password) {
  std::string_view ext = Extension(location);
  std::string kind = ToLower(ext);
  if (kind != ".pem" && kind != ".p12" && kind != ".pfx" && kind != ".jks") {
    return Fail("unsupported keystore format " + Quote(ext));
  }
  ZEVU_ASSIGN_OR_RETURN(SecretBytes bytes, ReadFile(location));
  if (kind == ".pem") return PemKeyStore(bytes.view());
  if (kind == ".p12" || kind == ".pfx") return Pkcs12KeyStore(bytes.view(), store_password, key_password);
  auto store = LoadJks(bytes.view(), store_password);
  if (!store) {
    if (ToLower(store.error().message()).find("invalid magic") != std::string::npos) {
      return Pkcs12KeyStore(bytes.view(), store_password, key_password);
    }
    return Fail(store.error());
  }
  // In a JKS file the store password guards integrity and each key is encrypted on its own, often
  // with the same password. An empty key password therefore means the store's.
  std::string_view entry_password = key_password.empty() ? store_password : key_password;
  if (store->private_keys.empty()) return Fail("no private key entry found");
  // Only the first entry in the container's order is used; other private keys are ignored.
  const auto& [alias, entry] = *store->private_keys.begin();
  ZEVU_ASSIGN_OR_RETURN(SecretBytes pkcs8, DecryptJksKey(entry, entry_password));
  auto key = ParsePrivateKey(pkcs8.view());
  if (!key) return Fail(Wrap("parse private key " + alias, key.error()));
  if (entry.chain.empty()) return Fail("private key entry " + alias + " has no certificate chain");
  std::vector<X509Ptr> chain;
  for (const std::string& der : entry.chain) {
    X509Ptr c = ParseDerCertificate(der);
    if (!c) return Fail(Wrap("parse certificate " + alias, Error("x509: malformed certificate")));
    chain.push_back(std::move(c));
  }
  return CombinePair(std::move(chain), std::move(*key));
}

// DER that does not parse adds nothing to the BIO, so the result is empty. The text is copied out
// because the BIO owns the buffer and frees it on return.
std::string DerToPem(std::string_view der) {
  X509Ptr cert = ParseDerCertificate(der);
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (cert) PEM_write_bio_X509(bio.get(), cert.get());
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

}  // namespace

// The values rise with the version (0x0301 to 0x0304), which lets BuildClientTLSConfig order them
// with min and max.
std::optional<uint16_t> ProtocolVersionByName(std::string_view name) {
  if (name == "TLSv1") return kTls10;
  if (name == "TLSv1.1") return kTls11;
  if (name == "TLSv1.2") return kTls12;
  if (name == "TLSv1.3") return kTls13;
  return std::nullopt;
}

const CipherSuiteInfo* CipherSuiteByIanaName(std::string_view name) {
  for (const CipherSuiteInfo& s : kCipherSuites) {
    if (s.iana_name == name) return &s;
  }
  return nullptr;
}

// Names are checked before files, so an unknown protocol or suite is reported without either store
// being read.
Result<ClientTLSConfig> BuildClientTLSConfig(const ClientTLSSettings& settings) {
  const std::string truststore(Trim(settings.TruststoreLocation));
  const std::string keystore(Trim(settings.KeystoreLocation));
  // MTLS matters only here. A key store that is given without it is loaded all the same.
  if (settings.MTLS && keystore.empty()) return Fail("keystore location is required for mTLS");

  ClientTLSConfig config;
  config.min_version = kTls12;

  std::optional<uint16_t> lowest, highest;
  for (const std::string& raw : settings.Protocols) {
    if (Trim(raw).empty()) continue;
    // Trimming decides only whether an entry is blank; the name is looked up as written, so "
    // TLSv1.2" is refused.
    std::optional<uint16_t> v = ProtocolVersionByName(raw);
    if (!v) return Fail("unsupported TLS protocol " + Quote(raw));
    // Only the ends of the range are kept, and versions between them are allowed too: TLSv1 with
    // TLSv1.3 gives 0x0301 to 0x0304, which includes 1.1 and 1.2.
    lowest = lowest ? std::min(*lowest, *v) : *v;
    highest = highest ? std::max(*highest, *v) : *v;
  }
  if (lowest) {
    config.min_version = *lowest;
    config.max_version = *highest;
  }

  for (const std::string& raw : settings.CipherSuites) {
    if (Trim(raw).empty()) continue;
    const CipherSuiteInfo* suite = CipherSuiteByIanaName(raw);
    if (suite == nullptr) return Fail("unsupported cipher suite " + Quote(raw));
    // TLS 1.3 suites are valid names but cannot be configured, so they are dropped without an
    // error. A list of nothing else ends up empty, which means the library's default suites.
    if (suite->tls13_only) continue;
    config.cipher_suites.emplace_back(suite->iana_name);
  }

  if (!truststore.empty()) {
    auto roots = LoadCertPool(truststore, settings.TruststorePassword);
    if (!roots) return Fail(Wrap("load truststore " + truststore, roots.error()));
    config.trusted_roots = std::move(*roots);
  }
  if (!keystore.empty()) {
    auto cert = LoadClientCertificate(keystore, settings.KeystorePassword, settings.KeyPassword);
    if (!cert) return Fail(Wrap("load keystore " + keystore, cert.error()));
    config.client_chain = std::move(cert->chain);
    config.client_key = std::move(cert->key);
  }

  // The host name is checked unless the user turned that off; a blank
  // endpoint identification setting is not such a choice.
  config.verification = settings.SkipHostnameVerification ? PeerVerification::kChainOnly : PeerVerification::kFull;
  return config;
}

// Properties for suites, roots and client certificate appear only when the description has them;
// the two verification properties are always written.
Result<std::vector<std::pair<std::string, std::string>>> KafkaTlsProperties(const ClientTLSConfig& config) {
  std::vector<std::pair<std::string, std::string>> props;
  // librdkafka has no TLS version range setting: min_version and
  // max_version cannot be handed over and are not applied.
  if (!config.cipher_suites.empty()) {
    ZEVU_ASSIGN_OR_RETURN(std::string list, detail::OpenSslCipherList(config.cipher_suites));
    props.emplace_back("ssl.cipher.suites", std::move(list));
  }
  if (!config.trusted_roots.empty()) {
    std::string pem;
    for (const std::string& der : config.trusted_roots) pem += DerToPem(der);
    props.emplace_back("ssl.ca.pem", std::move(pem));
  }
  if (config.has_client_certificate()) {
    std::string chain;
    for (const std::string& der : config.client_chain) chain += DerToPem(der);
    props.emplace_back("ssl.certificate.pem", std::move(chain));
    ZEVU_ASSIGN_OR_RETURN(PkeyPtr key, ParsePrivateKey(config.client_key.view()));
    BioPtr bio(BIO_new(BIO_s_secmem()));
    // No cipher and no password: the key is written as clear PKCS#8, and no password property is
    // needed beside it.
    if (PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
      return Fail(TakeOpenSslError("cannot encode private key"));
    }
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    props.emplace_back("ssl.key.pem", std::string(data, static_cast<size_t>(n)));
  }
  // The two properties together express the mode: kFull gives true and https, kChainOnly true and
  // none, kNone false and none. BuildClientTLSConfig itself never chooses kNone.
  props.emplace_back("enable.ssl.certificate.verification",
                     config.verification == PeerVerification::kNone ? "false" : "true");
  props.emplace_back("ssl.endpoint.identification.algorithm",
                     config.verification == PeerVerification::kFull ? "https" : "none");
  return props;
}

}  // namespace zevu::tls
