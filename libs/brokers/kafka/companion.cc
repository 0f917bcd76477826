/*
 * Speaks HTTP through libcurl to Schema Registry, ksqlDB and Kafka Connect. Each client is built
 * from its settings by New, composes its own headers and address, and hands a request to an
 * HttpTransport. The transport's Do runs one deadline over a chain of exchanges, each made by
 * Impl::Once on a fresh curl handle, and follows redirects itself so that it can decide which
 * headers go on. The clients then turn answers and error bodies into results or messages. The
 * Verify functions at the end make one cheap GET per service and treat a service that is not
 * configured as a success.
 */
#include "libs/brokers/kafka/companion.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <nlohmann/json.hpp>

#include "libs/common/base/curl_cancel.h"
#include "libs/common/json/types.h"
#include "libs/common/tls/client_tls.h"
#include "libs/common/tls/openssl_context.h"
#include "libs/brokers/kafka/words.h"

namespace zevu::kafka {
namespace {

using Clock = std::chrono::steady_clock;

// Make calls this before its first use of libcurl. The once_flag makes later and concurrent calls
// wait for, or skip past, the single initialization.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool StartsWithHttps(std::string_view url) { return Lower(url).starts_with("https"); }

// With these three deleters unique_ptr frees libcurl's objects on the early returns of ParseUrl
// and Once as well.
struct CurlDelete {
  void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
};
struct CurlUrlDelete {
  void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
};
struct SlistDelete {
  void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};

// Origin is compared as plain text in HttpTransport::Do, so the parts must already be in the one
// form ParseUrl gives them: lower case, with the port written out.
struct UrlParts {
  std::string scheme, host, port;
  std::string Origin() const { return scheme + "://" + host + ":" + port; }
};

std::optional<UrlParts> ParseUrl(const std::string& url) {
  std::unique_ptr<CURLU, CurlUrlDelete> u(curl_url());
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  UrlParts parts;
  // curl_url_get allocates the string it returns, so it is copied and then freed with curl_free.
  auto get = [&](CURLUPart part, std::string& out, unsigned flags) {
    char* v = nullptr;
    if (curl_url_get(u.get(), part, &v, flags) != CURLUE_OK) return false;
    out = v;
    curl_free(v);
    return true;
  };
  if (!get(CURLUPART_SCHEME, parts.scheme, 0) || !get(CURLUPART_HOST, parts.host, 0)) return std::nullopt;
  if (!get(CURLUPART_PORT, parts.port, CURLU_DEFAULT_PORT)) parts.port = "";
  parts.scheme = Lower(parts.scheme);
  parts.host = Lower(parts.host);
  // An IPv6 literal comes in brackets; the TLS check wants it bare.
  return parts;
}

// "[::1]" becomes "::1"; other hosts come back unchanged. The size check comes first because
// front() and back() may not be called on an empty string.
std::string BareHost(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

std::string BasicAuth(const std::string& user, const std::string& password) {
  return "Basic " + json::Base64Encode(user + ":" + password);
}

// Passed to ConfigureTls by address. Once keeps it on its stack until the transfer is over, and
// `config` points into the Impl, which outlives the call.
struct TlsData {
  const tls::ClientTLSConfig* config;
  std::string host;
};

// libcurl calls this with its new SSL_CTX before the handshake. Any code but CURLE_OK makes the
// transfer fail, so a connection does not go ahead with settings that could not be applied.
CURLcode ConfigureTls(CURL*, void* ssl_ctx, void* user) {
  auto* data = static_cast<TlsData*>(user);
  Status st = tls::ConfigureOpenSslContext(static_cast<ssl_ctx_st*>(ssl_ctx), *data->config, data->host);
  return st ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}

struct BodySink {
  std::string* out;
  size_t max = 0;  // 0: no bound
  // Tells Once that the transfer was ended here at the bound, since libcurl itself reports just a
  // failed write.
  bool over = false;
};

// Keeps the body up to the bound exactly. With max 10 and 8 bytes held, a chunk of 5 adds 2 bytes,
// sets `over` and stops; a chunk of 2 fills the 10 bytes and is not over, because the test is for
// more than max.
size_t CollectBody(char* p, size_t size, size_t n, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const size_t len = size * n;
  if (sink->max != 0 && sink->out->size() + len > sink->max) {
    sink->out->append(p, sink->max - sink->out->size());
    sink->over = true;
    return 0;  // ends the transfer
  }
  sink->out->append(p, len);
  return len;
}

// libcurl calls this once per header line, and lines other than status lines are passed over. When
// several status lines arrive, as after an interim 100 answer, the last one sets the reason.
size_t CollectStatusLine(char* p, size_t size, size_t n, void* out) {
  std::string_view line(p, size * n);
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 404 Not Found": the reason after the code.
    size_t sp = line.find(' ');
    // A missing first space carries npos on to sp2, so a line without a reason gives "" and substr
    // is never called past the end.
    size_t sp2 = sp == std::string_view::npos ? sp : line.find(' ', sp + 1);
    *static_cast<std::string*>(out) = sp2 == std::string_view::npos ? "" : std::string(Trim(line.substr(sp2 + 1)));
  }
  // Any other count would make libcurl end the transfer, so skipped lines report their full length
  // too.
  return size * n;
}


}  // namespace

struct HttpTransport::Impl {
  std::string service;
  std::string origin;                       // of the address the user gave: only it gets credentials
  std::optional<tls::ClientTLSConfig> tls;  // the settings' own, when they have them
  tls::ClientTLSConfig default_tls;         // for https without settings of its own
  std::chrono::milliseconds timeout{0};
  CURLSH* share = nullptr;
  // One mutex for each kind of data libcurl can lock, indexed by the curl_lock_data value.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  // The share goes while `locks` still exists, because cleaning it up calls Lock and Unlock;
  // members are destroyed after this body. It is null when Make failed before creating it.
  ~Impl() {
    if (share != nullptr) curl_share_cleanup(share);
  }

