/*
 * Sends an OutgoingRequest through libcurl and returns the final answer, following redirects
 * itself. Client::Make turns the settings into a configured client once; Send then checks the
 * request and calls Exchange for each hop, with one multi handle and one deadline shared by all
 * hops. Within a hop, curl's callbacks fill a Transfer, which Exchange turns into a Hop or an
 * error. A cancelled context wakes the poll loop through a Waker that both sides hold.
 */
#include "libs/common/base/text.h"
#include "libs/requests/http/client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "libs/common/model/gen/RedirectSettingsDto.h"
#include "libs/common/model/gen/SSLSettingsDto.h"
#include "libs/common/model/gen/TLS.h"
#include "libs/common/tls/client_tls.h"

namespace zevu::http_run {
namespace {

void EnsureCurl() {
  // A function-local static is initialized once even when several threads arrive together, so the
  // global set-up does not run twice.
  static const bool kCurlReady = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)kCurlReady;
}


std::string_view TrimOws(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

std::string MiB(size_t n) {
  // Whole multiples only: 2097152 gives "2 MiB", while 2097153 gives "2097153 bytes", so a limit
  // is never shown rounded.
  return n % (size_t{1} << 20) == 0 ? std::to_string(n >> 20) + " MiB" : std::to_string(n) + " bytes";
}

// What the callbacks of one exchange fill.
struct Transfer {
  size_t max_body = 0;
  size_t max_headers = 0;
  std::string body;
  bool body_too_large = false;
  std::vector<std::pair<std::string, std::string>> headers;
  // Counts raw bytes and is not reset by a new status line, so interim answers use up the same
  // allowance.
  size_t header_bytes = 0;
  bool headers_too_large = false;
  bool headers_done = false;
  // TLS as the settings say.
  int min_version = 0, max_version = 3;
  // These three point into the Client and are not owned; the client has to outlive the transfer.
  const std::vector<int>* holes = nullptr;
  const std::string* tls12 = nullptr;
  const std::string* tls13 = nullptr;
  std::string tls_error;
};

// Called by curl once for each header line, status lines and the closing blank line included.
// Returning anything but the length given makes curl abort, which is how the size limit stops a
// transfer.
size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  t->header_bytes += len;
  if (t->header_bytes > t->max_headers) {
    t->headers_too_large = true;
    return 0;
  }
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {  // a new answer (after 1xx ones)
    // Drops the headers of the interim answer, so only those of the final one are kept.
    t->headers.clear();
    t->headers_done = false;
    return len;
  }
  if (line.empty()) {
    t->headers_done = true;
    return len;
  }
  if (t->headers_done) return len;  // trailers are not headers
  // A line that starts with a blank continues the previous value: "X-A: 1" followed by " 2" is
  // stored as "1 2".
  if ((line.front() == ' ' || line.front() == '\t') && !t->headers.empty()) {
    t->headers.back().second += " ";
    t->headers.back().second += TrimOws(line);
    return len;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return len;
  // Names are stored in canonical form, so later code can compare them with plain ==.
  t->headers.emplace_back(CanonicalHeaderName(line.substr(0, colon)), std::string(TrimOws(line.substr(colon + 1))));
  return len;
}

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  // Tested before appending, so the buffer never grows past the limit. A body of exactly max_body
  // bytes is accepted.
  if (t->body.size() + len > t->max_body) {
    t->body_too_large = true;
    return 0;
  }
  t->body.append(data, len);
  return len;
}

// Runs on curl's SSL context before the handshake. The callback can return only a code, so the
// readable reason goes into tls_error for Exchange to report.
CURLcode OnSslContext(CURL*, void* ssl_ctx, void* user) {
  auto* t = static_cast<Transfer*>(user);
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  // OpenSSL numbers TLS 1.0 to 1.3 consecutively, so an index from 0 to 3 can be added to
  // TLS1_VERSION: index 2 is TLS 1.2.
  SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION + t->min_version);
  SSL_CTX_set_max_proto_version(ctx, TLS1_VERSION + t->max_version);
  for (int v : *t->holes) {
    static constexpr uint64_t kOff[] = {SSL_OP_NO_TLSv1, SSL_OP_NO_TLSv1_1, SSL_OP_NO_TLSv1_2, SSL_OP_NO_TLSv1_3};
    SSL_CTX_set_options(ctx, kOff[v]);
  }
  // OpenSSL keeps the suites of TLS 1.3 in a list apart from the older ones, hence two calls. An
  // empty list leaves the defaults of that group in place.
  if (!t->tls12->empty() && SSL_CTX_set_cipher_list(ctx, t->tls12->c_str()) != 1) {
    t->tls_error = "none of the cipher suites asked for is available";
    return CURLE_SSL_CIPHER;
  }
  if (!t->tls13->empty() && SSL_CTX_set_ciphersuites(ctx, t->tls13->c_str()) != 1) {
    t->tls_error = "none of the TLS 1.3 cipher suites asked for is available";
    return CURLE_SSL_CIPHER;
  }
  return CURLE_OK;
}

