// The HTTP client of one send (libcurl): a fresh connection pool each
// send, the whole exchange under one time limit, redirects followed by
// our own rules, TLS as the request's settings say, gzip asked for and
// undone, the answer read whole within a bound.
//
//   ZEVU_ASSIGN_OR_RETURN(Client client, Client::Make(settings, options));
//   ZEVU_ASSIGN_OR_RETURN(Answer answer, client.Send(ctx, std::move(out)));
//
// Time: "requestTimeout" above 0 bounds the whole exchange (connecting,
// redirects, reading the body) to that many milliseconds; 0 or less means
// options.default_timeout. Connecting alone may take 30 s; idle
// connections get keep-alive probes every 30 s. Cancelling `ctx` ends the
// exchange at once.
//
// Redirects (301, 302, 303, 307, 308 with a Location): followed unless
// "allowAutomaticallyRedirects" is false (then the redirect answer is the
// answer), at most kMaxRedirects times whatever "maxNumbersOfRedirect"
// says (the next one fails the send, and the error says so). 301, 302 and
// 303 continue with GET (HEAD stays HEAD) and no body;
// 307 and 308 repeat method and body. Moving to another scheme, host or
// port drops the credentials: Authorization, Proxy-Authorization, Cookie,
// the X-Amz-* headers and every header whose name holds "auth", "token",
// "secret", "password", "api-key" or "apikey".
//
// TLS: the chain and host name are verified against the system's roots
// unless "SSLEnabled" is false. "protocolsDisabled" (TLS10 … TLS13) takes
// those versions out; "cipherSuites" (IANA names) replace what is offered
// for the generation they belong to (TLS 1.3 suites, or 1.2-and-lower
// ones). An unknown suite, or every version disabled, fails the send.
//
// Cookies are never kept. Over HTTP/2 (offered during the TLS handshake)
// header names go in lower case.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/model/gen/HttpRequestSettingsDto.h"
#include "libs/requests/http/outgoing.h"

namespace zevu::http_run {

// The most redirects one send follows.
inline constexpr int kMaxRedirects = 10;

struct ClientOptions {
  std::chrono::milliseconds default_timeout{std::chrono::minutes(2)};
  // The most bytes of one answer's body (after gzip is undone) and of its
  // header lines; more fails the send.
  size_t max_body_bytes = size_t{64} << 20;
  size_t max_header_bytes = size_t{1} << 20;
  // Roots trusted instead of the system's (PEM file); for tests.
  std::string ca_file;
};

struct Answer {
  int64_t status = 0;
  // Header lines of the last answer in order, names in canonical form.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  Url url;  // the last URL requested
};

class Client {
 public:
  static Result<Client> Make(const api::HttpRequestSettingsDto& settings, ClientOptions options = {});

  // Errors say what went wrong without the URL: "request timed out after
  // 1000 ms", "context canceled", "stopped after 10 redirects: …", libcurl's
  // text ("Couldn't connect to server: …"), "response body broke off after
  // 10 bytes: …", "response body exceeds 64 MiB".
  Result<Answer> Send(const Context& ctx, OutgoingRequest request) const;

  std::chrono::milliseconds timeout() const { return timeout_; }

 private:
  Client() = default;
  struct Hop;
  Result<Hop> Exchange(const Context& ctx, void* multi, const OutgoingRequest& request, bool ask_gzip,
                       std::chrono::steady_clock::time_point deadline) const;

  ClientOptions options_;
  std::chrono::milliseconds timeout_{0};
  bool follow_redirects_ = true;
  bool verify_ = true;
  int min_version_ = 0;  // TLS 1.x minor numbers: 0 … 3
  int max_version_ = 3;
  std::vector<int> holes_;  // versions between min and max that are off
  std::string tls12_ciphers_;  // OpenSSL names, ":"-joined; empty: default
  std::string tls13_ciphers_;
};

// Pairs of the answer as the interface shows them: each name once, its
// values joined by ", ".
std::map<std::string, std::string> JoinHeaders(const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace zevu::http_run
