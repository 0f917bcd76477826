/*
 * Turns bytes into Base64 text and back, with one encoder and one decoder shared by both forms.
 * The public functions differ only in the alphabet and the padding flag they pass down. Empty
 * input gives an empty string both ways, which for the decoder is a success and not nullopt.
 */
#include "libs/store/security/base64.h"

#include <array>
#include <cstdint>

namespace zevu::store::security {
namespace {

constexpr std::string_view kStd = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kURL = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string Encode(std::string_view in, std::string_view alphabet, bool pad) {
  std::string out;
  // Rounds up to whole groups of four: 4 bytes of input reserve 8 characters. Without padding this
  // is an upper bound.
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    out.push_back(alphabet[v >> 18 & 63]);
    out.push_back(alphabet[v >> 12 & 63]);
    out.push_back(alphabet[v >> 6 & 63]);
    out.push_back(alphabet[v & 63]);
  }
  size_t rest = in.size() - i;
  if (rest > 0) {
    // One or two bytes are left, placed at the top of the 24-bit group with zeros below. "M"
    // (0x4D) gives indexes 19 and 16, so "TQ==" with padding and "TQ" without.
    uint32_t v = uint8_t(in[i]) << 16;
    if (rest == 2) v |= uint8_t(in[i + 1]) << 8;
    out.push_back(alphabet[v >> 18 & 63]);
    out.push_back(alphabet[v >> 12 & 63]);
    if (rest == 2) out.push_back(alphabet[v >> 6 & 63]);
    if (pad) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

std::optional<std::string> Decode(std::string_view in, std::string_view alphabet, bool pad) {
  // Maps each byte to its 6-bit value, or -1 if it is not in the alphabet. "=" is never in it, so
  // padding anywhere but the end fails in the loop.
  std::array<int8_t, 256> table;
  table.fill(-1);
  for (size_t i = 0; i < alphabet.size(); ++i) table[uint8_t(alphabet[i])] = static_cast<int8_t>(i);
  size_t pad_count = 0;
  if (pad) {
    if (in.size() % 4 != 0) return std::nullopt;
    while (pad_count < 2 && pad_count < in.size() && in[in.size() - 1 - pad_count] == '=') ++pad_count;
    in.remove_suffix(pad_count);
  }
  // A single leftover character carries 6 bits, too few for a byte.
  if (in.size() % 4 == 1) return std::nullopt;
  if (pad && pad_count != (4 - in.size() % 4) % 4) return std::nullopt;
  std::string out;
  out.reserve(in.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    int8_t v = table[uint8_t(c)];
    if (v < 0) return std::nullopt;
    // Old bits fall off the top of the accumulator harmlessly, since at most the low 12 are still
    // needed. "TQ" yields one byte and leaves four zero bits; "TR" would leave 0001 and is
    // rejected.
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  // The bits left over after the last whole byte must be zero.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace

std::string Base64Std(std::string_view bytes) { return Encode(bytes, kStd, true); }
std::optional<std::string> DecodeBase64Std(std::string_view text) { return Decode(text, kStd, true); }
std::string Base64RawURL(std::string_view bytes) { return Encode(bytes, kURL, false); }
std::optional<std::string> DecodeBase64RawURL(std::string_view text) { return Decode(text, kURL, false); }

}  // namespace zevu::store::security
