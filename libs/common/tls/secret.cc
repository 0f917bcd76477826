#include "libs/common/tls/secret.h"

#include <openssl/crypto.h>

#include <cstdint>

namespace zevu::tls {

SecretBytes::SecretBytes(std::string_view bytes) : bytes_(bytes) {}
SecretBytes::SecretBytes(size_t size) : bytes_(size, '\0') {}
SecretBytes::SecretBytes(const SecretBytes& other) : bytes_(other.bytes_) {}
SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {
  // A short string is copied, not moved: clear the source's inline buffer.
  other.Wipe();
}
SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
  if (this != &other) {
    Wipe();
    bytes_ = other.bytes_;
  }
  return *this;
}
SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    Wipe();
    bytes_ = std::move(other.bytes_);
    other.Wipe();
  }
  return *this;
}
SecretBytes::~SecretBytes() { Wipe(); }

void SecretBytes::Wipe() {
  if (bytes_.capacity() > 0) OPENSSL_cleanse(bytes_.data(), bytes_.capacity());
  bytes_.clear();
}

SecretBytes PasswordUtf16BE(std::string_view s) {
  // Every input byte yields at most two output bytes (a four-byte sequence
  // becomes a surrogate pair of four bytes).
  SecretBytes out(s.size() * 2);
  size_t n = 0;
  auto put = [&](uint16_t unit) {
    out.data()[n++] = static_cast<char>(unit >> 8);
    out.data()[n++] = static_cast<char>(unit & 0xff);
  };
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    uint32_t cp = b;
    size_t len = 1;
    if (b >= 0xc0 && b < 0xe0) len = 2, cp = b & 0x1f;
    else if (b >= 0xe0 && b < 0xf0) len = 3, cp = b & 0x0f;
    else if (b >= 0xf0 && b < 0xf8) len = 4, cp = b & 0x07;
    bool ok = len == 1 ? b < 0x80 : i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xc0) != 0x80) ok = false;
      else cp = (cp << 6) | (c & 0x3f);
    }
    if (!ok) {
      cp = b;
      len = 1;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(static_cast<uint16_t>(0xd800 + (cp >> 10)));
      put(static_cast<uint16_t>(0xdc00 + (cp & 0x3ff)));
    } else {
      put(static_cast<uint16_t>(cp));
    }
    i += len;
  }
  // Shrink in place without reallocating: the bytes past n are zero.
  SecretBytes result(std::string_view(out.data(), n));
  return result;
}

}  // namespace zevu::tls
