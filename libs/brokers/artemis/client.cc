/*
 * Talks to an Artemis broker's Jolokia endpoint over HTTP with libcurl and turns the JSON answers
 * into values and typed records. A call on ApiClient builds JolokiaRequest objects, EncodeRequest
 * writes them as JSON, Exchange adds credentials and headers, and HttpClient::Post sends the body
 * on a pooled curl handle. Answers come back through DecodeResponseValue, singly in DoRequest or
 * as a list in DecodeBatch. Success is checked at two levels: Exchange wants HTTP status 200, then
 * the status inside a Jolokia answer must be 200 too. Requests share the pool idle_, guarded by
 * mu_. The list decoders at the end work on values already fetched and do no I/O.
 */
#include "libs/brokers/artemis/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

#include "libs/common/base/curl_cancel.h"
#include "libs/common/base/text.h"
#include "libs/common/json/types.h"
#include "libs/common/tls/openssl_context.h"

namespace zevu::artemis {

using namespace std::chrono_literals;

namespace {

// Kept idle handles (each with its own connections) per client.
constexpr size_t kMaxIdleHandles = 64;
// Passed to CURLOPT_MAXAGE_CONN: a kept connection idle for longer than this is not reused, and
// curl opens a new one.
constexpr long kIdleConnectionSeconds = 90;
// Bytes of a failed answer's body that may go into an error message. The cut comes before
// trimming, so the quoted text can be shorter.
constexpr size_t kErrorBodyLimit = 1024;
constexpr std::string_view kRequestedBy = "zevu";

// curl_global_init has to run before other curl use. call_once makes concurrent first callers wait
// until it has finished, and later calls do nothing.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Write callback: curl may call it many times for one body, and p is valid only during the call,
// so the bytes are appended to the string behind out. Returning anything other than size * n would
// make curl abort the transfer with a write error.
size_t Collect(char* p, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, size * n);
  return size * n;
}


// What ConfigureContext needs for one request. It lives on Post's stack and borrows config from
// options_, so it must not be used after that Post returns.
struct TlsData {
  // Null when the client has no TLS options. Post then leaves ConfigureContext uninstalled, so the
  // callback does not dereference the null.
  const tls::ClientTLSConfig* config;
  std::string host;
};

// Called by curl while it sets up a TLS connection, before the handshake. Any code but CURLE_OK
// stops the connection, so a configuration that cannot be applied fails the request instead of
// going on with curl's defaults.
CURLcode ConfigureContext(CURL*, void* ssl_ctx, void* user) {
  auto* data = static_cast<TlsData*>(user);
  Status st = tls::ConfigureOpenSslContext(static_cast<ssl_ctx_st*>(ssl_ctx), *data->config, data->host);
  return st ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}

// The host of a URL (without brackets), or "".
std::string UrlHost(const std::string& url) {
  CURLU* u = curl_url();
  std::string host;
  // A URL that does not parse leaves host empty; no error is reported here, and curl gets to judge
  // the same URL in Post.
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* h = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h != nullptr) {
      host = h;
      curl_free(h);
    }
  }
  curl_url_cleanup(u);
  // curl returns an IPv6 host with its brackets, so "[::1]" becomes "::1" here, while "broker"
  // stays as it is.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host;
}

// Lets unique_ptr free a whole curl header list, including on the early returns in Post.
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

// One curl easy handle with the runner that drives it. Exactly one owner holds it at a time: a
// unique_ptr in Post while a request runs, or a raw pointer in idle_ between requests, which Close
// deletes.
struct HttpClient::Handle {
  CURL* easy = nullptr;
  // Runs the handle's transfers (and keeps its connections between them).
  CurlRunner runner;
  ~Handle() {
    // easy is still null when curl_easy_init failed in Post and the new Handle is dropped at once.
    if (easy != nullptr) curl_easy_cleanup(easy);
  }
};

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)) {}

HttpClient::~HttpClient() { Close(); }

Result<std::shared_ptr<HttpClient>> HttpClient::Make(HttpClientOptions options) {
  GlobalInit();
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(options)));
}

