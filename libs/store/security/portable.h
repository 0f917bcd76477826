// The portable form of the broker export file: sealed with a pass phrase so
// that another installation can open it.
//
//   URL-safe Base64 (no padding) of: version 1 (1 byte) | salt (16) |
//   nonce (12) | AES-256-GCM of the gzip-compressed payload, with those 29
//   header bytes as additional data.
//
// The key is Argon2id of the pass phrase (3 passes, 64 MiB, 4 lanes, 32
// bytes). Opening accepts at most 32 MiB after the header and 64 MiB of
// decompressed payload. Safe from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"

namespace zevu::store::security {

inline constexpr Sentinel kErrPortableSecretRequired{"portable payload secret is required"};
inline constexpr Sentinel kErrPortableSecretTooShort{"portable payload secret must be at least 8 characters"};
inline constexpr Sentinel kErrPortableMalformed{"portable payload is malformed"};
inline constexpr Sentinel kErrPortableUnsupported{"portable payload format is not supported"};
inline constexpr Sentinel kErrPortableTooLarge{"portable payload is too large"};
inline constexpr Sentinel kErrPortableWrongSecret{"wrong secret or corrupted portable payload"};

inline constexpr size_t kPortableMinSecretBytes = 8;
inline constexpr size_t kPortableMaxSealedBytes = 33554432;   // after the header
inline constexpr size_t kPortableMaxPayloadBytes = 67108864;  // decompressed

// At most this many pass-phrase derivations run at once in a sealer.
inline constexpr size_t kPortableDefaultDerivations = 2;

// Empty: kErrPortableSecretRequired; under 8 bytes: kErrPortableSecretTooShort.
Status ValidatePortableSecret(std::string_view secret);
Result<std::string> EncryptPortable(std::string_view payload, std::string_view secret);
Result<std::string> DecryptPortable(std::string_view text, std::string_view secret);

// The two portable operations with their key derivations bounded: each
// derivation holds 64 MiB and four threads, so concurrent requests take
// turns instead of adding up. The checks that need no key (pass phrase,
// text, sizes) run before the turn is taken. A caller waits for its turn
// as long as its Context allows, then fails with the Context's error.
// Safe from any thread; one sealer serves the process.
class PortableSealer {
 public:
  explicit PortableSealer(size_t max_derivations = kPortableDefaultDerivations);
  PortableSealer(const PortableSealer&) = delete;
  PortableSealer& operator=(const PortableSealer&) = delete;

  Result<std::string> Encrypt(const Context& ctx, std::string_view payload, std::string_view secret) const;
  Result<std::string> Decrypt(const Context& ctx, std::string_view text, std::string_view secret) const;

  // Derivations running now (tests).
  size_t running() const;

 private:
  friend class DerivationTurn;
  const size_t max_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  mutable size_t running_ = 0;
};

// The gzip steps, for tests and callers that bound what they inflate:
// Gunzip fails with kErrPortableMalformed for a bad stream and
// kErrPortableTooLarge beyond `limit` bytes.
Result<std::string> Gzip(std::string_view data);
Result<std::string> Gunzip(std::string_view data, size_t limit);

}  // namespace zevu::store::security