  // The access kind is ignored, so a lock for reading is as exclusive as one for writing. Unlock
  // is not told the kind and has just the index to go by.
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->locks[static_cast<size_t>(data)].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->locks[static_cast<size_t>(data)].unlock();
  }

  // One exchange; `location` gets where a redirect answer points.
  Result<HttpAnswer> Once(const Context& ctx, const HttpRequest& req, Clock::time_point until,
                          std::string& location) const;
};

HttpTransport::HttpTransport(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete: the unique_ptr to it needs the full type to delete it.
HttpTransport::~HttpTransport() = default;

// Builds everything the exchanges share: the origin, the TLS settings and the curl share. An
// address that does not parse leaves the origin empty and is not refused here; a request to it
// fails in Once.
Result<std::shared_ptr<HttpTransport>> HttpTransport::Make(std::string_view service, const std::string& url,
                                                           const std::optional<KafkaComponentSecurityConfig>& security,
                                                           std::chrono::milliseconds timeout) {
  GlobalInit();
  auto impl = std::make_unique<Impl>();
  impl->service = service;
  impl->timeout = timeout;
  if (auto parts = ParseUrl(BaseUrl(url))) impl->origin = parts->Origin();
  // Type SSL with a plain http address is refused, since its stores and keys would have no TLS
  // connection to be used on.
  const bool ssl_type = security && security->type == "SSL";
  if (ssl_type && !StartsWithHttps(Trim(url))) {
    return Fail(std::string(service) + " security type SSL needs an https address: " + std::string(Trim(url)));
  }
  if (ssl_type || StartsWithHttps(url)) {
    // An https address without a security section still gets settings, built from the section's
    // default values.
    KafkaComponentSecurityConfig s = security.value_or(KafkaComponentSecurityConfig{});
    ZEVU_ASSIGN_OR_RETURN(impl->tls, tls::BuildClientTLSConfig({
                                         .TruststoreLocation = s.truststoreLocation,
                                         .TruststorePassword = s.truststorePassword,
                                         .KeystoreLocation = s.keystoreLocation,
                                         .KeystorePassword = s.keystorePassword,
                                         .KeyPassword = s.keyPassword,
                                         .MTLS = s.mTLS,
                                         .EndpointIdentificationAlgorithm = s.endpointIdentificationAlgorithm,
                                         .CipherSuites = {},
                                         .Protocols = {},
                                     }));
  }
  // Needed for an http address too: a redirect from it may lead to https, and `tls` is then empty.
  ZEVU_ASSIGN_OR_RETURN(impl->default_tls, tls::BuildClientTLSConfig({}));
  impl->share = curl_share_init();
  curl_share_setopt(impl->share, CURLSHOPT_LOCKFUNC, &Impl::Lock);
  curl_share_setopt(impl->share, CURLSHOPT_UNLOCKFUNC, &Impl::Unlock);
  // The raw pointer stays valid when the unique_ptr is moved into the HttpTransport below, as the
  // Impl itself does not move.
  curl_share_setopt(impl->share, CURLSHOPT_USERDATA, impl.get());
  curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  return std::shared_ptr<HttpTransport>(new HttpTransport(std::move(impl)));
}

// Makes a single exchange and follows nothing. An HTTP error status is still an answer here;
// failure means that no usable answer came. `location` is left untouched when the answer does not
// redirect.
Result<HttpAnswer> HttpTransport::Impl::Once(const Context& ctx, const HttpRequest& req, Clock::time_point until,
                                             std::string& location) const {
  std::unique_ptr<CURL, CurlDelete> curl(curl_easy_init());
  if (!curl) return Fail("cannot make an HTTP request");
  CURL* c = curl.get();
  // Parsed anew for each exchange, because after a redirect the scheme and host are those of the
  // new address, and the TLS choice below depends on them.
  auto parts = ParseUrl(req.url);
  if (!parts) return Fail(req.method + " " + req.url + ": the address does not read");
  HttpAnswer answer;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its timeouts, which does not go with a program of many
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SHARE, share);
  // An empty proxy also overrides the proxy variables of the environment, so requests go straight
  // to the service.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  // Do follows redirects in place of libcurl, so that it can change the headers between hops.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(c, CURLOPT_EXPECT_100_TIMEOUT_MS, 1000L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  // `until` is shared by the whole redirect chain: after 12 s of a 30 s limit, the next hop gets
  // 18 s. Zero would mean no limit to libcurl, so a spent time becomes 1 ms.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  if (left <= 0) left = 1;
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
  // Connecting gets at most 10 s of what is left: 30000 ms left gives 10000, 4000 ms left gives
  // 4000.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min<long long>(left, 10000)));
  // The progress function set next is not called while NOPROGRESS is on; this is what lets the
  // context be looked at during a transfer.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, CancelWhenDone);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &ctx);
  BodySink sink{&answer.body, req.max_body, false};
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, CollectStatusLine);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &answer.reason);
  if (req.method == "GET" && req.body.empty()) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    // POSTFIELDS alone makes the request a POST, so another method needs its name set. A DELETE
    // without a body sets the name and nothing else, while a POST without one still sends an empty
    // body.
    if (req.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    if (!req.body.empty() || req.method == "POST") {
      // libcurl does not copy these bytes, so req.body must stay unchanged until the transfer
      // ends. The size is given apart, so a zero byte does not end the body early.
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    }
  }
  std::unique_ptr<curl_slist, SlistDelete> headers;
  // The list is released before the append because curl_slist_append returns the same head for a
  // list that is not empty, and reset would otherwise free the list it has just been given.
  auto add = [&](const std::string& line) { headers.reset(curl_slist_append(headers.release(), line.c_str())); };
  // In libcurl's notation "Name;" sends a header with an empty value, whereas "Name:" with nothing
  // after it removes the header, as the two lines below do.
  for (const auto& [name, value] : req.headers) add(value.empty() ? name + ";" : name + ": " + value);
  // Only what the service chose: no header libcurl would add of its own.
  if (!req.headers.contains("Accept")) add("Accept:");
  if (!req.headers.contains("Content-Type")) add("Content-Type:");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  TlsData tls_data{nullptr, BareHost(parts->host)};
  if (parts->scheme == "https") {
    // The settings' own TLS configuration wins; the default serves a transport whose address was
    // not https and that was redirected to https.
    tls_data.config = tls ? &*tls : &default_tls;
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, ConfigureTls);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &tls_data);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, tls::CurlVerifyPeer(*tls_data.config));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, tls::CurlVerifyHost(*tls_data.config));
  }
  // What was handed over by pointer (errbuf, sink, tls_data, the header list, the body and ctx) is
  // used during this call and must live until it returns.
  CURLcode rc = curl_easy_perform(c);
  // Looked at before rc, because CollectBody stopping at the bound makes libcurl report an error.
  // With cut_at_bound that error is the wanted outcome: the answer is kept and marked as cut.
  if (sink.over) {
    if (!req.cut_at_bound) {
      return Fail(req.method + " " + req.url + ": " + service + " answer is larger than " +
                  std::to_string(req.max_body) + " bytes");
    }
    answer.cut = true;
    rc = CURLE_OK;
  }
  if (rc != CURLE_OK) {
    std::string what = req.method + " " + req.url;
    // When the context has ended, its error is the real cause and libcurl's would name just the
    // aborted transfer, so the context is asked first.
    if (auto err = ctx.Err()) return Fail(Wrap(what, *err));
    return Fail(what + ": " + (errbuf[0] != 0 ? std::string(errbuf) : curl_easy_strerror(rc)));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  char* redirect = nullptr;
  // The string belongs to the curl handle and goes with it, hence the copy. libcurl has already
  // made a relative Location absolute.
  if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect != nullptr) location = redirect;
  return answer;
}

