// AES-256-GCM over OpenSSL's EVP interface, for the sealing forms.
#pragma once

#include <string>
#include <string_view>

#include "libs/common/base/error.h"

namespace zevu::store::security {

inline constexpr size_t kGcmTagSize = 16;

// Fails with "crypto/aes: invalid key size N" for a key that is not 32
// bytes, or OpenSSL's own failure.
Status CheckAesKey(std::string_view key);
// ciphertext followed by the 16-byte tag.
Result<std::string> GcmSeal(std::string_view key, std::string_view nonce, std::string_view plaintext,
                            std::string_view aad = {});
// Fails with "cipher: message authentication failed" when the tag does not
// match (wrong key, altered text, tag missing).
Result<std::string> GcmOpen(std::string_view key, std::string_view nonce, std::string_view sealed,
                            std::string_view aad = {});

// Overwrites `s` with zeros in a way the compiler keeps.
void Wipe(std::string& s);

}  // namespace zevu::store::security