// Empties the pool under the lock but deletes the handles after releasing it, so closing
// connections does not hold up other threads. A handle in use is not in idle_ and is untouched;
// Post puts it back later, and the destructor's call frees it. Calling this again on an empty pool
// does nothing.
void HttpClient::Close() {
  std::vector<Handle*> idle;
  {
    std::lock_guard lock(mu_);
    idle.swap(idle_);
  }
  for (Handle* h : idle) delete h;
}

// Sends one POST and returns the status and body whatever the HTTP status is; only a transfer that
// fails is an error. Concurrent calls each work on their own handle and meet only at mu_.
Result<HttpAnswer> HttpClient::Post(const Context& ctx, const std::string& url, const std::vector<std::string>& headers,
                                    const std::string& body) {
  auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kHttpTimeout);
  // The shorter of kHttpTimeout and the context's remaining time wins. The cast drops fractions,
  // so 0.4 ms left becomes 0 ms.
  if (auto rem = ctx.Remaining()) limit = std::min(limit, std::chrono::duration_cast<std::chrono::milliseconds>(*rem));
  // A limit of 0 must not reach curl, where CURLOPT_TIMEOUT_MS 0 means no timeout at all. When the
  // limit has run out but the context has no error yet, the deadline error stands in.
  if (ctx.Done() || limit <= 0ms) {
    return Fail(Wrap("request failed", ctx.Err().value_or(Error(kErrDeadlineExceeded))));
  }
  std::unique_ptr<Handle> h;
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      // Takes the handle returned last, whose connections have been idle the shortest and are the
      // likeliest to be reusable. From here h owns it, so an early return deletes it rather than
      // pooling it.
      h.reset(idle_.back());
      idle_.pop_back();
    }
  }
  if (!h) {
    h = std::make_unique<Handle>();
    h->easy = curl_easy_init();
    if (h->easy == nullptr) return Fail("request failed: cannot make an HTTP handle");
  }
  CURL* e = h->easy;
  // Clears the options of the previous request but keeps the handle's live connections, which is
  // the point of pooling. Every option must therefore be set again below.
  curl_easy_reset(e);
  std::unique_ptr<curl_slist, SlistFree> list;
  for (const auto& line : headers) {
    // curl_slist_append copies the line and returns the list's head. On failure it returns null
    // and leaves the old list alone, which the unique_ptr still frees.
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next == nullptr) return Fail("request failed: out of memory");
    (void)list.release();
    // The old pointer was released first because next is normally the same head; resetting without
    // that would free the list just extended.
    list.reset(next);
  }
  const char* protocols = options_.https_only ? "https" : "http,https";
  std::string answer;
  char errbuf[CURL_ERROR_SIZE] = {0};
  // Must outlive the transfer, since curl gets only its address through CURLOPT_SSL_CTX_DATA.
  TlsData tls_data{options_.tls ? &*options_.tls : nullptr, UrlHost(url)};
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols);
  // Redirects obey the same limit, so an https_only client cannot be sent on to a plain http URL.
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
  // Keeps curl from using signals for timeouts, which would not work well with several threads
  // making requests.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  // Connecting gets at most 20 seconds of the total: a limit of 60000 ms gives 20000, a limit of
  // 5000 ms gives 5000.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min<int64_t>(limit.count(), 20000)));
  curl_easy_setopt(e, CURLOPT_POST, 1L);
  // curl keeps this pointer and does not copy the data, so body has to stay unchanged until the
  // transfer ends. The explicit size below stops curl from measuring it with strlen.
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &answer);
  // curl calls the progress callback only when NOPROGRESS is 0. CancelWhenDone needs those calls
  // to stop a transfer once ctx is done.
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, CancelWhenDone);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &ctx);
  // Sets the lowest version accepted, TLS 1.2; newer ones can still be negotiated.
  curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (options_.tls) {
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, ConfigureContext);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &tls_data);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, tls::CurlVerifyPeer(*options_.tls));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, tls::CurlVerifyHost(*options_.tls));
  } else {
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 makes curl demand that the certificate names the host in the URL, on top of the chain
    // check above.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  }
  CURLcode rc = h->runner.Perform(ctx, e);
  long status = 0;
  // Read while the handle is still ours; status stays 0 if no response arrived.
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  // The header list and the TLS data live on this stack frame: the handle
  // must not point at them once it is idle.
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, nullptr);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, nullptr);
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, nullptr);
  {
    std::lock_guard lock(mu_);
    // After the push another thread may take the handle at once, so e must not be touched below;
    // the code that follows uses only locals. With 64 handles already idle nothing is released,
    // and h deletes this one on return.
    if (idle_.size() < kMaxIdleHandles) idle_.push_back(h.release());
  }
  if (rc != CURLE_OK) {
    // The callback's abort is reported as the context's own error, so a caller sees a cancellation
    // or deadline instead of curl's generic text.
    if (rc == CURLE_ABORTED_BY_CALLBACK && ctx.Done()) {
      return Fail(Wrap("request failed", ctx.Err().value_or(Error(kErrCanceled))));
    }
    // errbuf usually says more than the fixed text for rc, but curl does not fill it for every
    // failure.
    std::string text = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
    // Carries the deadline error along with curl's text, so a timeout in curl can be told from
    // other failures, as with the check at the top.
    if (rc == CURLE_OPERATION_TIMEDOUT) return Fail(Wrap("request failed", Error(text, Error(kErrDeadlineExceeded))));
    return Fail("request failed: " + text);
  }
  return HttpAnswer{.status = status, .body = std::move(answer)};
}

