/*
 * Turns minisign text into fixed-size key and signature structs and verifies data against them.
 * The parsers peel an optional outer base64 layer, split the file into lines and check lengths and
 * algorithm tags, which proves nothing about authenticity. VerifyMinisign then takes both results
 * and does the cryptographic checks.
 */
#include "apps/zevu-desktop/src/services/minisign.h"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace zevu::desktop {

namespace {

// The function-local static runs sodium_init once even when several threads call. A result of 1
// means it was already set up, so only negative values are failures.
bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Decoded bytes never outnumber the base64 characters, so a buffer of the input's size suffices.
// Whitespace is skipped; with no end pointer passed, other leftover characters fail the decoding.
std::optional<std::string> FromBase64(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        " \t\r\n", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// The views point into the caller's text, which must outlive them. Blank lines at the end are
// dropped, inner ones kept: "a\r\n\nb\n\n" gives "a", "" and "b".
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

bool LooksLikeFile(std::string_view text) { return text.find("untrusted comment:") != std::string_view::npos; }

}  // namespace

std::expected<MinisignKey, std::string> ParseMinisignKey(std::string_view text) {
  std::string decoded;
  // 42 bytes make 56 base64 characters, so a single line of up to 60 goes straight to the key-line
  // check below.
  if (!LooksLikeFile(text) && text.find('\n') == std::string_view::npos && text.size() > 60) {
    // Either the key line itself (42 bytes once decoded) or the base64 of the file.
    auto raw = FromBase64(text);
    if (!raw) return std::unexpected(std::string("the public key is not base64"));
    if (raw->size() != 42) {
      // `text` becomes a view of `decoded`, which is declared outside this block so that it lives
      // through the parsing below.
      decoded = *raw;
      text = decoded;
    }
  }
  std::string_view key_line = text;
  if (LooksLikeFile(text)) {
    auto lines = Lines(text);
    if (lines.size() != 2) return std::unexpected(std::string("the public key file does not have two lines"));
    key_line = lines[1];
  }
  auto raw = FromBase64(key_line);
  if (!raw || raw->size() != 42) return std::unexpected(std::string("the public key is not a minisign key"));
  if (raw->substr(0, 2) != "Ed") return std::unexpected(std::string("the public key's algorithm is not Ed25519"));
  MinisignKey k;
  // The 42 bytes are 2 of algorithm, 8 of key id and 32 of key.
  std::memcpy(k.id.data(), raw->data() + 2, 8);
  std::memcpy(k.key.data(), raw->data() + 10, 32);
  return k;
}

std::expected<MinisignSignature, std::string> ParseMinisignSignature(std::string_view text) {
  std::string decoded;
  if (!LooksLikeFile(text)) {
    auto raw = FromBase64(text);
    if (!raw) return std::unexpected(std::string("the signature is neither a signature file nor base64"));
    decoded = *raw;
    text = decoded;
  }
  auto lines = Lines(text);
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:")) {
    return std::unexpected(std::string("the signature file does not have its four lines"));
  }
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (!lines[2].starts_with(kTrusted)) return std::unexpected(std::string("the signature has no trusted comment"));
  auto sig = FromBase64(lines[1]);
  // 2 bytes of algorithm, 8 of key id and 64 of signature.
  if (!sig || sig->size() != 74) return std::unexpected(std::string("the signature line is malformed"));
  MinisignSignature s;
  std::string_view alg = std::string_view(*sig).substr(0, 2);
  if (alg == "ED") {
    s.prehashed = true;
  } else if (alg != "Ed") {
    return std::unexpected(std::string("the signature's algorithm is not Ed25519"));
  }
  std::memcpy(s.key_id.data(), sig->data() + 2, 8);
  std::memcpy(s.signature.data(), sig->data() + 10, 64);
  // Kept byte for byte, since VerifyMinisign includes it in the signed message.
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = FromBase64(lines[3]);
  if (!global || global->size() != 64) return std::unexpected(std::string("the trusted comment's signature is malformed"));
  std::memcpy(s.global_signature.data(), global->data(), 64);
  return s;
}

std::expected<void, std::string> VerifyMinisign(const MinisignKey& key, const MinisignSignature& sig,
                                               std::string_view data) {
  if (!SodiumReady()) return std::unexpected(std::string("libsodium cannot start"));
  // The id is public and proves nothing; comparing it first gives a clearer message than a failed
  // signature check.
  if (sig.key_id != key.id) return std::unexpected(std::string("the signature was made with another key"));
  int rc;
  if (sig.prehashed) {
    // The maximum is 64 bytes, the BLAKE2b-512 length; a shorter digest would not match what was
    // signed.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(sig.signature.data(), hash, sizeof hash, key.key.data());
  } else {
    rc = crypto_sign_verify_detached(sig.signature.data(), reinterpret_cast<const unsigned char*>(data.data()),
                                     data.size(), key.key.data());
  }
  if (rc != 0) return std::unexpected(std::string("the signature does not match the data"));
  // The global signature covers the 64 raw signature bytes followed by the comment, tying the two
  // together: a 10-byte comment gives a 74-byte message.
  std::string signed_comment(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  signed_comment += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(), reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), key.key.data()) != 0) {
    return std::unexpected(std::string("the trusted comment's signature does not match"));
  }
  return {};
}

}  // namespace zevu::desktop
