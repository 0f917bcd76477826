/*
 * Parses a key store front to back through one bounds-checked reader, then verifies a digest over
 * everything read before handing out any entry. Private keys stay encrypted in the parsed store; a
 * separate call decrypts one entry with its own password. Both steps hash the password in the form
 * PasswordUtf16BE gives and share one SHA-1 helper. Failures travel up as Result values, so the
 * first bad read ends the parse.
 */
#include "libs/common/tls/jks.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <array>
#include <memory>

namespace zevu::tls {
namespace {

constexpr uint32_t kMagic = 0xFEEDFEED;
constexpr uint32_t kTagPrivateKey = 1;
constexpr uint32_t kTagTrustedCert = 2;
constexpr size_t kSha1Size = 20;
// Sun's proprietary key protection algorithm.
constexpr std::string_view kKeyProtectorOid = "1.3.6.1.4.1.42.2.17.1.1";
// Hashed between the password and the store's bytes; the digest matches only with exactly this
// text in that place.
constexpr std::string_view kDigestWhitener = "Mighty Aphrodite";

// Big-endian reader over the store's bytes.
class Reader {
 public:
  // Only a view is held, so the bytes must outlive the reader and any view that Take returns.
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  Result<uint32_t> U32() {
    ZEVU_ASSIGN_OR_RETURN(std::string_view b, Take(4));
    // Going through unsigned char matters where char is signed: 0xFE would otherwise widen to
    // 0xFFFFFFFE and spoil the upper bits.
    return (uint32_t{static_cast<unsigned char>(b[0])} << 24) |
           (uint32_t{static_cast<unsigned char>(b[1])} << 16) |
           (uint32_t{static_cast<unsigned char>(b[2])} << 8) | uint32_t{static_cast<unsigned char>(b[3])};
  }
  Result<int64_t> I64() {
    ZEVU_ASSIGN_OR_RETURN(uint32_t hi, U32());
    ZEVU_ASSIGN_OR_RETURN(uint32_t lo, U32());
    // The halves are joined unsigned, so the low one is not sign-extended: hi 1 and lo 2 give
    // 4294967298.
    return static_cast<int64_t>((uint64_t{hi} << 32) | lo);
  }
  // A Java "modified UTF-8" text: two-byte length, then the bytes.
  Result<std::string> Utf() {
    ZEVU_ASSIGN_OR_RETURN(std::string_view b, Take(2));
    // Bytes 01 02 give a length of 258. The text is returned as stored, without conversion to
    // standard UTF-8.
    size_t n = (size_t{static_cast<unsigned char>(b[0])} << 8) | static_cast<unsigned char>(b[1]);
    ZEVU_ASSIGN_OR_RETURN(std::string_view text, Take(n));
    return std::string(text);
  }
  // Four-byte length, then the bytes.
  Result<std::string> Blob() {
    ZEVU_ASSIGN_OR_RETURN(uint32_t n, U32());
    // The length is checked against the remaining bytes before the copy, so a huge value fails
    // without allocating.
    ZEVU_ASSIGN_OR_RETURN(std::string_view b, Take(n));
    return std::string(b);
  }
  Result<std::string_view> Take(size_t n) {
    // pos_ never passes the end, so the subtraction cannot wrap, while pos_ + n could. With 10
    // bytes and pos_ at 8, asking for 4 fails and leaves pos_ unchanged.
    if (bytes_.size() - pos_ < n) return Fail("jks: unexpected end of data");
    std::string_view out = bytes_.substr(pos_, n);
    pos_ += n;
    return out;
  }
  size_t pos() const { return pos_; }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// SHA-1 over the concatenation of the parts.
std::array<unsigned char, kSha1Size> Sha1(std::initializer_list<std::string_view> parts) {
  std::array<unsigned char, kSha1Size> out{};
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr);
  for (std::string_view p : parts) EVP_DigestUpdate(ctx.get(), p.data(), p.size());
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx.get(), out.data(), &n);
  return out;
}

std::string_view View(const std::array<unsigned char, kSha1Size>& d) {
  return {reinterpret_cast<const char*>(d.data()), d.size()};
}

// Only version 2 puts a type name before the certificate; reading one in version 1 would misplace
// all later fields.
Result<std::string> CertOf(Reader& r, uint32_t version) {
  if (version == 2) {
    ZEVU_ASSIGN_OR_RETURN(std::string type, r.Utf());
    if (type != "X.509" && type != "X509") return Fail("jks: unsupported certificate type " + type);
  }
  return r.Blob();
}

}  // namespace

bool HasJksMagic(std::string_view bytes) {
  return bytes.size() >= 4 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
         static_cast<unsigned char>(bytes[1]) == 0xED && static_cast<unsigned char>(bytes[2]) == 0xFE &&
         static_cast<unsigned char>(bytes[3]) == 0xED;
}

