#include "libs/common/base/quote.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace zevu {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendHexByte(std::string& out, unsigned b) {
  out += "\\x";
  out.push_back(kHex[(b >> 4) & 15]);
  out.push_back(kHex[b & 15]);
}

// Appends the valid character `c`, written in `text` as its UTF-8 bytes,
// with the escaping of Quote; `quote` is the delimiter that must be escaped.
void AppendChar(std::string& out, UChar32 c, std::string_view text, char quote) {
  if (c == quote || c == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(c));
    return;
  }
  switch (c) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  // Printable as Go counts it: letters, marks, numbers, punctuation,
  // symbols and the ASCII space.
  constexpr uint32_t kPrintable = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK;
  if (c == ' ' || (U_GET_GC_MASK(c) & kPrintable) != 0) {
    out.append(text);
  } else if (c < 0x80) {
    AppendHexByte(out, static_cast<unsigned>(c));
  } else {
    int digits = c < 0x10000 ? 4 : 8;
    out += digits == 4 ? "\\u" : "\\U";
    for (int k = digits - 1; k >= 0; --k) out.push_back(kHex[(c >> (4 * k)) & 15]);
  }
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    size_t start = i;
    UChar32 c;
    U8_NEXT(text.data(), i, n, c);
    if (c < 0) {
      // One invalid byte at a time.
      AppendHexByte(out, static_cast<unsigned char>(text[start]));
      i = start + 1;
      continue;
    }
    AppendChar(out, c, text.substr(start, i - start), '"');
  }
  out.push_back('"');
  return out;
}

std::string QuoteRune(char32_t rune) {
  UChar32 c = static_cast<UChar32>(rune);
  if (rune > 0x10FFFF || U_IS_SURROGATE(c)) c = 0xFFFD;
  char bytes[U8_MAX_LENGTH];
  int32_t len = 0;
  U8_APPEND_UNSAFE(bytes, len, c);
  std::string out = "'";
  AppendChar(out, c, std::string_view(bytes, static_cast<size_t>(len)), '\'');
  out.push_back('\'');
  return out;
}

}  // namespace zevu
