/*
 * Keeps the header list of an outgoing request free of duplicates and checks the characters of
 * names and values. Set, Erase and Find compare names without regard to letter case, and Set
 * stores the canonical spelling. Set does not reject a bad name or value, so callers must test
 * with IsToken and IsHeaderValue themselves.
 */
#include "libs/requests/http/outgoing.h"

#include <algorithm>

namespace zevu::http_run {
namespace {

bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 maps A-Z onto a-z, so one range check covers both cases.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

// Folds ASCII letters only, so the result does not depend on the locale.
bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lx = static_cast<unsigned char>(x), ly = static_cast<unsigned char>(y);
           if (lx >= 'A' && lx <= 'Z') lx |= 0x20;
           if (ly >= 'A' && ly <= 'Z') ly |= 0x20;
           return lx == ly;
         });
}

}  // namespace

bool IsToken(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); });
}

bool IsHeaderValue(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7f;
  });
}

std::string CanonicalHeaderName(std::string_view name) {
  if (!IsToken(name)) return std::string(name);
  std::string out(name);
  bool upper = true;
  for (char& ch : out) {
    if (upper && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    else if (!upper && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    // The next letter is a capital only after a hyphen: x-api-key becomes X-Api-Key.
    upper = ch == '-';
  }
  return out;
}

void OutgoingRequest::Set(std::string_view name, std::string value) {
  for (auto& [k, v] : headers) {
    if (EqualFold(k, name)) {
      // The entry keeps its place in the order but takes the new spelling.
      k = CanonicalHeaderName(name);
      v = std::move(value);
      return;
    }
  }
  headers.emplace_back(CanonicalHeaderName(name), std::move(value));
}

void OutgoingRequest::Erase(std::string_view name) {
  std::erase_if(headers, [&](const auto& h) { return EqualFold(h.first, name); });
}

// The pointer is into headers and is invalid once an entry is added or erased.
const std::string* OutgoingRequest::Find(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (EqualFold(k, name)) return &v;
  }
  return nullptr;
}

}  // namespace zevu::http_run
