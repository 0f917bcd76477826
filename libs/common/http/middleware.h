// The server-wide middlewares, in the order the wiring installs them:
//
//   server.Use(http::RequestLogger());            // 1 access log (stdout)
//   server.Use(http::Recover());                  // 2 exceptions -> 500
//   server.Use(http::CORS(cors_options));         // 3 origins, Host, OPTIONS
//   server.Use(http::RequestContext(extend));     // 4 request path (+ store)
//   server.Use(http::DefaultCallContext());       // 5 "zevu-user"
//   server.Use(http::UserID(users));              // 6 the user's id
//   server.SetErrorHandler(http::CentralErrorHandler);
//
// Stable interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/http/exchange.h"

namespace zevu::http {

// ---- 1. Request log --------------------------------------------------------
// One JSON line per request with "time", "id", "remote_ip", "host",
// "method", "uri", "user_agent", "status", "error", "latency",
// "latency_human", "bytes_in", "bytes_out" ("uri" and "error" scrubbed of
// secrets). A request whose path is exactly "/health" is not logged. `write` receives each line (with its newline);
// by default it goes to standard output.
MiddlewareFunc RequestLogger(std::function<void(std::string_view line)> write = {});

// ---- 2. Panic recovery -----------------------------------------------------
// An exception thrown by anything inside is caught: "[PANIC RECOVER] " and
// the exception's text go to `write` (standard output by default) and the
// exception, as an error with its text, goes on to the error handler (500
// {"error": text}). Never a stack trace in the answer.
MiddlewareFunc Recover(std::function<void(std::string_view line)> write = {});

// ---- 3. Cross-origin settings and the Host check ---------------------------
struct CORSOptions {
  // Origins of the desktop shell's own pages, allowed besides the loopback
  // origins (http://localhost:*, http://127.0.0.1:*, http://[::1]:*).
  std::vector<std::string> shell_origins = DefaultShellOrigins();
  // While true, a request that arrives on a loopback address (always so
  // while the server is bound to loopback) and whose Host is not a loopback
  // name (localhost, 127.0.0.1, [::1], any port) is refused with 403, so a
  // rebound domain cannot reach the backend through the browser.
  bool require_loopback_host = true;

  // "zevu://localhost" (the shell's custom scheme) and
  // "http://zevu.localhost" (its form where custom schemes are missing).
  static std::vector<std::string> DefaultShellOrigins();
};

// The desktop shell's URL scheme and its plain-HTTP host name.
inline constexpr std::string_view kShellScheme = "zevu";
inline constexpr std::string_view kShellHost = "zevu.localhost";

// True when a request with this Origin may be served: the origin is absent,
// names the request's own Host ("http://" + host), is one of the shell's
// origins, or is a loopback origin with any port. The WebSocket upgrade uses
// the same check.
bool OriginAllowed(std::string_view origin, std::string_view host, const CORSOptions& opts);
// True when `host` (a Host header, port optional) is localhost, 127.0.0.1 or
// [::1]. An empty host is accepted (HTTP/1.0 clients send none).
bool IsLoopbackHost(std::string_view host);

// Every response gets "Vary: Origin". Allowed methods GET, HEAD, PUT, PATCH,
// POST, DELETE; no credentials, no exposed headers, no maximum age.
// - Host not a loopback name while `require_loopback_host`: 403.
// - OPTIONS: answered 204 here (never reaches a route) with "Allow" when the
//   path has routes; with an allowed Origin also the CORS preflight headers
//   (the origin echoed, the methods, the requested headers echoed).
// - Other requests made for another site (MadeForAnotherSite) are
//   answered 403 "cross-site request not allowed" and never reach a route.
// - Other requests with an allowed Origin get "Access-Control-Allow-Origin"
//   (the origin itself); with a refused Origin they are answered 403 and
//   never reach a route. Without Origin: nothing added.
MiddlewareFunc CORS(CORSOptions opts = {});
// True when a browser marks the request as made for a page of another site
// and nothing says that page is allowed: no Origin, "Sec-Fetch-Site:
// cross-site" and no Referer of an allowed origin (an image, a form, a
// link of a foreign page); or, from a browser that sends no Sec-Fetch-Site,
// a Referer of a foreign origin. Pages of the shell's own scheme send no
// Referer: what they load from the backend asks for CORS, with its Origin.
bool MadeForAnotherSite(const Request& head, const CORSOptions& opts);
// True when CORS refuses the request with 403 on its header alone: a Host
// that is not a loopback name while that is required, a request made for
// another site, or an Origin that is not allowed, on anything but OPTIONS. The server asks this before it reads
// a body (ServerOptions::refused_before_body), so a refused request never
// costs its body.
bool CORSRefuses(const CORSOptions& opts, const Request& head);

// ---- 4. Request context ----------------------------------------------------
// Puts the request path (decoded, no query) into the call's context under
// kRequestPathKey, then lets `extend` add more (the wiring adds the main
// store handle).
inline constexpr ContextKey<std::string> kRequestPathKey{"request path"};
MiddlewareFunc RequestContext(std::function<Context(const Context&)> extend = {});
// The request path stored by RequestContext, or null.
const std::string* RequestPathFromContext(const Context& ctx);

// ---- 5. Default call context -----------------------------------------------
// When the call's context holds no call context, stores one with the login
// "zevu-user" and nothing else (no roles).
inline constexpr std::string_view kDefaultLogin = "zevu-user";
MiddlewareFunc DefaultCallContext();

// ---- 6. User id ------------------------------------------------------------
// What the user-id middleware needs of the user service.
class UserLookup {
 public:
  virtual ~UserLookup() = default;
  // The stored id of the user of the call context's login; an error when
  // there is no call context, no login or no such user.
  virtual Result<int64_t> GetUserID(const Context& ctx) = 0;
};
// A stand-in until the user service is wired: every lookup fails (so every
// request gets the user id 1).
std::shared_ptr<UserLookup> NewStandInUserLookup();
// Stores the user's id in the call's context (auth::WithUserID; handlers
// read it with auth::UserIDFromContext); 1 when the lookup fails.
MiddlewareFunc UserID(std::shared_ptr<UserLookup> users);

// ---- Central error handler -------------------------------------------------
// Answers every error that a route or middleware returns, unless the response
// is already committed:
//   APIError                          -> its status; {"code","details","error"}
//   HTTP error holding an APIError    -> the APIError's status (a zero one
//                                        takes the HTTP error's); as above
//   other HTTP error                  -> its status; {"error": message text}
//   any other error                   -> 500; {"error": its text}
//   no error value (null)             -> 500; {"error": "Internal Server Error"}
// "code" only when not empty, "details" only when not empty; a status that
// forbids a body (204) is sent without one. The message and the details'
// texts pass ScrubSecrets (libs/common/base/secrets.h): a failure that
// names an address never answers its password. Never logs.
void CentralErrorHandler(const Error* err, Exchange& x);

// The JSON text of an error body (one line, with the trailing newline),
// written by the JSON writer of libs/common/json, the message scrubbed;
// `details_json` is a compact JSON object taken as it stands.
std::string ErrorBody(std::string_view message, std::string_view code = {},
                      std::string_view details_json = {});

}  // namespace zevu::http
