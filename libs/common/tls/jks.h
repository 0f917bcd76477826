// Reader of Java key stores (the JKS form: magic 0xFEEDFEED, versions 1
// and 2).
//
// `LoadJks` checks the store's keyed SHA-1 digest with the store password
// and gives its entries by alias; `DecryptJksKey` recovers the PKCS#8 bytes
// of a private-key entry with the key password (Sun's key protection).
// Nothing here keeps a password: the copies it makes are wiped.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/error.h"
#include "libs/common/tls/secret.h"

namespace zevu::tls {

// The file does not start with the Java key-store signature; its text
// contains "invalid magic".
inline constexpr Sentinel kErrJksInvalidMagic{"jks: invalid magic"};
// The digest does not match: the password is wrong or the file changed.
inline constexpr Sentinel kErrJksIntegrity{"jks: keystore was tampered with, or password was incorrect"};
// The key password does not recover the private key.
inline constexpr Sentinel kErrJksKeyPassword{"jks: cannot recover key: wrong key password"};

struct JksPrivateKeyEntry {
  int64_t creation_ms = 0;
  std::string protected_key;  // EncryptedPrivateKeyInfo DER
  std::vector<std::string> chain;  // DER certificates, leaf first
};

struct JksTrustedCertEntry {
  int64_t creation_ms = 0;
  std::string certificate;  // DER
};

struct JksStore {
  // By alias, in byte order of the alias.
  std::map<std::string, JksPrivateKeyEntry> private_keys;
  std::map<std::string, JksTrustedCertEntry> trusted_certs;
};

// True when the bytes start with the Java key-store signature.
bool HasJksMagic(std::string_view bytes);

Result<JksStore> LoadJks(std::string_view bytes, std::string_view password);

// The PKCS#8 PrivateKeyInfo DER of an entry.
Result<SecretBytes> DecryptJksKey(const JksPrivateKeyEntry& entry, std::string_view password);

}  // namespace zevu::tls