// Takes the request by value, as each hop rewrites its address, and maybe its method, body and
// headers. The deadline is set once, so redirects do not extend the time.
Result<HttpAnswer> HttpTransport::Do(const Context& ctx, HttpRequest req) const {
  const Clock::time_point until = Clock::now() + impl_->timeout;
  Context call = ctx.WithDeadline(until);
  for (int hop = 0;; ++hop) {
    std::string location;
    ZEVU_ASSIGN_OR_RETURN(HttpAnswer answer, impl_->Once(call, req, until, location));
    const long s = answer.status;
    // A redirect status without a target is handed to the caller as an ordinary answer.
    if ((s != 301 && s != 302 && s != 303 && s != 307 && s != 308) || location.empty()) return answer;
    // The first exchange is hop 0, so kMaxRedirects redirects are followed and the next one fails.
    if (hop + 1 > kMaxRedirects) return Fail(req.method + " " + req.url + ": stopped after 10 redirects");
    auto to = ParseUrl(location);
    if (!to) return Fail(req.method + " " + req.url + ": redirect to an address that does not read");
    // Compared with the configured address, not with the previous hop. Headers dropped here stay
    // dropped, even if a later hop leads back to the first origin.
    if (to->Origin() != impl_->origin) {
      // Another scheme, host or port: only the service's own protocol
      // headers go there, never the user's headers or credentials.
      std::map<std::string, std::string> kept;
      for (const char* name : {"Accept", "Content-Type"}) {
        // Values come from `own`, which holds what the service's client set itself; `headers` may
        // hold the user's value under the same name.
        if (auto it = req.own.find(name); it != req.own.end()) kept.emplace(name, it->second);
      }
      req.headers = std::move(kept);
    }
    // A 303 turns any method but HEAD into GET, while 301 and 302 do so for POST alone: a PUT
    // answered with 302 is repeated as a PUT with its body. 307 and 308 repeat method and body as
    // they were.
    if (s == 303 || ((s == 301 || s == 302) && req.method == "POST")) {
      if (req.method != "HEAD") req.method = "GET";
      req.body.clear();
      req.headers.erase("Content-Type");
    }
    req.url = std::move(location);
  }
}

