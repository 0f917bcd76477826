/*
 * Wraps request handlers in layers that log, catch exceptions, check origins and fill the request
 * context, and turns errors into JSON answers. Each MiddlewareFunc takes the next handler and
 * returns one that works before or after calling it; a failed Status travels outwards until
 * RequestLogger hands it to the exchange and logs the final status. CORS and CORSRefuses apply the
 * same origin rules, one as a layer and the other as a plain yes or no on the request head.
 * RequestContext, DefaultCallContext and UserID each replace the exchange's context, so later
 * layers see what earlier ones added. Log buffers and the cached timestamp belong to the thread,
 * so they need no lock.
 */
#include "libs/common/http/middleware.h"

#include <strings.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>

#include "libs/common/auth/call_context.h"
#include "libs/common/base/secrets.h"
#include "libs/common/base/text.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/errors/http_error.h"
#include "libs/common/json/writer.h"
#include "libs/common/log/lines.h"

namespace zevu::http {
namespace {

// Handed over whole to the process's one writer of standard output: lines
// of concurrent requests never interleave, keep their order, and the I/O
// threads do not contend for the file's position.
void WriteStdout(std::string_view line) { log::StdoutLines().Write(line); }

// The sizes are compared first, which also bounds strncasecmp, since a view need not end in a zero
// byte.
bool IEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Go's Duration text: "850ns", "12.5µs", "1.234567ms", "2.5s", "1m30s".
std::string HumanDuration(std::chrono::nanoseconds d) {
  int64_t ns = d.count();
  if (ns == 0) return "0s";
  auto frac = [](int64_t v, int64_t unit, const char* suffix) {
    std::string s = std::to_string(v / unit);
    int64_t rest = v % unit;
    if (rest != 0) {
      // Adding the unit keeps the leading zeros: for 1050000 ns the rest is 50000, 1000000 + 50000
      // prints as "1050000", and dropping the first digit and the trailing zeros leaves "05", so
      // "1.05ms".
      std::string digits = std::to_string(unit + rest).substr(1);
      while (!digits.empty() && digits.back() == '0') digits.pop_back();
      s += "." + digits;
    }
    return s + suffix;
  };
  if (ns < 1000) return std::to_string(ns) + "ns";
  if (ns < 1000000) return frac(ns, 1000, "µs");
  if (ns < 1000000000) return frac(ns, 1000000, "ms");
  int64_t minutes = ns / 60000000000;
  int64_t rest = ns % 60000000000;
  std::string s;
  // Once hours appear the minutes are written even when zero, and seconds always end the text:
  // 3600 s gives "1h0m0s", 90 s gives "1m30s".
  if (minutes >= 60) {
    s += std::to_string(minutes / 60) + "h";
    minutes %= 60;
    s += std::to_string(minutes) + "m";
  } else if (minutes > 0) {
    s += std::to_string(minutes) + "m";
  }
  return s + frac(rest, 1000000000, "s");
}

void AppendInt(std::string& out, int64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

// `v` written with `digits` digits, zeros in front, trailing zeros cut
// (at least one digit stays).
void AppendFraction(std::string& out, int64_t v, int digits) {
  char buf[24];
  // Filled from the right, so a short value gets its leading zeros: 50000 in 6 digits is "050000",
  // cut to "05". Callers skip a zero fraction, and digits must not exceed the buffer.
  for (int i = digits - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  int len = digits;
  while (len > 1 && buf[len - 1] == '0') --len;
  out.append(buf, static_cast<size_t>(len));
}

// HumanDuration appended to `out`, without temporaries for the durations
// of a request (under a second).
void AppendHumanDuration(std::string& out, std::chrono::nanoseconds d) {
  int64_t ns = d.count();
  if (ns <= 0 || ns >= 1000000000) {
    out.append(HumanDuration(d));
    return;
  }
  if (ns < 1000) {
    AppendInt(out, ns);
    out.append("ns");
    return;
  }
  // The digit count below must match the unit: three decimals for microseconds, six for
  // milliseconds.
  const bool micro = ns < 1000000;
  const int64_t unit = micro ? 1000 : 1000000;
  AppendInt(out, ns / unit);
  if (int64_t rest = ns % unit; rest != 0) {
    out.push_back('.');
    AppendFraction(out, rest, micro ? 3 : 6);
  }
  out.append(micro ? "µs" : "ms");
}

// Appends the local time with up to nine fractional digits, such as "2025-03-01T10:00:00.5+02:00".
// A fraction of zero is left out together with its point.
void AppendNowRFC3339Nano(std::string& out) {
  auto now = std::chrono::system_clock::now();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  time_t secs = static_cast<time_t>(ns / 1000000000);
  int64_t frac = ns % 1000000000;
  // The date, time and offset change once a second: made once per thread.
  thread_local time_t cached_secs = -1;
  thread_local std::string cached_date, cached_offset;
  if (secs != cached_secs) {
    struct tm tm {};
    localtime_r(&secs, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    cached_date = buf;
    // Seconds east of UTC, split into hours and minutes: 19800 gives "+05:30".
    long off = tm.tm_gmtoff;
    if (off == 0) {
      cached_offset = "Z";
    } else {
      char ob[48];
      std::snprintf(ob, sizeof ob, "%c%02ld:%02ld", off < 0 ? '-' : '+', (std::labs(off) / 3600) % 100,
                    (std::labs(off) % 3600) / 60);
      cached_offset = ob;
    }
    // Set last, once both cached texts belong to this second.
    cached_secs = secs;
  }
  out.append(cached_date);
  if (frac != 0) {
    out.push_back('.');
    AppendFraction(out, frac, 9);
  }
  out.append(cached_offset);
}

// A thread's buffers for a log line and its values, kept from line to line.
std::string& LogLine() {
  thread_local std::string line;
  return line;
}
std::string& LogScratch() {
  thread_local std::string scratch;
  return scratch;
}

// "scheme://host[:port]" split; false when it is not of that form.
struct OriginParts {
  std::string scheme;
  std::string host;  // lower case, IPv6 with brackets
  std::string port;  // "" when none
};

bool SplitOrigin(std::string_view origin, OriginParts& out) {
  size_t sep = origin.find("://");
  if (sep == std::string_view::npos || sep == 0) return false;
  out.scheme = ToLower(origin.substr(0, sep));
  std::string_view rest = origin.substr(sep + 3);
  // An origin has no path, query, user part or space, so any of these characters rejects the text.
  // The value "null", which browsers send for opaque origins, has already failed for want of
  // "://".
  if (rest.empty() || rest.find_first_of("/?#@ ") != std::string_view::npos) return false;
  if (rest.front() == '[') {
    size_t close = rest.find(']');
    if (close == std::string_view::npos) return false;
    out.host = ToLower(rest.substr(0, close + 1));
    rest.remove_prefix(close + 1);
  } else {
    // Without a colon the whole rest is the host, and nothing is left for the port step.
    size_t colon = rest.find(':');
    out.host = ToLower(rest.substr(0, colon));
    rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon);
  }
  if (!rest.empty()) {
    if (rest.front() != ':') return false;
    rest.remove_prefix(1);
    for (char c : rest) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    out.port = std::string(rest);
  }
  return !out.host.empty();
}

// Host header "name[:port]" -> lower-case name (IPv6 with brackets).
std::string HostName(std::string_view host) {
  // A malformed bracket form comes back whole, so it cannot equal one of the names in
  // LoopbackName.
  if (!host.empty() && host.front() == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return ToLower(host);
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return ToLower(host);
    return ToLower(host.substr(0, close + 1));
  }
  size_t colon = host.find(':');
  return ToLower(host.substr(0, colon));
}

// Checks what HostName drops. No port and a bare colon both pass; otherwise the port must be
// digits. An IPv6 address without brackets fails, because what follows its first colon is not a
// number.
bool PortValid(std::string_view host) {
  size_t start = 0;
  if (!host.empty() && host.front() == '[') {
    start = host.find(']');
    if (start == std::string_view::npos) return false;
    ++start;
  } else {
    start = host.find(':');
    if (start == std::string_view::npos) return true;
  }
  std::string_view rest = host.substr(start);
  if (rest.empty()) return true;
  if (rest.front() != ':') return false;
  rest.remove_prefix(1);
  for (char c : rest) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// An exact match, so the name must already be in lower case and keep its IPv6 brackets, as
// HostName and SplitOrigin deliver it.
bool LoopbackName(std::string_view name) {
  return name == "localhost" || name == "127.0.0.1" || name == "[::1]";
}

constexpr std::string_view kAllowedMethods = "GET,HEAD,PUT,PATCH,POST,DELETE";

// The details map as a JSON object, keys in byte order (as the map holds
// them); a number that is not finite is written as null.
std::string DetailsJSON(const apierror::Details& details) {
  std::string out;
  json::Writer w(out);
  w.BeginObject();
  for (const auto& [k, v] : details) {
    w.Key(k);
    // std::visit picks the overload for the type the value holds. Strings pass through
    // ScrubSecrets, whereas keys and raw JSON are written unchanged.
    struct Visitor {
      json::Writer& w;
      void operator()(std::nullptr_t) const { w.Null(); }
      void operator()(bool b) const { w.Bool(b); }
      void operator()(int64_t i) const { w.Int(i); }
      void operator()(double d) const {
        if (std::isfinite(d)) {
          w.Double(d);
        } else {
          w.Null();
        }
      }
      void operator()(const std::string& s) const { w.String(ScrubSecrets(s)); }
      // Already JSON text: written as it stands.
      void operator()(const apierror::RawJSON& r) const {
        // Empty raw text would leave the key without a value and break the object, so null stands
        // in.
        if (r.text.empty()) {
          w.Null();
        } else {
          w.RawTrusted(r.text);
        }
      }
    };
    std::visit(Visitor{w}, v);
  }
  w.EndObject();
  return out;
}

void WriteErrorJSON(Exchange& x, int status, const std::string& body) {
  x.response().SendJSON(status, body);
}

}  // namespace

// Builds the body shared by the error answers; "origin not allowed" alone gives {"error":"origin
// not allowed"} and a newline. Empty code or details leave their key out. The details are inserted
// unescaped, so they must be one complete JSON value.
std::string ErrorBody(std::string_view message, std::string_view code, std::string_view details_json) {
  std::string out;
  out.reserve(message.size() + code.size() + details_json.size() + 32);
  json::Writer w(out);
  w.BeginObject();
  if (!code.empty()) {
    w.Key("code");
    w.String(code);
  }
  if (!details_json.empty()) {
    w.Key("details");
    w.RawTrusted(details_json);
  }
  w.Key("error");
  w.String(ScrubSecrets(message));
  w.EndObject();
  out.push_back('\n');
  return out;
}

// ---- 1. Request log ---------------------------------------------------------

MiddlewareFunc RequestLogger(std::function<void(std::string_view)> write) {
  if (!write) write = WriteStdout;
  return [write = std::move(write)](HandlerFunc next) -> HandlerFunc {
    return [write, next = std::move(next)](Exchange& x) -> Status {
      // The inner layers run first, and their error is handled here, before the status and byte
      // count are read; otherwise the line would show the values from before the error answer.
      // Success is returned afterwards because the error has been dealt with.
      Status st = next(x);
      std::string error_text;
      if (!st.has_value()) {
        error_text = ScrubSecrets(st.error().message());
        x.HandleError(&st.error());
      }
      const Request& req = x.request();
      // Health polls are left out of the log, but only after a possible error has been handled.
      if (req.path() == "/health") return {};
      auto latency = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - x.start());
      // The caller's own id wins; the response header is the fallback.
      std::string_view id = req.headers().Get("X-Request-Id");
      if (id.empty()) id = x.response().headers().Get("X-Request-Id");
      std::string_view bytes_in = req.headers().Get("Content-Length");
      // Content-Length is written as a bare number, so anything but digits, or no header at all,
      // is logged as 0.
      bool numeric = !bytes_in.empty();
      for (char c : bytes_in) numeric = numeric && std::isdigit(static_cast<unsigned char>(c));
      // The keys need no escaping: written as they stand, the values quoted.
      // The line is made in the thread's own buffer, kept from line to line.
      std::string& line = LogLine();
      line.clear();
      // clear keeps the capacity, so a buffer grown by one very long line is given back here
      // instead of staying with the thread.
      if (line.capacity() > 16384) std::string().swap(line);
      line.reserve(320);
      // Kept apart from the line, because a value is read from here while it is being appended
      // there.
      std::string& scratch = LogScratch();
      auto text = [&line](std::string_view key, std::string_view value) {
        line.append(key);
        json::AppendQuoted(line, value);
      };
      auto number = [&line](std::string_view key, auto value) {
        line.append(key);
        char buf[24];
        auto res = std::to_chars(buf, buf + sizeof buf, value);
        line.append(buf, res.ptr);
      };
      scratch.clear();
      AppendNowRFC3339Nano(scratch);
      // The keys carry the punctuation: the first opens the object and the rest begin with a
      // comma, so this one must stay first.
      text("{\"time\":", scratch);
      text(",\"id\":", id);
      text(",\"remote_ip\":", req.remote_ip());
      text(",\"host\":", req.host());
      text(",\"method\":", req.method());
      text(",\"uri\":", ScrubSecrets(req.target()));
      text(",\"user_agent\":", req.headers().Get("User-Agent"));
      number(",\"status\":", x.response().status());
      text(",\"error\":", error_text);
      number(",\"latency\":", static_cast<int64_t>(latency.count()));
      // Free for reuse, since the time has already been copied into the line.
      scratch.clear();
      AppendHumanDuration(scratch, latency);
      text(",\"latency_human\":", scratch);
      line.append(",\"bytes_in\":");
      line.append(numeric ? bytes_in : std::string_view("0"));
      number(",\"bytes_out\":", static_cast<uint64_t>(x.response().bytes_out()));
      line.push_back('}');
      line.push_back('\n');
      // The view points into the thread's buffer, which the next logged request on this thread
      // overwrites; a custom `write` that keeps the text must copy it.
      write(line);
      return {};
    };
  };
}

// ---- 2. Panic recovery ----------------------------------------------------------

MiddlewareFunc Recover(std::function<void(std::string_view)> write) {
  // Turns an exception from the inner layers into a failed Status, so the layers outside handle it
  // like an ordinary error. A Status that is returned normally passes through untouched.
  if (!write) write = WriteStdout;
  return [write = std::move(write)](HandlerFunc next) -> HandlerFunc {
    return [write, next = std::move(next)](Exchange& x) -> Status {
      std::string what;
      try {
        return next(x);
      } catch (const std::exception& e) {
        what = e.what();
      } catch (const std::string& s) {
        what = s;
      } catch (const char* s) {
        // Building a std::string from a null pointer is undefined, so a thrown null gets a text of
        // its own.
        what = s ? s : "<nil>";
      } catch (...) {
        what = "unknown panic";
      }
      write("[PANIC RECOVER] " + what + "\n");
      return Fail(Error(what));
    };
  };
}

// ---- 3. Cross-origin settings ------------------------------------------------------

std::vector<std::string> CORSOptions::DefaultShellOrigins() {
  return {std::string(kShellScheme) + "://localhost", "http://" + std::string(kShellHost),
          "https://" + std::string(kShellHost)};
}

bool IsLoopbackHost(std::string_view host) {
  if (host.empty()) return true;
  // The port is checked separately because HostName discards whatever follows the colon:
  // "localhost:abc" has the right name but is refused.
  return PortValid(host) && LoopbackName(HostName(host));
}

// Accepts, in this order, a listed shell origin, a loopback page on whatever port, and the origin
// the request itself was sent to. The shell list comes first because its custom scheme would fail
// the http and https test further down.
bool OriginAllowed(std::string_view origin, std::string_view host, const CORSOptions& opts) {
  if (origin.empty()) return true;
  for (const std::string& o : opts.shell_origins) {
    if (IEquals(o, origin)) return true;
  }
  OriginParts p;
  if (!SplitOrigin(origin, p)) return false;
  if (p.scheme != "http" && p.scheme != "https") return false;
  if (LoopbackName(p.host)) return true;
  // The request's own origin.
  if (!host.empty()) {
    std::string own = p.host + (p.port.empty() ? "" : ":" + p.port);
    if (IEquals(own, host)) return true;
  }
  return false;
}

// The origin ("scheme://host[:port]") of an absolute URL; "" when it is
// none.
std::string_view OriginOfUrl(std::string_view url) {
  size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return {};
  size_t end = url.find_first_of("/?#", sep + 3);
  return url.substr(0, end);
}

bool MadeForAnotherSite(const Request& head, const CORSOptions& opts) {
  const Headers& h = head.headers();
  // A request with an Origin is judged by it alone.
  if (!h.Get("Origin").empty()) return false;
  std::string_view site = h.Get("Sec-Fetch-Site");
  std::string_view referer = h.Get("Referer");
  std::string_view from = OriginOfUrl(referer);
  if (IEquals(site, "cross-site")) {
    // The page that made it says where it comes from, or it is refused: a
    // page of the shell's scheme names none (its images ask for CORS).
    return from.empty() || !OriginAllowed(from, head.host(), opts);
  }
  // A browser without the fetch headers: a foreign Referer is the only sign.
  return site.empty() && !referer.empty() && (from.empty() || !OriginAllowed(from, head.host(), opts));
}

// Gives the verdict of the CORS layer from the request head alone, without writing an answer. The
// two must be changed together, or a request could be refused in one place and accepted in the
// other.
bool CORSRefuses(const CORSOptions& opts, const Request& head) {
  if (opts.require_loopback_host && head.arrived_on_loopback() && !IsLoopbackHost(head.host())) return true;
  // Past the host check, CORS answers OPTIONS itself with 204, so it does not count as refused.
  if (head.method() == "OPTIONS") return false;
  if (MadeForAnotherSite(head, opts)) return true;
  std::string_view origin = head.headers().Get("Origin");
  return !origin.empty() && !OriginAllowed(origin, head.host(), opts);
}

MiddlewareFunc CORS(CORSOptions opts) {
  return [opts = std::move(opts)](HandlerFunc next) -> HandlerFunc {
    return [opts, next = std::move(next)](Exchange& x) -> Status {
      const Request& req = x.request();
      Headers& out = x.response().headers();
      // Added before the first return, so that refusals also tell caches that the answer depends
      // on Origin.
      out.Add("Vary", "Origin");
      if (opts.require_loopback_host && req.arrived_on_loopback() && !IsLoopbackHost(req.host())) {
        return Fail(NewHTTPError(403, "host not allowed"));
      }
      std::string_view origin = req.headers().Get("Origin");
      bool allowed = !origin.empty() && OriginAllowed(origin, req.host(), opts);
      if (req.method() == "OPTIONS") {
        if (!req.allow().empty()) out.Set("Allow", req.allow());
        // A disallowed origin still gets 204, but without the Access-Control-Allow headers, and it
        // is their absence that makes the browser hold back the real request.
        if (!origin.empty()) {
          out.Add("Vary", "Access-Control-Request-Method");
          out.Add("Vary", "Access-Control-Request-Headers");
          if (allowed) {
            out.Set("Access-Control-Allow-Origin", std::string(origin));
            out.Set("Access-Control-Allow-Methods", std::string(kAllowedMethods));
            std::string_view requested = req.headers().Get("Access-Control-Request-Headers");
            if (!requested.empty()) out.Set("Access-Control-Allow-Headers", std::string(requested));
          }
        }
        x.response().NoContent(204);
        return {};
      }
      if (MadeForAnotherSite(req, opts)) return Fail(NewHTTPError(403, "cross-site request not allowed"));
      // Without an Origin there is nothing to echo, so the request goes on with no
      // Access-Control-Allow-Origin header.
      if (origin.empty()) return next(x);
      if (!allowed) return Fail(NewHTTPError(403, "origin not allowed"));
      // Set before the handler runs, because headers can no longer be added once a response has
      // been sent. An error answer from the handler can then be read by the page too.
      out.Set("Access-Control-Allow-Origin", std::string(origin));
      return next(x);
    };
  };
}

// ---- 4. Request context -------------------------------------------------------------

MiddlewareFunc RequestContext(std::function<Context(const Context&)> extend) {
  return [extend = std::move(extend)](HandlerFunc next) -> HandlerFunc {
    return [extend, next = std::move(next)](Exchange& x) -> Status {
      // The path goes in first, so `extend` can read it. Its result replaces the context whole, so
      // it should build on the one it receives or the path is lost.
      Context ctx = x.context().WithValue(kRequestPathKey, x.request().path());
      if (extend) ctx = extend(ctx);
      x.set_context(std::move(ctx));
      return next(x);
    };
  };
}

const std::string* RequestPathFromContext(const Context& ctx) { return ctx.Value(kRequestPathKey); }

// ---- 5. Default call context -----------------------------------------------------------

MiddlewareFunc DefaultCallContext() {
  return [](HandlerFunc next) -> HandlerFunc {
    return [next = std::move(next)](Exchange& x) -> Status {
      // Fills in the default login only when no call context exists, so one set by an earlier
      // layer, for instance through the `extend` hook, is kept.
      if (auth::CallContextFrom(x.context()) == nullptr) {
        auth::CallContext cc;
        cc.Login = std::string(kDefaultLogin);
        x.set_context(auth::WithCallContext(x.context(), std::move(cc)));
      }
      return next(x);
    };
  };
}

// ---- 6. User id ---------------------------------------------------------------------------

namespace {
// A lookup that fails for every request, which makes UserID fall back to its default id.
class StandInUserLookup : public UserLookup {
 public:
  Result<int64_t> GetUserID(const Context&) override {
    // Asked on every request: one error made once (an Error is shared and
    // never changes).
    static const Error* const kNoUser = new Error("user doesn't found");
    return Fail(*kNoUser);
  }
};
}  // namespace

std::shared_ptr<UserLookup> NewStandInUserLookup() { return std::make_shared<StandInUserLookup>(); }

MiddlewareFunc UserID(std::shared_ptr<UserLookup> users) {
  return [users = std::move(users)](HandlerFunc next) -> HandlerFunc {
    return [users, next = std::move(next)](Exchange& x) -> Status {
      // The id stays 1 when there is no lookup or the lookup fails; its error is dropped and the
      // request goes on.
      int64_t id = 1;
      if (users) {
        Result<int64_t> r = users->GetUserID(x.context());
        if (r.has_value()) id = *r;
      }
      x.set_context(auth::WithUserID(x.context(), id));
      return next(x);
    };
  };
}

// ---- Central error handler -------------------------------------------------------------------

void CentralErrorHandler(const Error* err, Exchange& x) {
  // Once an answer has begun, its status and body cannot be replaced, so the error is left
  // unanswered here.
  if (x.response().committed()) return;
  if (err == nullptr) {
    WriteErrorJSON(x, 500, ErrorBody("Internal Server Error"));
    return;
  }
  // Empty details give an empty string, which makes ErrorBody leave the key out rather than write
  // an empty object.
  auto write_api = [&](const apierror::APIError& a, int status) {
    std::string details = a.details.empty() ? std::string() : DetailsJSON(a.details);
    WriteErrorJSON(x, status, ErrorBody(a.message, a.code, details));
  };
  // The nearest APIError or HTTP error along the chain decides.
  for (const Error* e = err; e != nullptr; e = e->cause()) {
    const Error& one = *e;
    // Only this link's own payload (Find looks further down the chain).
    const apierror::APIError* a = one.Find<apierror::APIError>();
    const HTTPError* h = one.Find<HTTPError>();
    // Find covers the rest of the chain, so when neither kind turns up, walking further is
    // pointless and the general 500 below applies.
    if (a == nullptr && h == nullptr) break;
    // Whichever of the two sits at this link.
    bool a_here = a != nullptr && (e->cause() == nullptr || e->cause()->Find<apierror::APIError>() != a);
    // If the cause finds the same pointer, the payload sits deeper and this link is passed over.
    // With a plain error wrapping an HTTP error, the first link finds the pointer its cause finds
    // and is skipped; the second has no cause, so it is the owner and answers.
    bool h_here = h != nullptr && (e->cause() == nullptr || e->cause()->Find<HTTPError>() != h);
    if (a_here) {
      // A status of 0 means none was set and becomes 500. An API error is tried before an HTTP
      // error at the same link.
      write_api(*a, a->status != 0 ? a->status : 500);
      return;
    }
    if (h_here) {
      // An HTTP error may carry an API error as its message. The inner status wins if set,
      // otherwise the outer one is used: an inner 0 within a 404 answers 404.
      if (const auto* inner = std::get_if<apierror::APIError>(&h->message)) {
        write_api(*inner, inner->status != 0 ? inner->status : h->status);
      } else {
        WriteErrorJSON(x, h->status, ErrorBody(HTTPErrorMessage(*h)));
      }
      return;
    }
  }
  // No typed error was found, so the outermost message is sent, with secrets scrubbed by
  // ErrorBody.
  WriteErrorJSON(x, 500, ErrorBody(err->message()));
}

}  // namespace zevu::http
