// UTF-8 decoding shared by the writer and the reader (internal).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace zevu::json::internal {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at s[i] (i < s.size()). Returns the code point and
// sets *size; an invalid or truncated sequence, an overlong form or a
// surrogate gives kReplacement with *size = 1.
inline char32_t DecodeRune(std::string_view s, std::size_t i, std::size_t* size) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  const std::size_t n = s.size() - i;
  auto cont = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  if (b0 < 0x80) {
    *size = 1;
    return b0;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (n >= 2 && (cont(1) & 0xC0) == 0x80) {
      *size = 2;
      return ((b0 & 0x1F) << 6) | (cont(1) & 0x3F);
    }
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (n >= 3) {
      const unsigned char b1 = cont(1);
      const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
      const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
      if (b1 >= lo && b1 <= hi && (cont(2) & 0xC0) == 0x80) {
        *size = 3;
        return ((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (cont(2) & 0x3F);
      }
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (n >= 4) {
      const unsigned char b1 = cont(1);
      const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
      const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
      if (b1 >= lo && b1 <= hi && (cont(2) & 0xC0) == 0x80 && (cont(3) & 0xC0) == 0x80) {
        *size = 4;
        return ((b0 & 0x07) << 18) | ((b1 & 0x3F) << 12) | ((cont(2) & 0x3F) << 6) |
               (cont(3) & 0x3F);
      }
    }
  }
  *size = 1;
  return kReplacement;
}

inline void AppendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

// Text scanned eight bytes at a time: a word of them read as one number,
// and tests whether any of its bytes is of a kind (exact, for any bytes).
inline std::uint64_t Word8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
// Any byte below `n` (n at most 0x80).
constexpr bool AnyByteBelow(std::uint64_t v, std::uint8_t n) { return ((v - kEachByte * n) & ~v & kHighBits) != 0; }
constexpr bool AnyByteIs(std::uint64_t v, std::uint8_t c) { return AnyByteBelow(v ^ (kEachByte * c), 1); }
// Any byte of 0x80 or above (not ASCII).
constexpr bool AnyByteHigh(std::uint64_t v) { return (v & kHighBits) != 0; }

}  // namespace zevu::json::internal