// ---- requests ----

std::string EncodeRequest(const JolokiaRequest& r) {
  std::string out = "{\"type\":" + QuoteJson(r.Type) + ",\"mbean\":" + QuoteJson(r.MBean);
  if (!r.Attribute.empty()) out += ",\"attribute\":" + QuoteJson(r.Attribute);
  if (!r.Operation.empty()) out += ",\"operation\":" + QuoteJson(r.Operation);
  if (!r.Signature.empty()) {
    Value::Array sig;
    for (const auto& s : r.Signature) sig.emplace_back(s);
    out += ",\"signature\":" + Encode(Value(std::move(sig)));
  }
  if (!r.Path.empty()) out += ",\"path\":" + QuoteJson(r.Path);
  if (!r.Arguments.empty()) out += ",\"arguments\":" + Encode(Value(r.Arguments));
  return out + "}";
}

std::string RequestOrigin(const std::string& url) {
  CURLU* u = curl_url();
  std::string out;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && scheme != nullptr && host != nullptr &&
        *host != '\0') {
      out = std::string(scheme) + "://" + host;
      if (curl_url_get(u, CURLUPART_PORT, &port, 0) == CURLUE_OK && port != nullptr) out += ":" + std::string(port);
    }
    // These three start as null and curl_free accepts null, so the parts that were not fetched
    // need no checks.
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return out;
}

// Describes an answer whose HTTP status is not 200, quoting at most the first 1024 bytes of its
// body. For 401 and 403 it adds a hint about the credentials.
Error JolokiaHttpError(long status, std::string_view body) {
  std::string text(TrimSpace(body.substr(0, std::min(body.size(), kErrorBodyLimit))));
  std::string msg = "unexpected status: " + std::to_string(status);
  if (!text.empty()) msg += ", response: " + text;
  if (status == 401 || status == 403) {
    return Error(msg + ". Verify Username/Password for the Artemis web console/Jolokia endpoint");
  }
  return Error(msg);
}

std::string JolokiaErrorText(const std::string& error) {
  // Jolokia's access rules refuse the origin zevu sends (the endpoint's own
  // scheme, host and port): say what to change, within the 256 bytes a
  // broker's stored error keeps.
  static constexpr std::string_view kRefused = " is not allowed to call this agent";
  const size_t end = error.find(kRefused);
  const size_t start = end == std::string::npos ? end : error.rfind("Origin ", end);
  if (start == std::string::npos) return error;
  return error.substr(start, end + kRefused.size() - start) +
         ": admit it with an <allow-origin> in the broker's etc/jolokia-access.xml, then restart the broker";
}

