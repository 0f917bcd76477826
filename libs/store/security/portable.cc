/*
 * Packs a payload into a text that can be opened elsewhere with just a secret, and unpacks it
 * again. Encrypting compresses the payload, derives a key from the secret and a random salt, seals
 * the result and encodes it; decrypting walks the same steps backwards. The version, salt and
 * nonce travel in front as a readable header that the seal also authenticates. Both directions
 * take the derivation step as a function pointer, so the free functions derive at once while
 * PortableSealer limits how many derivations run together.
 */
#include "libs/store/security/portable.h"

#include <argon2.h>
#include <zlib.h>

#include <cctype>

#include "libs/store/security/base64.h"
#include "libs/store/security/gcm.h"
#include "libs/store/security/sealing.h"

namespace zevu::store::security {
namespace {

constexpr uint8_t kPortableVersion = 1;
constexpr size_t kSaltSize = 16;
constexpr size_t kNonceSize = 12;
constexpr size_t kHeaderSize = 1 + kSaltSize + kNonceSize;  // 29

Result<std::string> DeriveKeyNow(std::string_view secret, std::string_view salt) {
  std::string key(32, '\0');
  int rc =
      argon2id_hash_raw(3, 65536, 4, secret.data(), secret.size(), salt.data(), salt.size(), key.data(), key.size());
  if (rc != ARGON2_OK) {
    Wipe(key);
    return Fail(std::string("argon2: ") + argon2_error_message(rc));
  }
  return key;
}

// Where a derivation waits for its turn: nowhere for the unbounded calls.
using DeriveFn = Result<std::string> (*)(const void* sealer, const Context* ctx, std::string_view secret,
                                         std::string_view salt);

Result<std::string> DeriveUnbounded(const void*, const Context*, std::string_view secret, std::string_view salt) {
  return DeriveKeyNow(secret, salt);
}

struct PortableHeader {
  std::string_view salt, nonce;
};
// Skips the version byte: the salt is bytes 1 to 16, the nonce 17 to 28. Both are views into the
// header, which must outlive them and stay unchanged.
PortableHeader splitPortableHeader(std::string_view header) {
  return {header.substr(1, kSaltSize), header.substr(1 + kSaltSize, kNonceSize)};
}

std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

}  // namespace

Status ValidatePortableSecret(std::string_view secret) {
  if (secret.empty()) return Fail(kErrPortableSecretRequired);
  // Counts bytes, not characters, so a UTF-8 letter of two bytes counts twice.
  if (secret.size() < kPortableMinSecretBytes) return Fail(kErrPortableSecretTooShort);
  return {};
}

Result<std::string> Gzip(std::string_view data) {
  z_stream zs{};
  // Adding 16 to the window bits selects the gzip wrapper instead of zlib's own; Gunzip uses the
  // same value.
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return Fail("gzip: cannot start the compressor");
  }
  // The buffer is sized for the worst case, so a single deflate call with Z_FINISH can complete.
  // Anything but Z_STREAM_END is then a failure.
  std::string out(deflateBound(&zs, data.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  size_t produced = zs.total_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return Fail("gzip: compression did not finish");
  out.resize(produced);
  return out;
}

Result<std::string> Gunzip(std::string_view data, size_t limit) {
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return Fail(kErrPortableMalformed);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buf[64 * 1024];
  int rc = Z_OK;
  while (true) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    size_t got = sizeof buf - zs.avail_out;
    // Checked before appending, so a small input that expands enormously stops within one 64 KiB
    // buffer of the limit. Output of exactly the limit passes.
    if (out.size() + got > limit) {
      inflateEnd(&zs);
      return Fail(kErrPortableTooLarge);
    }
    out.append(buf, got);
    if (rc == Z_STREAM_END) {
      // A following gzip member continues the stream.
      if (zs.avail_in == 0) break;
      // Input remains after a finished member, so the decoder restarts on it. Bytes that are no
      // gzip member make the next inflate fail, and the text counts as malformed.
      if (inflateReset(&zs) != Z_OK) break;
      continue;
    }
    // Truncated or empty input ends here: inflate reports Z_BUF_ERROR with nothing produced, the
    // loop stops, and the missing stream end becomes a malformed error.
    if (rc != Z_OK && !(rc == Z_BUF_ERROR && got > 0)) break;
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return Fail(kErrPortableMalformed);
  return out;
}

namespace {

Result<std::string> Encrypt(std::string_view payload, std::string_view secret, DeriveFn derive, const void* sealer,
                            const Context* ctx) {
  ZEVU_RETURN_IF_ERROR(ValidatePortableSecret(secret));
  auto compressed = Gzip(payload);
  if (!compressed) return Fail(Wrap("compress portable payload", compressed.error()));
  auto random = RandomBytes(kSaltSize + kNonceSize);
  if (!random) return Fail(Wrap("generate portable salt and nonce", random.error()));
  std::string header(1, static_cast<char>(kPortableVersion));
  header += *random;
  // Split only once the header is complete, since appending could move the bytes that the views
  // point to.
  PortableHeader h = splitPortableHeader(header);
  auto key = derive(sealer, ctx, secret, h.salt);
  // Cancellation and deadline errors pass through unwrapped, so the caller sees them as they are.
  if (!key)
    return Fail(key.error().Is(kErrCanceled) || key.error().Is(kErrDeadlineExceeded)
                    ? key.error()
                    : Wrap("create portable AES cipher", key.error()));
  // Passing the header as additional data ties it to the ciphertext: a changed version, salt or
  // nonce makes opening fail.
  auto sealed = GcmSeal(*key, h.nonce, *compressed, header);
  Wipe(*key);
  if (!sealed) return Fail(Wrap("create portable GCM cipher", sealed.error()));
  return Base64RawURL(header + *sealed);
}

Result<std::string> Decrypt(std::string_view text, std::string_view secret, DeriveFn derive, const void* sealer,
                            const Context* ctx) {
  ZEVU_RETURN_IF_ERROR(ValidatePortableSecret(secret));
  std::optional<std::string> raw = DecodeBase64RawURL(Trim(text));
  // At least one byte must follow the 29-byte header. This and the next two checks come before the
  // derivation, so a text they reject costs no 64 MiB of work.
  if (!raw || raw->size() < kHeaderSize + 1) return Fail(kErrPortableMalformed);
  if (static_cast<uint8_t>((*raw)[0]) != kPortableVersion) return Fail(kErrPortableUnsupported);
  if (raw->size() - kHeaderSize > kPortableMaxSealedBytes) return Fail(kErrPortableTooLarge);
  std::string_view all(*raw);
  std::string_view header = all.substr(0, kHeaderSize);
  PortableHeader h = splitPortableHeader(header);
  auto key = derive(sealer, ctx, secret, h.salt);
  if (!key)
    return Fail(key.error().Is(kErrCanceled) || key.error().Is(kErrDeadlineExceeded)
                    ? key.error()
                    : Wrap("create portable AES cipher", key.error()));
  auto compressed = GcmOpen(*key, h.nonce, all.substr(kHeaderSize), header);
  Wipe(*key);
  // A failed tag check cannot tell a wrong secret from altered text, so both give this error.
  if (!compressed) return Fail(kErrPortableWrongSecret);
  return Gunzip(*compressed, kPortableMaxPayloadBytes);
}

}  // namespace

Result<std::string> EncryptPortable(std::string_view payload, std::string_view secret) {
  return Encrypt(payload, secret, &DeriveUnbounded, nullptr, nullptr);
}

Result<std::string> DecryptPortable(std::string_view text, std::string_view secret) {
  return Decrypt(text, secret, &DeriveUnbounded, nullptr, nullptr);
}

// Holds one of the sealer's derivation turns while it lives.
class DerivationTurn {
 public:
  // The pointer must be the PortableSealer that passed itself in. Its counter and mutex change
  // through a const reference, as sealing is const for callers.
  static Result<std::string> Derive(const void* p, const Context* ctx, std::string_view secret, std::string_view salt) {
    const auto& sealer = *static_cast<const PortableSealer*>(p);
    {
      std::unique_lock<std::mutex> lock(sealer.mu_);
      // Waits until a turn is free or the context ends; in the second case no turn was taken, so
      // none is given back.
      if (!ctx->Wait(lock, sealer.cv_, [&] { return sealer.running_ < sealer.max_; })) {
        return Fail(ctx->Err().value_or(Error(kErrCanceled)));
      }
      ++sealer.running_;
    }
    // Runs without the lock, otherwise derivations would go one at a time whatever the limit. A
    // failed derivation comes back as a result, so the turn is returned either way.
    auto key = DeriveKeyNow(secret, salt);
    {
      std::lock_guard<std::mutex> lock(sealer.mu_);
      --sealer.running_;
    }
    sealer.cv_.notify_one();
    return key;
  }
};

// A limit of 0 becomes 1, because with 0 the wait for a turn could never succeed.
PortableSealer::PortableSealer(size_t max_derivations) : max_(max_derivations > 0 ? max_derivations : 1) {}

Result<std::string> PortableSealer::Encrypt(const Context& ctx, std::string_view payload,
                                            std::string_view secret) const {
  // The qualifier is needed: inside the class, plain "Encrypt" would find this member and not the
  // shared function.
  return security::Encrypt(payload, secret, &DerivationTurn::Derive, this, &ctx);
}

Result<std::string> PortableSealer::Decrypt(const Context& ctx, std::string_view text, std::string_view secret) const {
  return security::Decrypt(text, secret, &DerivationTurn::Derive, this, &ctx);
}

size_t PortableSealer::running() const {
  std::lock_guard<std::mutex> lock(mu_);
  return running_;
}

}  // namespace zevu::store::security
