// Stored addresses to client targets.
#include <cctype>

#include "libs/common/base/quote.h"
#include "libs/common/base/text.h"
#include "libs/databases/sqlclient/sqlclient.h"

namespace zevu::sqlclient {
namespace {

bool StartsWithFolded(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// The sentinel goes in as the cause, so callers can match the kind while the text says why.
Error ParseError(std::string why) { return Error("parse postgres url: " + why, Error(kErrParsePostgresUrl)); }

// URL user information escaping: letters, digits, "-._~" and "$&+,;=" stay,
// every other byte becomes %XX.
std::string EscapeUserInfo(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that bytes from 0x80 up are valid for isalnum and index kHex within 0 to 15: 0xE9
  // becomes "%E9".
  for (unsigned char c : s) {
    if (std::isalnum(c) || std::string_view("-._~$&+,;=").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Empty text passes, so a host without a port, or one ending in a bare colon, is accepted.
bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Each host of a (possibly comma-separated) host list may end in ":port".
Status CheckHosts(std::string_view hosts) {
  size_t start = 0;
  while (start <= hosts.size()) {
    size_t end = hosts.find(',', start);
    if (end == std::string_view::npos) end = hosts.size();
    std::string_view h = hosts.substr(start, end - start);
    std::string_view port;
    if (!h.empty() && h.front() == '[') {
      // The colons inside brackets belong to an IPv6 address, so the port is looked for only after
      // the bracket: "[::1]:5432" gives 5432.
      size_t close = h.find(']');
      if (close == std::string_view::npos) return Fail(ParseError("missing ']' in host"));
      std::string_view after = h.substr(close + 1);
      if (!after.empty()) {
        if (after.front() != ':') return Fail(ParseError("invalid port " + Quote(after) + " after host"));
        port = after.substr(1);
      }
    } else if (size_t colon = h.rfind(':'); colon != std::string_view::npos) {
      port = h.substr(colon + 1);
    }
    if (!AllDigits(port)) return Fail(ParseError("invalid port " + Quote(":" + std::string(port)) + " after host"));
    // At the last host this steps past the end of the list, which ends the loop.
    start = end + 1;
  }
  return {};
}

// `address` begins with "postgres://" (any case).
Result<std::string> NormalizePostgresDSN(std::string_view address, std::string_view login, std::string_view password) {
  for (unsigned char c : address) {
    if (c < 0x20 || c == 0x7f) return Fail(ParseError("invalid control character in URL"));
  }
  std::string_view rest = address.substr(std::string_view("postgres://").size());
  // The authority ends here, so an "@" or ":" in the path or query is not taken for user
  // information or a port.
  size_t auth_end = rest.find_first_of("/?#");
  if (auth_end == std::string_view::npos) auth_end = rest.size();
  std::string_view authority = rest.substr(0, auth_end), tail = rest.substr(auth_end);

  std::string_view host = authority;
  bool has_user = false, has_password = false;
  std::string user, url_password;
  // The last "@" divides, so a user name or password may hold one unescaped: in "ann:p@x@db" the
  // host is "db".
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    has_user = true;
    std::string_view info = authority.substr(0, at);
    host = authority.substr(at + 1);
    std::string_view name = info, pw;
    // The first colon divides, so later ones stay part of the password.
    if (size_t colon = info.find(':'); colon != std::string_view::npos) {
      name = info.substr(0, colon);
      pw = info.substr(colon + 1);
      has_password = true;
    }
    // Decoded here and escaped again below, so "p%40x" ends as "p%40x" and not "p%2540x".
    auto n = PercentDecode(name), p = PercentDecode(pw);
    if (!n || !p) return Fail(ParseError("invalid URL escape in user information"));
    user = std::move(*n);
    url_password = std::move(*p);
  }
  ZEVU_RETURN_IF_ERROR(CheckHosts(host));

  // A user in the URL wins over the stored login. The stored password then fills in only where the
  // URL's is absent or empty.
  if (!has_user) {
    if (!login.empty()) {
      has_user = true;
      user = std::string(login);
      if (!password.empty()) {
        has_password = true;
        url_password = std::string(password);
      }
    }
  } else if (!password.empty() && url_password.empty()) {
    has_password = true;
    url_password = std::string(password);
  }

  std::string out = "postgres://";
  if (has_user) {
    out += EscapeUserInfo(user);
    if (has_password) out += ":" + EscapeUserInfo(url_password);
    out += "@";
  }
  out += host;
  out += tail;
  return out;
}

}  // namespace

Result<Target> NormalizeDSN(std::string_view url, std::string_view login, std::string_view password) {
  std::string address = TrimSpace(url);
  if (address.empty()) return Fail(kErrUrlEmpty);
  std::string lower = ToLower(address);

  auto jdbc_postgres = [&](std::string_view prefix) {
    std::string after = TrimSpace(std::string_view(address).substr(prefix.size()));
    if (after.starts_with("//")) after.erase(0, 2);
    address = "postgres://" + after;
  };
  if (lower.starts_with("jdbc:postgresql:")) {
    jdbc_postgres("jdbc:postgresql:");
  } else if (lower.starts_with("jdbc:postgres:")) {
    jdbc_postgres("jdbc:postgres:");
  }
  if (StartsWithFolded(address, "postgresql://")) address = "postgres://" + address.substr(13);
  if (StartsWithFolded(address, "postgres://")) {
    ZEVU_ASSIGN_OR_RETURN(std::string dsn, NormalizePostgresDSN(address, login, password));
    return Target{Engine::kPostgres, std::move(dsn)};
  }

  if (lower.starts_with("jdbc:sqlite:")) {
    return Target{Engine::kSqlite, TrimSpace(std::string_view(address).substr(12))};
  }
  if (lower.starts_with("sqlite:")) {
    std::string path = address.substr(7);
    if (path.starts_with("//")) path.erase(0, 2);
    return Target{Engine::kSqlite, std::move(path)};
  }
  // Without a prefix only these beginnings count as a file; a bare "app.db" falls through to the
  // error.
  if (lower == ":memory:" || address.starts_with("./") || address.starts_with("/") || lower.starts_with("c:") ||
      lower.starts_with("d:")) {
    return Target{Engine::kSqlite, address};
  }
  return Fail(kErrUnsupportedUrl);
}

}  // namespace zevu::sqlclient