// One decoded Jolokia answer. The first three strings come from the request that the broker echoes
// back, not from what was sent. A missing status stays 0, which callers treat as failure because
// it is not 200.
struct ApiClient::Response {
  std::string attribute, mbean, type;
  int64_t status = 0;
  Value value;
  std::string error;
};

namespace {

// Reads an optional member: absent and null both give "", but any other type is an error naming
// the field. IntMember and BoolMember follow the same rule with 0 and false.
Result<std::string> TextMember(const Value& o, std::string_view key) {
  const Value* v = o.Find(key);
  if (v == nullptr || v->is_null()) return std::string();
  if (const std::string* s = v->AsString()) return *s;
  return Fail("json: cannot unmarshal " + std::string(TypeName(*v)) + " into field " + std::string(key) +
              " of type string");
}

Result<int64_t> IntMember(const Value& o, std::string_view key) {
  const Value* v = o.Find(key);
  if (v == nullptr || v->is_null()) return int64_t{0};
  if (const int64_t* i = v->AsInt()) return *i;
  return Fail("json: cannot unmarshal " + std::string(TypeName(*v)) + " into field " + std::string(key) +
              " of type int64");
}

Result<bool> BoolMember(const Value& o, std::string_view key) {
  const Value* v = o.Find(key);
  if (v == nullptr || v->is_null()) return false;
  if (const bool* b = v->AsBool()) return *b;
  return Fail("json: cannot unmarshal " + std::string(TypeName(*v)) + " into field " + std::string(key) +
              " of type bool");
}

}  // namespace

// Posts a body and returns the raw answer text for HTTP 200 only. Jolokia reports its own failures
// inside such a body, so callers still have to check the status in the JSON.
Result<std::string> ApiClient::Exchange(const Context& ctx, const std::string& url, const std::string& user,
                                        const std::string& password, const std::string& body) const {
  std::vector<std::string> headers = {
      "Authorization: Basic " + json::Base64Encode(user + ":" + password),
      "Accept: application/json",
      "Content-Type: application/json",
      "X-Requested-By: " + std::string(kRequestedBy),
  };
  // An endpoint whose origin cannot be derived gets no Origin header rather than an empty one.
  if (std::string origin = RequestOrigin(url); !origin.empty()) headers.push_back("Origin: " + origin);
  auto answer = http_->Post(ctx, url, headers, body);
  // The credentials are not kept in memory longer than the call.
  std::fill(headers[0].begin(), headers[0].end(), '\0');
  if (!answer) return Fail(answer.error());
  if (answer->status != 200) return Fail(JolokiaHttpError(answer->status, answer->body));
  return std::move(answer->body);
}

// Sends a single request and returns its answer only if the Jolokia status is 200, so callers can
// use value without checking status again.
Result<ApiClient::Response> ApiClient::DoRequest(const Context& ctx, const std::string& url, const std::string& user,
                                                 const std::string& password, const JolokiaRequest& request) const {
  ZEVU_ASSIGN_OR_RETURN(std::string body, Exchange(ctx, url, user, password, EncodeRequest(request)));
  auto v = ParseFirstValue(body);
  if (!v) return Fail(Wrap("decode jolokia response", v.error()));
  if (v->AsObject() == nullptr && !v->is_null()) {
    return Fail("decode jolokia response: json: cannot unmarshal " + std::string(TypeName(*v)) +
                " into a jolokia response");
  }
  auto resp = DecodeResponseValue(*v);
  if (!resp) return Fail(Wrap("decode jolokia response", resp.error()));
  Response r = std::move(*resp);
  if (r.status == 200) return r;
  if (!r.error.empty()) return Fail("jolokia request failed: " + JolokiaErrorText(r.error));
  return Fail("jolokia request failed with status " + std::to_string(r.status));
}

