// Checking minisign signatures (Ed25519 through libsodium): the public key
// and signature file formats of the minisign tool, both the legacy form that
// signs the data itself ("Ed") and the default form that signs its
// BLAKE2b-512 hash ("ED"), and the signed trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zevu::desktop {

struct MinisignKey {
  std::array<uint8_t, 8> id{};
  std::array<uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the data
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;  // without the "trusted comment: " prefix
  std::array<uint8_t, 64> global_signature{};
};

// The key as the key file has it (comment line and key line), as the key
// line alone, or as the base64 text of the key file.
std::expected<MinisignKey, std::string> ParseMinisignKey(std::string_view text);

// The signature file's text (four lines), or the base64 text of it.
std::expected<MinisignSignature, std::string> ParseMinisignSignature(std::string_view text);

// Succeeds when `data` carries a good signature of `key`, trusted comment
// included.
std::expected<void, std::string> VerifyMinisign(const MinisignKey& key, const MinisignSignature& sig,
                                               std::string_view data);

}  // namespace zevu::desktop
