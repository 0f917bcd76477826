// OpenSSL helpers shared by the TLS sources of this folder (not installed
// for other libraries: include only from .cc files here).
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/error.h"
#include "libs/common/tls/secret.h"

namespace zevu::tls::detail {

struct X509Free { void operator()(X509* p) const { X509_free(p); } };
struct PkeyFree { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct BioFree { void operator()(BIO* p) const { BIO_free(p); } };
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

// The reason text of the oldest queued OpenSSL error (the queue is cleared),
// or `fallback` when there is none.
std::string TakeOpenSslError(std::string_view fallback);

X509Ptr ParseDerCertificate(std::string_view der);
// PKCS#8, then PKCS#1 (RSA), then SEC 1 (EC).
Result<PkeyPtr> ParsePrivateKey(std::string_view der);
// PKCS#8 PrivateKeyInfo DER of a key.
Result<SecretBytes> PrivateKeyToPkcs8(EVP_PKEY* key);

// The OpenSSL cipher list ("A:B") of cipher suites given by their IANA
// names. Error: "unsupported cipher suite \"<name>\"".
Result<std::string> OpenSslCipherList(const std::vector<std::string>& iana_names);

}  // namespace zevu::tls::detail