// Shared by single and batch answers. It does not judge the status; that is left to the caller,
// because Batch must keep failed items.
Result<ApiClient::Response> ApiClient::DecodeResponseValue(const Value& v) {
  Response r;
  // An answer without an echoed request leaves attribute, mbean and type empty, which is not an
  // error.
  if (const Value* req = v.Find("request"); req != nullptr && req->AsObject() != nullptr) {
    ZEVU_ASSIGN_OR_RETURN(r.attribute, TextMember(*req, "attribute"));
    ZEVU_ASSIGN_OR_RETURN(r.mbean, TextMember(*req, "mbean"));
    ZEVU_ASSIGN_OR_RETURN(r.type, TextMember(*req, "type"));
  }
  ZEVU_ASSIGN_OR_RETURN(r.status, IntMember(v, "status"));
  ZEVU_ASSIGN_OR_RETURN(r.error, TextMember(v, "error"));
  if (const Value* val = v.Find("value")) r.value = *val;
  return r;
}

// Sends the requests as one JSON array in one POST and decodes the answers in the order received.
// Items with a failing status are returned as they are, but one malformed item fails the whole
// batch. The number of answers is not compared with the number of requests.
Result<std::vector<ApiClient::Response>> ApiClient::DecodeBatch(const Context& ctx, const std::string& url,
                                                                const std::string& user, const std::string& password,
                                                                const std::vector<JolokiaRequest>& requests) const {
  std::string body = "[";
  for (size_t k = 0; k < requests.size(); ++k) {
    if (k > 0) body += ',';
    body += EncodeRequest(requests[k]);
  }
  body += ']';
  ZEVU_ASSIGN_OR_RETURN(std::string answer, Exchange(ctx, url, user, password, body));
  auto v = ParseFirstValue(answer);
  if (!v) return Fail(Wrap("decode jolokia batch response", v.error()));
  const Value::Array* items = v->AsArray();
  if (items == nullptr && v->AsObject() != nullptr) {
    // The whole batch refused at once (an origin the access rules do not
    // admit): one answer, not a list.
    auto r = DecodeResponseValue(*v);
    // Only a clear refusal is reported here. Any other single object falls through to the type
    // error below.
    if (r && r->status != 200 && !r->error.empty()) {
      return Fail("jolokia request failed: " + JolokiaErrorText(r->error));
    }
  }
  if (items == nullptr) {
    return Fail("decode jolokia batch response: json: cannot unmarshal " + std::string(TypeName(*v)) +
                " into a list of jolokia responses");
  }
  std::vector<Response> out;
  out.reserve(items->size());
  for (size_t k = 0; k < items->size(); ++k) {
    const Value& item = (*items)[k];
    if (item.AsObject() == nullptr && !item.is_null()) {
      return Fail("decode jolokia batch response: json: cannot unmarshal " + std::string(TypeName(item)) +
                  " into a jolokia response");
    }
    auto r = DecodeResponseValue(item);
    if (!r) return Fail(Wrap("decode jolokia batch response", r.error()));
    out.push_back(std::move(*r));
  }
  return out;
}

// All-or-nothing form of DecodeBatch: the first item whose status is not 200 fails the call and
// the other answers are dropped. exec only selects how that item is named in the error.
Result<std::vector<ApiClient::Response>> ApiClient::DoBatch(const Context& ctx, const std::string& url,
                                                            const std::string& user, const std::string& password,
                                                            const std::vector<JolokiaRequest>& requests,
                                                            bool exec) const {
  ZEVU_ASSIGN_OR_RETURN(std::vector<Response> out, DecodeBatch(ctx, url, user, password, requests));
  for (size_t k = 0; k < out.size(); ++k) {
    const Response& r = out[k];
    if (r.status == 200) continue;
    if (exec) {
      // The exec requests carry no attribute: name the failed item by its
      // operation (as sent at the same position) when there is one.
      std::string name = k < requests.size() ? requests[k].Operation : r.mbean;
      if (!r.error.empty()) return Fail("jolokia exec " + name + " failed: " + JolokiaErrorText(r.error));
      return Fail("jolokia exec failed with status " + std::to_string(r.status));
    }
    if (!r.error.empty()) return Fail("jolokia read " + r.attribute + " failed: " + JolokiaErrorText(r.error));
    return Fail("jolokia read " + r.attribute + " failed with status " + std::to_string(r.status));
  }
  return out;
}