// "x-api-key" and "X-API-KEY" both become "X-Api-Key". The header maps compare names exactly, so
// this is what lets a user's header and one set by the code meet under one key, and lets Once find
// "Accept" however it was typed.
std::string CanonicalHeaderName(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                : std::tolower(static_cast<unsigned char>(c)));
    upper = c == '-';
  }
  return out;
}

std::string BaseUrl(std::string_view url) {
  std::string_view u = Trim(url);
  while (u.ends_with('/')) u.remove_suffix(1);
  return std::string(u);
}

// ---- Schema Registry ----

namespace {

// The map's order makes the result steady: b=1 and a="x y" give "a=x%20y&b=1". For an empty value
// the length 0 makes libcurl measure the string itself, which yields "".
std::string QueryString(const std::map<std::string, std::string>& query) {
  std::string out;
  for (const auto& [k, v] : query) {
    char* ek = curl_easy_escape(nullptr, k.data(), static_cast<int>(k.size()));
    char* ev = curl_easy_escape(nullptr, v.data(), static_cast<int>(v.size()));
    if (!out.empty()) out += '&';
    out += std::string(ek) + "=" + ev;
    curl_free(ek);
    curl_free(ev);
  }
  return out;
}

// Takes the first of three that has text: the JSON "message", the raw body, the status line. An
// empty 404 answer gives "schema registry request failed: 404 Not Found".
std::string SchemaRegistryMessage(const HttpAnswer& a) {
  // With exceptions off, a body that is not JSON gives a discarded value, which is no object, so
  // it falls through to the raw text.
  auto doc = nlohmann::json::parse(a.body, nullptr, false);
  if (doc.is_object() && doc.contains("message") && doc["message"].is_string()) {
    std::string m(Trim(doc["message"].get<std::string>()));
    if (!m.empty()) return m;
  }
  std::string body(Trim(a.body));
  if (!body.empty()) return "schema registry (" + std::to_string(a.status) + "): " + body;
  std::string line = std::to_string(a.status);
  if (!a.reason.empty()) line += " " + a.reason;
  return "schema registry request failed: " + line;
}

// The status appears just for an empty body: 502 gives "ksqldb: status 502", while {"message":"no
// such table"} gives "ksqldb: no such table" whatever the status.
std::string MessageOrBody(std::string_view prefix, long status, std::string_view body) {
  if (body.empty()) return std::string(prefix) + ": status " + std::to_string(status);
  auto doc = nlohmann::json::parse(body, nullptr, false);
  if (doc.is_object() && doc.contains("message") && doc["message"].is_string()) {
    std::string m = doc["message"].get<std::string>();
    if (!m.empty()) return std::string(prefix) + ": " + m;
  }
  return std::string(prefix) + ": " + std::string(Trim(body));
}

}  // namespace