Result<JksStore> LoadJks(std::string_view bytes, std::string_view password) {
  Reader r(bytes);
  if (!HasJksMagic(bytes)) return Fail(kErrJksInvalidMagic);
  (void)r.U32();
  ZEVU_ASSIGN_OR_RETURN(uint32_t version, r.U32());
  if (version != 1 && version != 2) return Fail("jks: unsupported version " + std::to_string(version));
  ZEVU_ASSIGN_OR_RETURN(uint32_t count, r.U32());
  JksStore store;
  // The count is not yet verified, but every entry must consume bytes, so an inflated one ends in
  // a failed read.
  for (uint32_t i = 0; i < count; ++i) {
    ZEVU_ASSIGN_OR_RETURN(uint32_t tag, r.U32());
    ZEVU_ASSIGN_OR_RETURN(std::string alias, r.Utf());
    ZEVU_ASSIGN_OR_RETURN(int64_t created, r.I64());
    if (tag == kTagPrivateKey) {
      JksPrivateKeyEntry e;
      e.creation_ms = created;
      ZEVU_ASSIGN_OR_RETURN(e.protected_key, r.Blob());
      ZEVU_ASSIGN_OR_RETURN(uint32_t chain_len, r.U32());
      for (uint32_t k = 0; k < chain_len; ++k) {
        ZEVU_ASSIGN_OR_RETURN(std::string cert, CertOf(r, version));
        e.chain.push_back(std::move(cert));
      }
      // A repeated alias replaces the earlier entry of the same kind; the two kinds have separate
      // maps.
      store.private_keys[alias] = std::move(e);
    } else if (tag == kTagTrustedCert) {
      JksTrustedCertEntry e;
      e.creation_ms = created;
      ZEVU_ASSIGN_OR_RETURN(e.certificate, CertOf(r, version));
      store.trusted_certs[alias] = std::move(e);
    } else {
      // An unknown entry cannot be skipped, as nothing gives its length.
      return Fail("jks: unsupported entry tag " + std::to_string(tag));
    }
  }
  // Taken before the digest is read, because the digest does not cover itself.
  size_t signed_len = r.pos();
  ZEVU_ASSIGN_OR_RETURN(std::string_view stored, r.Take(kSha1Size));
  SecretBytes pw = PasswordUtf16BE(password);
  auto digest = Sha1({pw.view(), kDigestWhitener, bytes.substr(0, signed_len)});
  if (CRYPTO_memcmp(digest.data(), stored.data(), kSha1Size) != 0) return Fail(kErrJksIntegrity);
  return store;
}

Result<SecretBytes> DecryptJksKey(const JksPrivateKeyEntry& entry, std::string_view password) {
  // d2i_X509_SIG advances the pointer it is given, so it gets a local one.
  const auto* p = reinterpret_cast<const unsigned char*>(entry.protected_key.data());
  std::unique_ptr<X509_SIG, decltype(&X509_SIG_free)> info(
      d2i_X509_SIG(nullptr, &p, static_cast<long>(entry.protected_key.size())), &X509_SIG_free);
  if (!info) return Fail("jks: malformed protected private key");
  const X509_ALGOR* alg = nullptr;
  const ASN1_OCTET_STRING* data = nullptr;
  // The algorithm, octet string and OID are borrowed from info and must not be freed here.
  X509_SIG_get0(info.get(), &alg, &data);
  const ASN1_OBJECT* oid = nullptr;
  X509_ALGOR_get0(&oid, nullptr, nullptr, alg);
  char oid_text[80] = {};
  // The final 1 asks for dotted numbers even where OpenSSL knows a name, as the comparison needs.
  OBJ_obj2txt(oid_text, sizeof oid_text, oid, 1);
  if (kKeyProtectorOid != oid_text) {
    return Fail(std::string("jks: unsupported key protection algorithm ") + oid_text);
  }
  std::string_view encrypted(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                             static_cast<size_t>(ASN1_STRING_length(data)));
  if (encrypted.size() < 2 * kSha1Size) return Fail("jks: malformed protected private key");
  std::string_view salt = encrypted.substr(0, kSha1Size);
  // Of 90 bytes, the first 20 are salt, the next 50 body and the last 20 the check value. Exactly
  // 40 bytes leave an empty body.
  std::string_view body = encrypted.substr(kSha1Size, encrypted.size() - 2 * kSha1Size);
  std::string_view check = encrypted.substr(encrypted.size() - kSha1Size);

  SecretBytes pw = PasswordUtf16BE(password);
  SecretBytes plain(body.size());
  // Keystream: d(0) = salt, d(i) = SHA1(password || d(i-1)), XORed over
  // the body 20 bytes at a time.
  std::array<unsigned char, kSha1Size> d{};
  std::copy(salt.begin(), salt.end(), reinterpret_cast<char*>(d.data()));
  for (size_t off = 0; off < body.size(); off += kSha1Size) {
    // The new digest is complete before d is overwritten, so the view of the old block stays
    // valid. A 50-byte body takes three rounds, the last using 10 bytes.
    d = Sha1({pw.view(), View(d)});
    for (size_t k = 0; k < kSha1Size && off + k < body.size(); ++k) {
      plain.data()[off + k] = static_cast<char>(static_cast<unsigned char>(body[off + k]) ^ d[k]);
    }
  }
  // The last keystream block XORed with the encrypted body would reveal key bytes.
  OPENSSL_cleanse(d.data(), d.size());
  auto digest = Sha1({pw.view(), plain.view()});
  // Decryption itself cannot fail; a wrong password just yields other bytes, which this check
  // catches.
  if (CRYPTO_memcmp(digest.data(), check.data(), kSha1Size) != 0) return Fail(kErrJksKeyPassword);
  return plain;
}

}  // namespace zevu::tls