Result<std::vector<std::string>> ApiClient::SearchMBeans(const Context& ctx, const std::string& url,
                                                         const std::string& user, const std::string& password,
                                                         const std::string& pattern) const {
  ZEVU_ASSIGN_OR_RETURN(Response r, DoRequest(ctx, url, user, password, {.Type = "search", .MBean = pattern}));
  const Value::Array* list = r.value.AsArray();
  if (list == nullptr) return Fail("unexpected jolokia search response type: " + std::string(TypeName(r.value)));
  std::vector<std::string> out;
  for (const auto& item : *list) {
    // Items that are not strings are skipped, so the result can be shorter than the broker's list.
    if (const std::string* s = item.AsString()) out.push_back(*s);
  }
  return out;
}

Result<AttributeMap> ApiClient::ReadAttributes(const Context& ctx, const std::string& url, const std::string& user,
                                               const std::string& password, const std::string& mbean,
                                               const std::vector<std::string>& attributes) const {
  // Nothing to read means no network call, so an empty list succeeds even when the broker is down.
  if (attributes.empty()) return AttributeMap{};
  std::vector<JolokiaRequest> reqs;
  reqs.reserve(attributes.size());
  for (const auto& a : attributes) reqs.push_back({.Type = "read", .MBean = mbean, .Attribute = a});
  ZEVU_ASSIGN_OR_RETURN(auto items, DoBatch(ctx, url, user, password, reqs, false));
  AttributeMap out;
  // Keyed by the attribute name the broker echoes back. An attribute asked for twice ends up as
  // one entry holding the later value.
  for (auto& r : items) out[r.attribute] = std::move(r.value);
  return out;
}

Result<AttributeMap> ApiClient::ReadAllAttributes(const Context& ctx, const std::string& url, const std::string& user,
                                                  const std::string& password, const std::string& mbean) const {
  // With no attribute in the request, the value is expected to be an object of attribute names and
  // values, and anything else fails below.
  ZEVU_ASSIGN_OR_RETURN(Response r, DoRequest(ctx, url, user, password, {.Type = "read", .MBean = mbean}));
  const Value::Object* o = r.value.AsObject();
  if (o == nullptr) return Fail("unexpected jolokia read response type: " + std::string(TypeName(r.value)));
  AttributeMap out;
  for (const auto& [k, v] : *o) out[k] = v;
  return out;
}

Result<std::map<std::string, AttributeMap>> ApiClient::ReadAttributesBatch(
    const Context& ctx, const std::string& url, const std::string& user, const std::string& password,
    const std::vector<std::string>& mbeans, const std::vector<std::string>& attributes) const {
  if (mbeans.empty() || attributes.empty()) return std::map<std::string, AttributeMap>{};
  std::vector<JolokiaRequest> reqs;
  // One request per pair: 3 mbeans and 4 attributes make 12 requests in a single POST. One failed
  // read fails them all, through DoBatch.
  reqs.reserve(mbeans.size() * attributes.size());
  for (const auto& m : mbeans) {
    for (const auto& a : attributes) reqs.push_back({.Type = "read", .MBean = m, .Attribute = a});
  }
  ZEVU_ASSIGN_OR_RETURN(auto items, DoBatch(ctx, url, user, password, reqs, false));
  std::map<std::string, AttributeMap> out;
  // The outer key is the mbean name as echoed in the answer, so a lookup relies on the broker
  // returning it in the spelling the caller used.
  for (auto& r : items) out[r.mbean][r.attribute] = std::move(r.value);
  return out;
}

Result<Value> ApiClient::Exec(const Context& ctx, const std::string& url, const std::string& user,
                              const std::string& password, const std::string& mbean, const std::string& operation,
                              std::vector<Value> arguments) const {
  ZEVU_ASSIGN_OR_RETURN(
      Response r,
      DoRequest(ctx, url, user, password,
                {.Type = "exec", .MBean = mbean, .Operation = operation, .Arguments = std::move(arguments)}));
  return std::move(r.value);
}