Result<SchemaRegistryClient> SchemaRegistryClient::New(const std::optional<KafkaSchemaRegistryProperties>& props) {
  if (!props || props->url.empty()) return Fail("schema registry url is not configured");
  SchemaRegistryClient c;
  c.props_ = *props;
  c.base_url_ = BaseUrl(props->url);
  ZEVU_ASSIGN_OR_RETURN(c.http_, HttpTransport::Make("schema registry", props->url, props->security,
                                                     std::chrono::milliseconds(kSchemaRegistryTimeout)));
  return c;
}

// Later entries replace earlier ones of the same name: credentials win over a user's Authorization
// header, and the request's content type over a user's Content-Type.
std::map<std::string, std::string> SchemaRegistryClient::Headers(const std::string& content_type) const {
  std::map<std::string, std::string> h;
  if (props_.security) {
    const KafkaComponentSecurityConfig& sec = *props_.security;
    for (const KafkaHeaderProperty& p : props_.headers) {
      if (!p.key.empty()) h[CanonicalHeaderName(p.key)] = p.value;
    }
    if (sec.type == "BASIC" && !sec.username.empty()) {
      h["Authorization"] = BasicAuth(sec.username, sec.password);
    } else if (sec.type == "BEARER" && !sec.token.empty()) {
      h["Authorization"] = "Bearer " + sec.token;
    }
  }
  if (!content_type.empty()) h["Content-Type"] = content_type;
  return h;
}

