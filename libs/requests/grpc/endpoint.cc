/*
 * Turns the text typed as a gRPC target into the address to dial and completes a copy of the
 * settings. ResolveGrpcEndpoint trims the text, passes "unix:" and "dns:" targets through, and
 * hands the rest to ParseGrpcHostPort, which follows either a scheme route or a bare "host:port"
 * route and fills in a default port. The parsed result then decides TLS and the expected server
 * name, and an IPv6 host gets its brackets back. The functions share no state, and MaxMessageBytes
 * stands apart from the target parsing.
 */
#include "libs/requests/grpc/endpoint.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include "libs/common/base/quote.h"
#include "libs/common/base/text.h"

namespace zevu::grpc_run {
namespace {

std::string_view TrimTarget(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string StripBrackets(std::string_view s) {
  while (!s.empty() && s.front() == '[') s.remove_prefix(1);
  while (!s.empty() && s.back() == ']') s.remove_suffix(1);
  return std::string(s);
}

// "host:port" or "[host]:port"; false when no port separator can be found
// or the host holds colons outside brackets.
bool SplitHostPort(std::string_view hp, std::string& host, std::string& port) {
  // In "[::1]:81" the bracket closes at index 4, so the host is "::1" and the port starts at index
  // 6. "[::1]" alone returns false, which leaves the port to the caller's defaults.
  if (!hp.empty() && hp.front() == '[') {
    size_t close = hp.find(']');
    if (close == std::string_view::npos) return false;
    if (close + 1 >= hp.size() || hp[close + 1] != ':') return false;
    host = std::string(hp.substr(1, close - 1));
    port = std::string(hp.substr(close + 2));
    return port.find(':') == std::string::npos && port.find(']') == std::string::npos;
  }
  size_t colon = hp.rfind(':');
  if (colon == std::string_view::npos) return false;
  if (hp.substr(0, colon).find(':') != std::string_view::npos) return false;  // an unbracketed IPv6 address
  host = std::string(hp.substr(0, colon));
  port = std::string(hp.substr(colon + 1));
  return host.find('[') == std::string::npos && host.find(']') == std::string::npos;
}

bool ValidSchemeText(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s.front()))) return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
  });
}

}  // namespace

bool IsLoopbackHost(std::string_view host) {
  if (ToLower(host) == "localhost") return true;
  std::string h = StripBrackets(host);
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) {
    static const in6_addr kLoop = IN6ADDR_LOOPBACK_INIT;
    return std::equal(std::begin(v6.s6_addr), std::end(v6.s6_addr), std::begin(kLoop.s6_addr));
  }
  return false;
}

Result<HostPort> ParseGrpcHostPort(std::string_view target) {
  HostPort out;
  size_t sep = target.find("://");
  if (sep == std::string_view::npos) {
    // A bare "::1" fails the split and is taken whole as the host, which gives it the loopback
    // port 50051. "host:" does split, with an empty port, and gets no default here, so
    // ResolveGrpcEndpoint rejects it.
    if (!SplitHostPort(target, out.host, out.port)) {
      out.host = StripBrackets(target);
      out.port = IsLoopbackHost(out.host) ? "50051" : "443";
    } else {
      out.host = StripBrackets(out.host);
    }
    return out;
  }
  std::string_view scheme = target.substr(0, sep);
  if (!ValidSchemeText(scheme)) {
    return Fail("invalid target " + Quote(target) + ": missing protocol scheme");
  }
  std::string_view rest = target.substr(sep + 3);
  std::string_view authority = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
  // The last '@' ends the user information: "user:pw@[::1]:81" becomes "[::1]:81". This has to
  // come before the split, or the colon in "user:pw" would take part in it.
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string host, port;
  if (!SplitHostPort(authority, host, port)) {
    if (!authority.empty() && authority.front() != '[' &&
        std::count(authority.begin(), authority.end(), ':') > 0) {
      // "h:1:2" and the like.
      size_t colon = authority.rfind(':');
      host = std::string(authority.substr(0, colon));
      port = std::string(authority.substr(colon + 1));
    } else {
      host = StripBrackets(authority);
      port.clear();
    }
  }
  // An empty port passes, since all_of is true for an empty range, and gets the scheme's default
  // below.
  if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return Fail("invalid target " + Quote(target) + ": invalid port " + Quote(":" + port) + " after host");
  }
  out.host = StripBrackets(host);
  const std::string lower = ToLower(scheme);
  if (lower == "grpc" || lower == "grpcs" || lower == "https") {
    out.tls = true;
    out.port = port.empty() ? "443" : port;
  } else if (lower == "http") {
    out.port = port.empty() ? "80" : port;
  } else {
    return Fail("unsupported scheme " + Quote(scheme) + " in target " + Quote(target));
  }
  return out;
}

Result<Endpoint> ResolveGrpcEndpoint(std::string_view target, const api::GrpcRequestSettingsDto* settings) {
  std::string_view t = TrimTarget(target);
  if (t.empty()) return Fail("target is empty");
  Endpoint out;
  if (settings != nullptr) out.settings = *settings;
  // These are caught before the parse, which would read "unix:/tmp/s.sock" as host "unix" with
  // port "/tmp/s.sock".
  if (t.starts_with("unix:") || t.starts_with("dns:")) {
    out.target = std::string(t);
    return out;
  }
  ZEVU_ASSIGN_OR_RETURN(HostPort hp, ParseGrpcHostPort(t));
  if (hp.host.empty() || hp.port.empty()) return Fail("invalid target " + Quote(t));
  if (hp.tls && !out.settings.tlsEnabled) {
    out.settings.tlsEnabled = true;
    if (!out.settings.serverNameOverride || out.settings.serverNameOverride->empty()) {
      out.settings.serverNameOverride = hp.host;
    }
  }
  out.target = hp.host.find(':') != std::string::npos ? "[" + hp.host + "]:" + hp.port : hp.host + ":" + hp.port;
  return out;
}

Result<std::string> ReflectionTarget(std::string_view url) {
  ZEVU_ASSIGN_OR_RETURN(Endpoint e, ResolveGrpcEndpoint(url, nullptr));
  return e.target;
}

int32_t MaxMessageBytes(const api::GrpcRequestSettingsDto& settings) {
  int64_t mb = settings.maxResponseMessageSizeMb.value_or(10);
  if (mb <= 0) mb = 10;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  // Compared in MiB before multiplying, because a setting such as 2^50 would overflow int64_t once
  // scaled by 2^20. The bound works out to 2048; 2047 still gives 2146435072 bytes.
  if (mb >= kMax / 1048576 + 1) return static_cast<int32_t>(kMax);
  return static_cast<int32_t>(std::min<int64_t>(mb * 1048576, kMax));
}

}  // namespace zevu::grpc_run
