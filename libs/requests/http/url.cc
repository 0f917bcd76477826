/*
 * Splits an http or https URL into its parts, joins them again, and turns name=value lists into
 * form encoding and back. ParseUrl works from left to right on one shrinking view: scheme,
 * authority, then path and query, so each step relies on the one before having cut its own part
 * off. The path is escaped while it is read, whereas userinfo and query are stored as written, so
 * String can join the fields without escaping again. Nothing here keeps state between calls.
 */
#include "libs/requests/http/url.h"

#include <algorithm>
#include <cctype>

namespace zevu::http_run {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Returns -1 for anything but a hex digit, so callers must test the sign before they use the
// value.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsUnreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

// Bytes that stand in a path as they are; '%' only before two hex digits.
bool PathKeeps(std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (IsUnreserved(c)) return true;
  switch (c) {
    case '/': case '!': case '$': case '&': case '\'': case '(': case ')': case '*':
    case '+': case ',': case ';': case '=': case ':': case '@': case '[': case ']':
      return true;
    case '%':
      // A '%' without two hex digits fails here and is itself escaped: "%zz" becomes "%25zz",
      // while "%25" stays as it is and is not escaped twice.
      return i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0;
    default:
      return false;
  }
}

void PercentByte(std::string& out, unsigned char c) {
  out += '%';
  // High four bits first: byte 0xC3 gives kHex[12] and kHex[3], so "%C3". The unsigned parameter
  // keeps the index between 0 and 15.
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string Url::String() const {
  std::string out = scheme + "://";
  if (userinfo) out += *userinfo + "@";
  out += host;
  out += path;
  if (query && !query->empty()) out += "?" + *query;
  return out;
}

std::string Url::Hostname() const {
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    // For "[::1]:8080" the bracket closes at index 4, so three characters from index 1 give "::1".
    return close == std::string::npos ? host.substr(1) : host.substr(1, close - 1);
  }
  auto colon = host.rfind(':');
  return colon == std::string::npos ? host : host.substr(0, colon);
}

std::string Url::Port() const {
  size_t from = 0;
  if (!host.empty() && host.front() == '[') {
    // Searching from the closing bracket keeps the colons inside an IPv6 address from being taken
    // for the port's.
    from = host.find(']');
    if (from == std::string::npos) return "";
  }
  auto colon = host.find(':', from);
  return colon == std::string::npos ? "" : host.substr(colon + 1);
}

Result<Url> ParseUrl(std::string_view text) {
  text = TrimSpace(text);
  // Runs after the trim, so a tab or newline at either end is accepted but one inside the URL is
  // refused.
  if (std::any_of(text.begin(), text.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7f;
      })) {
    return Fail("invalid control character in URL");
  }
  // The fragment goes first, so that a ':', '/', '?' or '@' inside it cannot be mistaken for a
  // delimiter below.
  if (auto hash = text.find('#'); hash != std::string_view::npos) text = text.substr(0, hash);
  Url u;
  size_t colon = text.find(':');
  // "localhost:8080/get" passes this test with the scheme "localhost", while "/relative" leaves
  // the scheme empty; both are then refused by the protocol check.
  bool has_scheme = colon != std::string_view::npos && colon > 0 &&
                    std::isalpha(static_cast<unsigned char>(text[0])) &&
                    std::all_of(text.begin(), text.begin() + colon, [](char ch) {
                      auto c = static_cast<unsigned char>(ch);
                      return std::isalnum(c) || c == '+' || c == '-' || c == '.';
                    });
  if (has_scheme) {
    u.scheme = std::string(text.substr(0, colon));
    std::transform(u.scheme.begin(), u.scheme.end(), u.scheme.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    text.remove_prefix(colon + 1);
  }
  if (u.scheme != "http" && u.scheme != "https") {
    return Fail("unsupported protocol scheme \"" + u.scheme + "\"");
  }
  if (!text.starts_with("//")) return Fail("no host in request URL");
  text.remove_prefix(2);
  size_t end = text.find_first_of("/?");
  std::string_view authority = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end);
  // The last '@' divides, so "a@b:c@h" gives the userinfo "a@b:c" and the host "h".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    u.userinfo = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  if (authority.empty() || authority.front() == ':') return Fail("no host in request URL");
  if (std::any_of(authority.begin(), authority.end(), [](char c) { return c == ' ' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '`' || c == '{' || c == '}' || c == '|' || c == '^'; })) {
    return Fail("invalid character in host name");
  }
  u.host = std::string(authority);
  std::string_view path = text.substr(0, text.find('?'));
  for (size_t i = 0; i < path.size(); ++i) {
    if (PathKeeps(path, i)) u.path += path[i];
    else PercentByte(u.path, static_cast<unsigned char>(path[i]));
  }
  if (auto q = text.find('?'); q != std::string_view::npos) u.query = std::string(text.substr(q + 1));
  return u;
}

std::optional<std::string> Unescape(std::string_view s, bool plus_is_blank) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Both digits must lie inside the input, so "%4" at the end fails the whole string. "%41"
      // gives 4 * 16 + 1 = 65, the letter A.
      if (i + 2 >= s.size() || HexValue(s[i + 1]) < 0 || HexValue(s[i + 2]) < 0) return std::nullopt;
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else if (c == '+' && plus_is_blank) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // A ';' once separated pairs too; such a pair is unreadable now.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    // The pair is split before it is decoded, so an escaped "%3D" stays part of its name:
    // "a%3Db=c" gives the name "a=b". Only the first '=' divides.
    size_t eq = pair.find('=');
    auto key = Unescape(pair.substr(0, eq), true);
    auto value = eq == std::string_view::npos ? std::optional<std::string>("") : Unescape(pair.substr(eq + 1), true);
    if (!key || !value) continue;
    out.emplace_back(std::move(*key), std::move(*value));
  }
  return out;
}

std::string QueryEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) out += ch;
    else if (c == ' ') out += '+';
    else PercentByte(out, c);
  }
  return out;
}

std::string EncodeForm(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    // Even a pair of two empty strings writes "=", so a non-empty `out` means that a pair came
    // before.
    if (!out.empty()) out += '&';
    out += QueryEscape(k);
    out += '=';
    out += QueryEscape(v);
  }
  return out;
}

}  // namespace zevu::http_run