// Wakes the poll loop when the context ends; outlives neither side.
struct Waker {
  // Guards multi, which is null once Send has let go of the handle.
  std::mutex mu;
  CURLM* multi = nullptr;
};

// Unpacks one or more concatenated gzip members. The limit is tested after each block of at most
// 64 KiB, so a small input that expands enormously is stopped soon after it passes max.
Result<std::string> Gunzip(std::string_view in, size_t max) {
  z_stream zs{};
  // Adding 16 to the window bits tells zlib to expect a gzip header and not a zlib one.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return Fail("response body could not be decompressed");
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    int rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
    if (out.size() > max) return Fail("response body exceeds " + MiB(max));
    if (rc == Z_STREAM_END) {
      if (zs.avail_in == 0) return out;
      inflateReset(&zs);  // another gzip member follows
      continue;
    }
    // No progress is possible and no input is left before the end marker was seen, so the data was
    // cut short.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) {
      return Fail("response body could not be decompressed: unexpected end of the gzip data");
    }
    if (rc != Z_OK) {
      return Fail(std::string("response body could not be decompressed: ") + (zs.msg ? zs.msg : "invalid gzip data"));
    }
  }
}

// Other 3xx answers, such as 304, are handed back to the caller as they are.
bool IsRedirect(int64_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool SameOrigin(const Url& a, const Url& b) {
  auto port = [](const Url& u) {
    std::string p = u.Port();
    return p.empty() ? (u.scheme == "https" ? std::string("443") : std::string("80")) : p;
  };
  return a.scheme == b.scheme && ToLower(a.Hostname()) == ToLower(b.Hostname()) && port(a) == port(b);
}

// Decides what must not follow a redirect to another origin. It matches parts of names, so
// Proxy-Authorization and X-Auth-Token are both caught by "auth". Host is included because it
// names the old server, and the x-amz- headers because they belong to a signature made for the old
// address.
bool IsCredential(std::string_view name) {
  std::string lower = ToLower(name);
  if (lower == "cookie" || lower == "cookie2" || lower == "host" || lower.starts_with("x-amz-")) return true;
  for (std::string_view part : {"auth", "token", "secret", "password", "api-key", "apikey"}) {
    if (lower.find(part) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// Joins repeated names into one value in order of arrival: X-A: 1 and X-A: 2 give "1, 2". Names
// are compared exactly, so they should already be in canonical form.
std::map<std::string, std::string> JoinHeaders(const std::vector<std::pair<std::string, std::string>>& headers) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : headers) {
    auto [it, fresh] = out.try_emplace(k, v);
    if (!fresh) it->second += ", " + v;
  }
  return out;
}

// The outcome of one exchange, with the body still as received; decompression is left to Send.
struct Client::Hop {
  int64_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string location;  // the absolute redirect target, when the answer is one
};

Result<Client> Client::Make(const api::HttpRequestSettingsDto& settings, ClientOptions options) {
  Client c;
  c.options_ = std::move(options);
  int64_t timeout = settings.requestTimeout.value_or(0);
  // Zero, a negative number and an absent value all select the default.
  c.timeout_ = timeout > 0 ? std::chrono::milliseconds(timeout) : c.options_.default_timeout;
  if (settings.redirect) {
    // "maxNumbersOfRedirect" is not read: kMaxRedirects holds for every send.
    c.follow_redirects_ = settings.redirect->allowAutomaticallyRedirects.value_or(true);
  }
  if (settings.ssl) {
    const api::SSLSettingsDto& ssl = *settings.ssl;
    c.verify_ = ssl.SSLEnabled.value_or(true);
    bool on[4] = {true, true, true, true};
    bool any_off = false;
    for (const api::TLS& p : ssl.protocolsDisabled.value_or(std::vector<api::TLS>{})) {
      static constexpr std::string_view kNames[] = {api::TLS::kTls10, api::TLS::kTls11, api::TLS::kTls12,
                                                    api::TLS::kTls13};
      for (int i = 0; i < 4; ++i) {
        // A name that matches none of the four is ignored.
        if (p == kNames[i]) on[i] = false, any_off = true;
      }
    }
    if (any_off) {
      int lo = 0, hi = 3;
      while (lo < 4 && !on[lo]) ++lo;
      while (hi >= 0 && !on[hi]) --hi;
      // With all four off, lo ends at 4 and hi at -1. With 1.0 and 1.1 off, lo is 2 and hi is 3.
      if (lo > hi) return Fail("every TLS version is disabled in the request's settings");
      c.min_version_ = lo;
      c.max_version_ = hi;
      for (int i = lo; i <= hi; ++i) {
        if (!on[i]) c.holes_.push_back(i);
      }
    }
    for (const json::Any& suite : ssl.cipherSuites.value_or(std::vector<json::Any>{})) {
      if (suite.kind() != json::Any::Kind::kString) return Fail("a cipher suite is named by its IANA name");
      const tls::CipherSuiteInfo* info = tls::CipherSuiteByIanaName(suite.as_string());
      if (info == nullptr) return Fail("unknown cipher suite \"" + suite.as_string() + "\"");
      // Sorted by group because each list goes to a different OpenSSL call; the names are joined
      // with colons as both calls expect.
      std::string& list = info->tls13_only ? c.tls13_ciphers_ : c.tls12_ciphers_;
      if (!list.empty()) list += ':';
      list += info->openssl_name;
    }
  }
  return c;
}

// Performs a single request and response on the shared multi handle, without following redirects
// or unpacking the body. The request must stay alive for the whole call, since curl reads the body
// from it directly.
Result<Client::Hop> Client::Exchange(const Context& ctx, void* multi_handle, const OutgoingRequest& req,
                                     bool ask_gzip, std::chrono::steady_clock::time_point deadline) const {
  auto* multi = static_cast<CURLM*>(multi_handle);
  auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // Needed before the option is set below, because curl takes a timeout of 0 as no limit. Less
  // than a millisecond left is truncated to 0 and counts as expired.
  if (remaining.count() <= 0) return Fail("request timed out after " + std::to_string(timeout_.count()) + " ms");

  std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) return Fail("could not make an HTTP transfer");
  CURL* e = easy.get();
  Transfer t;
  t.max_body = options_.max_body_bytes;
  t.max_headers = options_.max_header_bytes;
  t.min_version = min_version_;
  t.max_version = max_version_;
  t.holes = &holes_;
  t.tls12 = &tls12_ciphers_;
  t.tls13 = &tls13_ciphers_;
  char errbuf[CURL_ERROR_SIZE] = {0};
  const std::string url = req.url.String();

  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  // Keeps curl from using signals for timeouts, which does not work in a program with several
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are left to Send, which has to drop credentials between hops; curl only reports the
  // target.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // Stops curl from collapsing /../ and /./ in the path, so the path sent is the one that was
  // given and perhaps signed.
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, 30L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
  curl_easy_setopt(e, CURLOPT_EXPECT_100_TIMEOUT_MS, 1000L);
  // Delivers the body still compressed; Send unpacks it with its own size limit.
  curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, verify_ ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, verify_ ? 2L : 0L);
  if (!options_.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, options_.ca_file.c_str());
  if (min_version_ != 0 || max_version_ != 3 || !tls12_ciphers_.empty() || !tls13_ciphers_.empty()) {
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &t);
  }

  const std::string& method = req.method;
  if (method == "HEAD") {
    // Without this curl would wait for a body that an answer to HEAD does not have.
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (req.body || method == "POST" || method == "PUT" || method == "PATCH") {
    // Without a body these three still say Content-Length: 0.
    const std::string* body = req.body ? &*req.body : nullptr;
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    // The explicit size lets a body contain NUL bytes. The bytes themselves are not copied by
    // curl.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body ? body->data() : "");
    // The POST machinery sends the body and this changes only the method name, so even a GET with
    // a body works.
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    if (method != "GET") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  std::unique_ptr<curl_slist, void (*)(curl_slist*)> list(nullptr, curl_slist_free_all);
  auto add = [&](const std::string& line) { list.reset(curl_slist_append(list.release(), line.c_str())); };
  bool has_type = false, has_accept = false, has_expect = false;
  for (const auto& [name, value] : req.headers) {
    std::string lower = ToLower(name);
    // The length and framing of the body are ours to say.
    if (lower == "content-length" || lower == "transfer-encoding") continue;
    has_type |= lower == "content-type";
    has_accept |= lower == "accept";
    has_expect |= lower == "expect";
    // In curl's list "Name;" sends a header with an empty value, whereas "Name:" would remove the
    // header.
    add(value.empty() ? name + ";" : name + ": " + value);
  }
  if (ask_gzip) add("Accept-Encoding: gzip");
  if (!has_accept) add("Accept:");
  if (!has_expect) add("Expect:");
  if (!has_type) add("Content-Type:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list.get());

  if (curl_multi_add_handle(multi, e) != CURLM_OK) return Fail("could not start the HTTP transfer");
  int running = 1;
  bool canceled = false;
  std::string multi_error;
  for (;;) {
    CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK) {
      multi_error = curl_multi_strerror(mc);
      break;
    }
    // Tested before cancellation, so a transfer that has already finished counts even if the
    // context ended meanwhile.
    if (running == 0) break;
    if (ctx.Done()) {
      canceled = true;
      break;
    }
    // Waits for socket activity, a wake-up from the context, or one second at most.
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    if (ctx.Done()) {
      canceled = true;
      break;
    }
  }
  CURLcode result = CURLE_OK;
  int queued = 0;
  // The queued result has to be read before the handle is removed, since removal discards its
  // message.
  while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) result = msg->data.result;
  }
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  char* location = nullptr;
  curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location);
  Hop hop;
  // Copied because the string belongs to the easy handle, which is freed on return.
  if (location != nullptr) hop.location = location;
  // Done ahead of all the returns below, so the easy handle is detached before its cleanup.
  curl_multi_remove_handle(multi, e);

  if (canceled) return Fail(ctx.Err().value_or(Error(kErrCanceled)));
  if (!multi_error.empty()) return Fail(multi_error);
  // A limit hit in a callback reaches curl as a write error, so the flags come first and give the
  // real reason.
  if (t.headers_too_large) return Fail("response headers exceed " + MiB(options_.max_header_bytes));
  if (t.body_too_large) return Fail("response body exceeds " + MiB(options_.max_body_bytes));
  if (result != CURLE_OK) {
    // Prefers the most specific text: the TLS callback's own, then curl's detail, then the generic
    // message for the code.
    std::string why = !t.tls_error.empty() ? t.tls_error : errbuf[0] ? std::string(errbuf) : curl_easy_strerror(result);
    if (result == CURLE_OPERATION_TIMEDOUT) {
      return Fail("request timed out after " + std::to_string(timeout_.count()) + " ms");
    }
    // The final headers had arrived, so the failure is reported as a broken body with the number
    // of bytes received.
    if (status >= 200 && t.headers_done) {
      return Fail("response body broke off after " + std::to_string(t.body.size()) + " bytes: " + why);
    }
    return Fail(why);
  }
  hop.status = status;
  hop.headers = std::move(t.headers);
  hop.body = std::move(t.body);
  return hop;
}