// Returns the values in answer order. An error does not mean that nothing ran: the whole batch was
// sent at once, so operations before the failed one have already succeeded on the broker.
Result<std::vector<Value>> ApiClient::ExecBatch(const Context& ctx, const std::string& url, const std::string& user,
                                                const std::string& password,
                                                const std::vector<JolokiaRequest>& requests) const {
  if (requests.empty()) return std::vector<Value>{};
  ZEVU_ASSIGN_OR_RETURN(auto items, DoBatch(ctx, url, user, password, requests, true));
  std::vector<Value> out;
  out.reserve(items.size());
  for (auto& r : items) out.push_back(std::move(r.value));
  return out;
}

// Unlike ExecBatch, keeps going past failed items and gives each request its own Result at the
// same position. The outer Result fails only when the exchange or the decoding of the batch does.
Result<std::vector<Result<Value>>> ApiClient::Batch(const Context& ctx, const std::string& url,
                                                    const std::string& user, const std::string& password,
                                                    const std::vector<JolokiaRequest>& requests) const {
  if (requests.empty()) return std::vector<Result<Value>>{};
  ZEVU_ASSIGN_OR_RETURN(auto items, DecodeBatch(ctx, url, user, password, requests));
  std::vector<Result<Value>> out;
  out.reserve(requests.size());
  for (size_t k = 0; k < requests.size(); ++k) {
    const std::string& type = requests[k].Type;
    // Pads a short answer list so that positions still match: 3 requests with 2 answers give a
    // failure at index 2. Answers beyond the last request are ignored.
    if (k >= items.size()) {
      out.push_back(Fail("jolokia " + type + " failed: no answer in the batch"));
    } else if (items[k].status != 200) {
      out.push_back(Fail(items[k].error.empty()
                             ? "jolokia " + type + " failed with status " + std::to_string(items[k].status)
                             : "jolokia " + type + " failed: " + JolokiaErrorText(items[k].error)));
    } else {
      out.push_back(std::move(items[k].value));
    }
  }
  return out;
}

// ---- listings ----

Result<std::string> UnmarshalStringLike(std::string_view raw) {
  std::string t = TrimSpace(raw);
  if (t.empty() || t == "null") return std::string();
  // Anything unquoted is kept as its JSON text, so a number is not passed through a numeric type.
  if (t.front() != '"') return t;
  auto v = ParseValue(t);
  if (!v) return Fail(v.error());
  if (const std::string* s = v->AsString()) return *s;
  return Fail("json: cannot unmarshal into string");
}

namespace {

// Common walk for the record lists below: one fills a default-constructed record from an object. A
// null list is an empty result, and the first bad item fails the whole list.
template <class T, class Fn>
Result<std::vector<T>> DecodeList(const Value& list, Fn one) {
  std::vector<T> out;
  if (list.is_null()) return out;
  const Value::Array* items = list.AsArray();
  if (items == nullptr) return Fail("json: cannot unmarshal " + std::string(TypeName(list)) + " into a list");
  for (const auto& item : *items) {
    if (item.is_null()) {
      // A null item becomes a default record instead of being dropped, which keeps the positions
      // and the count.
      out.emplace_back();
      continue;
    }
    if (item.AsObject() == nullptr)
      return Fail("json: cannot unmarshal " + std::string(TypeName(item)) + " into a record");
    T rec;
    ZEVU_RETURN_IF_ERROR(one(item, rec));
    out.push_back(std::move(rec));
  }
  return out;
}

}  // namespace