// `path` must begin with a slash, since base_url_ ends without one. The answer's size is not
// bounded.
Result<std::string> SchemaRegistryClient::DoRequest(const Context& ctx, const std::string& method,
                                                    const std::string& path,
                                                    const std::map<std::string, std::string>& query,
                                                    const std::string& body, const std::string& content_type) const {
  HttpRequest req{.method = method,
                  .url = base_url_ + path,
                  .body = body,
                  .headers = Headers(content_type),
                  .own = {},
                  .max_body = 0,
                  .cut_at_bound = false};
  if (!query.empty()) req.url += "?" + QueryString(query);
  if (!content_type.empty()) req.own["Content-Type"] = content_type;
  ZEVU_ASSIGN_OR_RETURN(HttpAnswer a, http_->Do(ctx, std::move(req)));
  if (a.status >= 400) {
    std::string msg = SchemaRegistryMessage(a);
    // The error carries both a sentinel to test for and a payload with the HTTP status, so a
    // caller can tell a 404 from a 500 without reading the text.
    return Fail(Error(msg, Error(kErrSchemaRegistryRequest))
                    .WithPayload(RequestError{.Code = static_cast<int>(a.status), .Msg = msg}));
  }
  return std::move(a.body);
}

// ---- ksqlDB ----

Result<KsqlClient> KsqlClient::New(const std::optional<KsqlDbProperties>& props) {
  if (!props || Trim(props->url).empty()) return Fail("ksqldb url is not configured");
  KsqlClient c;
  c.props_ = *props;
  c.base_url_ = BaseUrl(props->url);
  ZEVU_ASSIGN_OR_RETURN(
      c.http_, HttpTransport::Make("ksqldb", props->url, props->security, std::chrono::milliseconds(kKsqlDbTimeout)));
  return c;
}

// The user's headers are added last, so here they can replace the media types and the
// Authorization made from the security settings; in ConnectClient::Headers they cannot.
std::map<std::string, std::string> KsqlClient::Headers() const {
  constexpr const char* kMedia = "application/vnd.ksql.v1+json";
  std::map<std::string, std::string> h{{"Content-Type", kMedia}, {"Accept", kMedia}};
  if (props_.security) {
    const KafkaComponentSecurityConfig& sec = *props_.security;
    if (sec.type == "BASIC" && (!sec.username.empty() || !sec.password.empty())) {
      h["Authorization"] = BasicAuth(sec.username, sec.password);
    } else if (sec.type == "BEARER" && !Trim(sec.token).empty()) {
      h["Authorization"] = "Bearer " + std::string(Trim(sec.token));
    }
  }
  for (const KafkaHeaderProperty& p : props_.headers) {
    if (!p.key.empty()) h[CanonicalHeaderName(p.key)] = p.value;
  }
  return h;
}

// Does not judge the status: a 4xx or 5xx answer comes back as a success, and the caller must look
// at it. KsqlHTTPError makes the text for such an answer.
Result<HttpAnswer> KsqlClient::Send(const Context& ctx, const std::string& method, const std::string& path,
                                    std::string body, size_t max_body, bool cut_at_bound) const {
  constexpr const char* kMedia = "application/vnd.ksql.v1+json";
  HttpRequest req{.method = method,
                  .url = base_url_ + path,
                  .body = std::move(body),
                  .headers = Headers(),
                  .own = {{"Content-Type", kMedia}, {"Accept", kMedia}},
                  .max_body = max_body,
                  .cut_at_bound = cut_at_bound};
  return http_->Do(ctx, std::move(req));
}

// An answer beyond the limit is an error here, as a cut JSON document could not be read.
Result<HttpAnswer> KsqlClient::PostKsql(const Context& ctx, const std::string& statement) const {
  return Send(ctx, "POST", "/ksql", nlohmann::json{{"ksql", statement}}.dump(), kKsqlAnswerLimit, false);
}

// A query's answer may run past the limit; what came until then is returned with `cut` set, and
// may end in the middle of a row.
Result<HttpAnswer> KsqlClient::PostQuery(const Context& ctx, const std::string& statement) const {
  return Send(ctx, "POST", "/query", nlohmann::json{{"ksql", statement}}.dump(), kKsqlQueryAnswerLimit, true);
}

Result<HttpAnswer> KsqlClient::GetInfo(const Context& ctx) const {
  return Send(ctx, "GET", "/info", {}, kKsqlAnswerLimit, false);
}