Result<Answer> Client::Send(const Context& ctx, OutgoingRequest req) const {
  if (!IsToken(req.method)) return Fail("invalid method \"" + req.method + "\"");
  // One check is enough for all hops, because later hops only remove headers.
  for (const auto& [name, value] : req.headers) {
    if (!IsToken(name)) return Fail("invalid header field name \"" + name + "\"");
    if (!IsHeaderValue(value)) return Fail("invalid header field value for \"" + name + "\"");
  }
  EnsureCurl();
  // Fixed once, so redirects share the time allowed and do not each get a new allowance.
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  // Asks for gzip only when the caller has not chosen an encoding. With Range the answer may be a
  // slice of compressed data, which could not be unpacked alone.
  const bool ask_gzip = req.method != "HEAD" && !req.Find("Accept-Encoding") && !req.Find("Range");

  // Shared by all hops so that curl can reuse an open connection.
  std::unique_ptr<CURLM, CURLMcode (*)(CURLM*)> multi(curl_multi_init(), curl_multi_cleanup);
  if (!multi) return Fail("could not make an HTTP client");
  auto waker = std::make_shared<Waker>();
  waker->multi = multi.get();
  // The callback owns a share of the Waker, so it stays valid even if it fires while Send is
  // returning.
  Context::Registration wake = ctx.OnDone([waker] {
    std::lock_guard<std::mutex> lock(waker->mu);
    if (waker->multi != nullptr) curl_multi_wakeup(waker->multi);
  });
  // Declared last and therefore destroyed first: it clears the pointer under the lock before the
  // multi handle is freed, so a late wake-up finds null.
  struct Unhook {
    std::shared_ptr<Waker> w;
    ~Unhook() {
      std::lock_guard<std::mutex> lock(w->mu);
      w->multi = nullptr;
    }
  } unhook{waker};

  for (int64_t redirects = 0;; ++redirects) {
    ZEVU_ASSIGN_OR_RETURN(Hop hop, Exchange(ctx, multi.get(), req, ask_gzip, deadline));
    if (follow_redirects_ && IsRedirect(hop.status) && !hop.location.empty()) {
      // The counter starts at 0, so kMaxRedirects redirects are followed and the next one fails.
      if (redirects >= kMaxRedirects) {
        return Fail("stopped after " + std::to_string(kMaxRedirects) + " redirects: at most " +
                    std::to_string(kMaxRedirects) + " are followed, whatever maxNumbersOfRedirect says");
      }
      auto next = ParseUrl(hop.location);
      if (!next) return Fail(Wrap("redirect to an unusable location", next.error()));
      // 307 and 308 repeat the request with method and body intact. The others turn it into a GET
      // without a body, so the type that described the body goes too; HEAD stays HEAD.
      if (hop.status != 307 && hop.status != 308) {
        if (req.method != "GET" && req.method != "HEAD") req.method = "GET";
        req.body.reset();
        req.Erase("Content-Type");
      }
      // Compares against the hop just made, so this has to run before req.url is replaced. Headers
      // dropped here stay dropped, even if a later hop leads back to the first origin.
      if (!SameOrigin(req.url, *next)) {
        std::erase_if(req.headers, [](const auto& h) { return IsCredential(h.first); });
      }
      req.url = std::move(*next);
      continue;
    }
    Answer answer{.status = hop.status, .headers = std::move(hop.headers), .body = std::move(hop.body), .url = req.url};
    if (ask_gzip) {
      auto enc = std::find_if(answer.headers.begin(), answer.headers.end(),
                              [](const auto& h) { return h.first == "Content-Encoding"; });
      if (enc != answer.headers.end() && ToLower(TrimOws(enc->second)) == "gzip") {
        // An empty body may still be labelled gzip; unpacking it would fail for want of a gzip
        // header.
        if (!answer.body.empty()) {
          ZEVU_ASSIGN_OR_RETURN(answer.body, Gunzip(answer.body, options_.max_body_bytes));
        }
        // Both headers described the compressed form and would be wrong for the unpacked body.
        std::erase_if(answer.headers,
                      [](const auto& h) { return h.first == "Content-Encoding" || h.first == "Content-Length"; });
      }
    }
    return answer;
  }
}

}  // namespace zevu::http_run