Result<std::vector<Connection>> DecodeConnections(const Value& list) {
  return DecodeList<Connection>(list, [](const Value& o, Connection& c) -> Status {
    ZEVU_ASSIGN_OR_RETURN(c.ID, TextMember(o, "connectionID"));
    ZEVU_ASSIGN_OR_RETURN(c.Address, TextMember(o, "clientAddress"));
    ZEVU_ASSIGN_OR_RETURN(c.Timestamp, IntMember(o, "creationTime"));
    ZEVU_ASSIGN_OR_RETURN(c.Implementation, TextMember(o, "implementation"));
    ZEVU_ASSIGN_OR_RETURN(c.SessionCount, IntMember(o, "sessionCount"));
    return {};
  });
}

Result<std::vector<Session>> DecodeSessions(const Value& list) {
  return DecodeList<Session>(list, [](const Value& o, Session& s) -> Status {
    ZEVU_ASSIGN_OR_RETURN(s.ID, TextMember(o, "sessionID"));
    ZEVU_ASSIGN_OR_RETURN(s.Timestamp, IntMember(o, "creationTime"));
    ZEVU_ASSIGN_OR_RETURN(s.ConsumerCount, IntMember(o, "consumerCount"));
    ZEVU_ASSIGN_OR_RETURN(s.Principal, TextMember(o, "principal"));
    if (const Value* m = o.Find("metadata"); m != nullptr && !m->is_null()) {
      const Value::Object* members = m->AsObject();
      if (members == nullptr) return Fail("json: cannot unmarshal " + std::string(TypeName(*m)) + " into metadata");
      for (const auto& [k, v] : *members) {
        if (v.is_null()) {
          // A null metadata value keeps its key with an empty text; numbers, lists and other types
          // fail the decoding.
          s.Metadata[k] = "";
        } else if (const std::string* t = v.AsString()) {
          s.Metadata[k] = *t;
        } else {
          return Fail("json: cannot unmarshal " + std::string(TypeName(v)) + " into a metadata value");
        }
      }
    }
    return {};
  });
}

Result<std::vector<Producer>> DecodeProducers(const Value& list) {
  return DecodeList<Producer>(list, [](const Value& o, Producer& p) -> Status {
    ZEVU_ASSIGN_OR_RETURN(p.ConnectionID, TextMember(o, "connectionID"));
    ZEVU_ASSIGN_OR_RETURN(p.SessionID, TextMember(o, "sessionID"));
    ZEVU_ASSIGN_OR_RETURN(p.Destination, TextMember(o, "destination"));
    ZEVU_ASSIGN_OR_RETURN(p.LastUUIDSent, TextMember(o, "lastUUIDSent"));
    ZEVU_ASSIGN_OR_RETURN(p.MsgSent, IntMember(o, "msgSent"));
    return {};
  });
}

Result<std::vector<Consumer>> DecodeConsumers(const Value& list) {
  return DecodeList<Consumer>(list, [](const Value& o, Consumer& c) -> Status {
    if (const Value* id = o.Find("consumerID")) {
      // Turns the value back into JSON text, as UnmarshalStringLike expects. The quotes matter: an
      // id that is the string "null" stays "null", while a real null becomes "".
      ZEVU_ASSIGN_OR_RETURN(c.ID, UnmarshalStringLike(id->AsString() ? QuoteJson(*id->AsString()) : Encode(*id)));
    }
    if (const Value* id = o.Find("sequentialId")) {
      ZEVU_ASSIGN_OR_RETURN(c.SequentialID,
                            UnmarshalStringLike(id->AsString() ? QuoteJson(*id->AsString()) : Encode(*id)));
    }
    ZEVU_ASSIGN_OR_RETURN(c.ConnectionID, TextMember(o, "connectionID"));
    ZEVU_ASSIGN_OR_RETURN(c.SessionID, TextMember(o, "sessionID"));
    ZEVU_ASSIGN_OR_RETURN(c.QueueName, TextMember(o, "queueName"));
    ZEVU_ASSIGN_OR_RETURN(c.BrowseOnly, BoolMember(o, "browseOnly"));
    ZEVU_ASSIGN_OR_RETURN(c.CreationTime, IntMember(o, "creationTime"));
    ZEVU_ASSIGN_OR_RETURN(c.DeliveringCount, IntMember(o, "deliveringCount"));
    return {};
  });
}

}  // namespace zevu::artemis