std::string KsqlHTTPError(long status, std::string_view body) { return MessageOrBody("ksqldb", status, body); }

// ---- Kafka Connect ----

Result<ConnectClient> ConnectClient::New(const std::optional<KafkaConnectProperties>& props) {
  if (!props || Trim(props->url).empty()) return Fail("kafka connect url is not configured");
  ConnectClient c;
  c.props_ = *props;
  c.base_url_ = BaseUrl(props->url);
  ZEVU_ASSIGN_OR_RETURN(c.http_, HttpTransport::Make("kafka connect", props->url, props->security,
                                                     std::chrono::milliseconds(kKafkaConnectTimeout)));
  return c;
}

// The user's headers go in first, so the credentials and the JSON types set after them win.
std::map<std::string, std::string> ConnectClient::Headers(bool with_body) const {
  std::map<std::string, std::string> h;
  for (const KafkaHeaderProperty& p : props_.headers) {
    if (!p.key.empty()) h[CanonicalHeaderName(p.key)] = p.value;
  }
  if (props_.security) {
    const KafkaComponentSecurityConfig& sec = *props_.security;
    if (sec.type == "BASIC" && (!sec.username.empty() || !sec.password.empty())) {
      h["Authorization"] = BasicAuth(sec.username, sec.password);
    } else if (sec.type == "BEARER" && !Trim(sec.token).empty()) {
      h["Authorization"] = "Bearer " + std::string(Trim(sec.token));
    }
  }
  h["Accept"] = "application/json";
  if (with_body) h["Content-Type"] = "application/json";
  return h;
}

// Unlike KsqlClient::Send, this turns a status of 400 or more into an error, so a result is the
// body of an answer below 400.
Result<std::string> ConnectClient::Do(const Context& ctx, const std::string& method, const std::string& path,
                                      const std::string& body) const {
  HttpRequest req{.method = method,
                  .url = base_url_ + path,
                  .body = body,
                  .headers = Headers(!body.empty()),
                  .own = {},
                  .max_body = kKafkaConnectAnswerLimit,
                  .cut_at_bound = false};
  req.own["Accept"] = "application/json";
  if (!body.empty()) req.own["Content-Type"] = "application/json";
  ZEVU_ASSIGN_OR_RETURN(HttpAnswer a, http_->Do(ctx, std::move(req)));
  if (a.status >= 400) return Fail(ConnectHTTPErr(a.status, a.body));
  return std::move(a.body);
}

std::string ConnectHTTPErr(long status, std::string_view body) { return MessageOrBody("kafka connect", status, body); }

// ---- checks ----

Status VerifySchemaRegistry(const Context& ctx, const std::optional<KafkaSchemaRegistryProperties>& props) {
  if (!props || props->url.empty()) return {};
  ZEVU_ASSIGN_OR_RETURN(SchemaRegistryClient client, SchemaRegistryClient::New(props));
  auto r = client.DoRequest(ctx, "GET", "/config");
  if (!r) return Fail(Wrap("schema registry verification error", r.error()));
  return {};
}

Status VerifyKsqlDb(const Context& ctx, const std::optional<KsqlDbProperties>& props) {
  if (!props || props->url.empty()) return {};
  ZEVU_ASSIGN_OR_RETURN(KsqlClient client, KsqlClient::New(props));
  auto r = client.GetInfo(ctx);
  if (!r) return Fail(Wrap("ksqldb verification", r.error()));
  // GetInfo succeeds for any status, so the check is made here; the other two checks get it from
  // DoRequest and ConnectClient::Do.
  if (r->status >= 400) return Fail("ksqldb verification: unexpected status " + std::to_string(r->status));
  return {};
}

Status VerifyKafkaConnect(const Context& ctx, const std::optional<KafkaConnectProperties>& props) {
  if (!props || props->url.empty()) return {};
  ZEVU_ASSIGN_OR_RETURN(ConnectClient client, ConnectClient::New(props));
  auto r = client.Do(ctx, "GET", "/connector-plugins");
  if (!r) return Fail(Wrap("kafka connect verification", r.error()));
  return {};
}

}  // namespace zevu::kafka
