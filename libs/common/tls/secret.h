// Bytes that hold a secret (a password copy, a private key): overwritten with
// zeros when the value goes or is moved from.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zevu::tls {

class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::string_view bytes);
  // `size` zero bytes, to be filled through data().
  explicit SecretBytes(size_t size);
  SecretBytes(const SecretBytes& other);
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(const SecretBytes& other);
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  ~SecretBytes();

  char* data() { return bytes_.data(); }
  const char* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::string_view view() const { return bytes_; }
  const unsigned char* udata() const { return reinterpret_cast<const unsigned char*>(bytes_.data()); }
  // Overwrites the bytes with zeros and empties the value.
  void Wipe();

 private:
  std::string bytes_;
};

// A password in UTF-16 big-endian (the form Java key stores hash), wiped
// when it goes. Code points above U+FFFF become surrogate pairs; invalid
// UTF-8 bytes are taken as Latin-1.
SecretBytes PasswordUtf16BE(std::string_view utf8);

}  // namespace zevu::tls
