#include "libs/common/base/secrets.h"

#include <algorithm>
#include <cctype>

#include "libs/common/base/text.h"

namespace zevu {
namespace {

bool IsKeyChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'; }

// Where the authority of a URL in free text ends: at its path, query or
// fragment, or at what cannot be in a URL written into a sentence.
bool EndsAuthority(char c) {
  return c == '/' || c == '?' || c == '#' || std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' ||
         c == '`' || c == '<' || c == '>' || c == ')' || c == ']' || c == ',' || c == ';';
}

// scheme://user:secret@host -> scheme://user:****@host, for every URL.
std::string ScrubUserInfo(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  for (;;) {
    const size_t sep = s.find("://", pos);
    if (sep == std::string_view::npos) break;
    const size_t start = sep + 3;
    size_t end = start;
    while (end < s.size() && !EndsAuthority(s[end])) ++end;
    std::string_view authority = s.substr(start, end - start);
    const size_t at = authority.rfind('@');
    const size_t colon = authority.find(':');
    out.append(s.substr(pos, start - pos));
    if (at != std::string_view::npos && colon != std::string_view::npos && colon < at) {
      out.append(authority.substr(0, colon + 1));
      out.append(kSecretMask);
      out.append(authority.substr(at));
    } else {
      out.append(authority);
    }
    pos = end;
  }
  out.append(s.substr(pos));
  return out;
}

// Where the user-info before an "@" begins when it is written without a
// scheme ("u:secret@host" in "resolve u:secret@host:1: refused").
bool StartsUserInfo(char c) {
  return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '`' || c == '/' ||
         c == '(' || c == '[' || c == '<' || c == '=' || c == ',' || c == ';' || c == '@';
}

// user:secret@host -> user:****@host, for an address with no scheme too.
std::string ScrubBareUserInfo(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  for (size_t at = s.find('@'); at != std::string_view::npos; at = s.find('@', at + 1)) {
    size_t begin = at;
    while (begin > pos && !StartsUserInfo(s[begin - 1])) --begin;
    const size_t colon = s.substr(begin, at - begin).find(':');
    if (colon == std::string_view::npos) continue;
    out.append(s.substr(pos, begin + colon + 1 - pos));
    out.append(kSecretMask);
    pos = at;
  }
  out.append(s.substr(pos));
  return out;
}

// "%xx" escapes and "+" read back, for telling a parameter's name.
std::string PercentDecoded(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i] == '+' ? ' ' : s[i];
    }
  }
  return out;
}

}  // namespace

bool IsSecretName(std::string_view name) {
  const std::string k = ToLower(name);
  for (std::string_view word : {"password", "passwd", "pwd", "secret", "token", "credential", "apikey", "api_key",
                                "api-key", "keycertificate", "privatekey", "private_key", "private.key"}) {
    if (k.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string MaskURLPassword(std::string_view v) {
  if (v.find_first_of(" \t\r\n\"{[") != std::string_view::npos) return std::string(v);
  size_t start = v.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  const size_t end = v.find_first_of("/?#", start);
  std::string_view authority = v.substr(start, end == std::string_view::npos ? v.npos : end - start);
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(v);
  const size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(v);
  std::string out(v.substr(0, start + colon));
  out.append(v.substr(start + at));
  return out;
}

std::string MaskURLSecrets(std::string_view v) {
  std::string out = MaskURLPassword(v);
  if (out.find_first_of(" \t\r\n\"{[") != std::string::npos) return out;
  // Only a URL has a query: a file path may hold a "?" of its own.
  size_t start = out.find("://");
  if (start == std::string::npos) return out;
  const size_t query = out.find('?', start + 3);
  if (query == std::string::npos) return out;
  const size_t fragment = out.find('#', query);
  const size_t end = fragment == std::string::npos ? out.size() : fragment;
  std::string kept;
  for (size_t at = query + 1; at <= end;) {
    size_t amp = out.find('&', at);
    if (amp == std::string::npos || amp > end) amp = end;
    std::string_view param(out.data() + at, amp - at);
    const std::string_view key = param.substr(0, param.find('='));
    if (!param.empty() && !IsSecretName(PercentDecoded(key))) {
      if (!kept.empty()) kept += '&';
      kept.append(param);
    }
    at = amp + 1;
  }
  std::string masked = out.substr(0, query);
  if (!kept.empty()) masked += "?" + kept;
  masked.append(out, end, std::string::npos);
  return masked;
}

std::string ScrubSecrets(std::string_view text) {
  // Every form below has a ':' or a '=' (user:secret@, key=value, key: value).
  if (std::none_of(text.begin(), text.end(), [](char c) { return c == ':' || c == '='; })) return std::string(text);
  const std::string s = ScrubBareUserInfo(ScrubUserInfo(text));
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (!IsKeyChar(s[i]) || (i > 0 && IsKeyChar(s[i - 1]))) {
      out += s[i++];
      continue;
    }
    size_t key_end = i;
    while (key_end < s.size() && IsKeyChar(s[key_end])) ++key_end;
    std::string_view key(s.data() + i, key_end - i);
    size_t j = key_end;
    if (j < s.size() && (s[j] == '"' || s[j] == '\'')) ++j;  // "key": value
    while (j < s.size() && s[j] == ' ') ++j;
    if (j >= s.size() || (s[j] != '=' && s[j] != ':') || !IsSecretName(key)) {
      out.append(s, i, key_end - i);
      i = key_end;
      continue;
    }
    ++j;
    while (j < s.size() && s[j] == ' ') ++j;
    out.append(s, i, j - i);
    if (j < s.size() && (s[j] == '\'' || s[j] == '"')) {
      const char q = s[j];
      size_t k = j + 1;
      while (k < s.size() && s[k] != q) k += (s[k] == '\\' && k + 1 < s.size()) ? 2 : 1;
      out += q;
      out.append(kSecretMask);
      if (k < s.size()) out += q;
      i = k < s.size() ? k + 1 : k;
    } else {
      size_t k = j;
      while (k < s.size() && s[k] != ' ' && s[k] != '\t' && s[k] != '\n' && s[k] != ',' && s[k] != ';' &&
             s[k] != '&' && s[k] != '}') {
        ++k;
      }
      if (k > j) out.append(kSecretMask);
      i = k;
    }
  }
  return out;
}

}  // namespace zevu
