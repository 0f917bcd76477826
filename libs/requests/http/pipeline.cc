/*
 * Carries a request from its stored form to an answer. SendRequest works on a copy: it fills
 * defaults, replaces parameters, runs the pre-script, builds body, address, headers, query and
 * authorization in that order, sends, and lets the post-script change the answer. A failure before
 * or during the exchange ends it with an error, while an HTTP status of 400 or more is an ordinary
 * answer. SendRequestMultiple repeats this with a pause and limits on count and total size.
 */
#include "libs/requests/http/pipeline.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "libs/common/model/gen/RawHttpBody.h"
#include "libs/common/model/request_defaults.h"
#if ZEVU_HTTP_SCRIPTS
#include "libs/requests/script/service.h"
#endif

namespace zevu::http_run {
namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
  return out;
}

// The first `limit` bytes of `body`, then "…" when there is more.
std::string Snippet(std::string_view body, size_t limit = 512) {
  if (body.size() <= limit) return std::string(body);
  std::string out;
  // The ellipsis takes three bytes in UTF-8.
  out.reserve(limit + 3);
  out.append(body.data(), limit);
  out.append("\xe2\x80\xa6");  // "…"
  return out;
}

}  // namespace

// Null when the build has no scripts; SendRequest then leaves both script results as not enabled.
std::shared_ptr<const script::ScriptService> NewScriptService(
    std::shared_ptr<const core::params::UserParameterService> params) {
#if ZEVU_HTTP_SCRIPTS
  return std::make_shared<const script::ScriptService>(std::move(params));
#else
  (void)params;
  return nullptr;
#endif
}

// Reads an optional sign and then one or more numbers, each with its unit, and adds them up: 1h30m
// gives 5400 seconds, 1.5s gives 1500 ms. Anything else yields nullopt.
std::optional<std::chrono::nanoseconds> ParseDuration(std::string_view s) {
  using Rep = std::chrono::nanoseconds::rep;
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Zero is the one number allowed without a unit.
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return std::nullopt;
  // The two non-ASCII entries are the micro sign and the Greek mu, which look alike but have
  // different bytes.
  static constexpr std::pair<std::string_view, double> kUnits[] = {
      {"ns", 1.0},       {"us", 1e3},      {"\xc2\xb5s", 1e3}, {"\xce\xbcs", 1e3},
      {"ms", 1e6},       {"s", 1e9},       {"m", 60e9},        {"h", 3600e9}};
  long double total = 0;
  while (!s.empty()) {
    size_t i = 0;
    long double number = 0;
    bool digits = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
      number = number * 10 + (s[i] - '0');
      ++i;
      digits = true;
    }
    if (i < s.size() && s[i] == '.') {
      ++i;
      long double scale = 0.1L;
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        number += (s[i] - '0') * scale;
        scale /= 10;
        ++i;
        digits = true;
      }
    }
    // Rejects a unit or a dot with no number, as in .s or ms.
    if (!digits) return std::nullopt;
    s.remove_prefix(i);
    size_t unit_len = 0;
    while (unit_len < s.size() && s[unit_len] != '.' && !std::isdigit(static_cast<unsigned char>(s[unit_len]))) ++unit_len;
    // The unit is everything up to the next digit or dot and must match as a whole, so ms is never
    // read as m followed by s.
    std::string_view unit = s.substr(0, unit_len);
    auto it = std::find_if(std::begin(kUnits), std::end(kUnits), [&](const auto& u) { return u.first == unit; });
    if (it == std::end(kUnits)) return std::nullopt;
    total += number * static_cast<long double>(it->second);
    // Checked after each part, so that the cast below does not get a value beyond the 64-bit
    // range, about 292 years.
    if (total > static_cast<long double>(std::numeric_limits<Rep>::max())) return std::nullopt;
    s.remove_prefix(unit_len);
  }
  auto ns = static_cast<Rep>(total);
  return std::chrono::nanoseconds(negative ? -ns : ns);
}

RequestService::RequestService(std::shared_ptr<params::Service> params,
                               std::shared_ptr<const script::ScriptService> scripts,
                               std::shared_ptr<const StoredRequests> stored, log::Logger logger)
    : RequestService(std::move(params), std::move(scripts), std::move(stored), std::move(logger), Options()) {}

RequestService::RequestService(std::shared_ptr<params::Service> params,
                               std::shared_ptr<const script::ScriptService> scripts,
                               std::shared_ptr<const StoredRequests> stored, log::Logger logger, Options options)
    : params_(std::move(params)),
      scripts_(std::move(scripts)),
      stored_(std::move(stored)),
      logger_(std::move(logger)),
      options_(std::move(options)) {}

Result<api::HttpRequestDto> RequestService::GetRequestDTO(const Context& ctx, int64_t id) {
  if (!stored_) return Fail(kErrRequestNotFound);
  return stored_->GetRequestDTO(ctx, id);
}

// Resolves the request's own parameters once and puts the values into req in place. Placeholders
// are replaced in the address, in header and query values, in a raw body and in script texts;
// header and query names and the other body kinds stay as they are.
Status RequestService::ApplyParams(const Context& ctx, api::HttpRequestDto& req) const {
  if (!params_ || !req.params || req.params->empty()) return {};
  std::vector<params::UserParam> list = params::ToUserParams(req.params);
  if (list.empty()) return {};
  ZEVU_ASSIGN_OR_RETURN(params::Values values, params_->HandleParams(ctx, list));
  if (values.empty()) return {};
  auto replace = [&](std::string& text) { text = params::Service::ReplaceInContent(text, values); };
  if (req.url) replace(*req.url);
  if (req.headers) {
    for (auto& h : *req.headers) {
      if (h.value) replace(*h.value);
    }
  }
  if (req.httpParams) {
    for (auto& p : *req.httpParams) {
      if (p.value) replace(*p.value);
    }
  }
  if (req.body && req.body->type == api::HttpBodyType::kRaw) {
    // AsRawHttpBody gives a separate object, so the changed text has to be written back into the
    // body.
    if (auto raw = req.body->AsRawHttpBody(); raw && raw->content) {
      replace(*raw->content);
      (void)req.body->FromRawHttpBody(*raw);
    }
  }
  if (req.scripts) {
    for (auto* s : {&req.scripts->pre, &req.scripts->post}) {
      if (*s && !(*s)->scriptContent.empty()) replace((*s)->scriptContent);
    }
  }
  return {};
}

Result<api::HttpResponseDto> RequestService::SendRequest(const Context& ctx, const api::HttpRequestDto& request) {
  // The caller's request must keep its placeholders, so that a repeated send resolves them afresh.
  api::HttpRequestDto req = request;
  api::FillHttpRequestDefaults(req);
  if (auto st = ApplyParams(ctx, req); !st) return Fail(SendError(st.error()));

  std::string method = Upper(req.method ? req.method->str() : std::string("GET"));
  // Both entries start as not enabled, so the answer reports on both scripts even when none runs.
  api::ScriptsExecutionDto results{.post = api::ScriptExecutionDto{.enabled = false},
                                   .pre = api::ScriptExecutionDto{.enabled = false}};
#if ZEVU_HTTP_SCRIPTS
  if (scripts_) {
    // Runs after the parameters are replaced, so the script sees final values, and before anything
    // is built, so its changes reach the wire.
    script::PreScriptExecutionResultDto pre = scripts_->ExecutePreScript(ctx, req);
    if (pre.executionAttempted && pre.modifiedRequest) {
      method = Upper(pre.modifiedRequest->method);
      pre.modifiedRequest->UpdateHttpRequestDto(req);
    }
    results.pre = std::move(pre.executionResult);
  }
#endif
  // Tested only now because the pre-script may supply or clear the address.
  if (req.url.value_or("").empty()) return Fail(SendError("url is required"));

  auto body = BuildBody(req.body);
  if (!body) return Fail(SendError(body.error()));

  auto url = ParseUrl(*req.url);
  if (!url || !IsToken(method)) {
    // When address and method are both bad, the address's error is the one reported.
    Error err = url ? Error("invalid method \"" + method + "\"") : url.error();
    if (url) {
      logger_.Error("REST SendRequest: build request failed",
                    {log::F("method", method), log::F("host", url->host), log::Err(err)});
    } else {
      logger_.Error("REST SendRequest: build request failed", {log::F("method", method), log::Err(err)});
    }
    return Fail(SendError(err));
  }
  OutgoingRequest out{.method = method, .url = std::move(*url), .headers = {}, .body = std::move(body->bytes)};
  // Authorization comes last: it replaces an Authorization row, and an AWS signature must cover
  // the final headers and query.
  ApplyHeaders(out, req.headers, req.body, body->boundary);
  ApplyQuery(out, req.httpParams);
  ApplyAuthorization(out, req.authorization, options_.clock);
  // Copied because out is moved into the client before a failure may need the host.
  const std::string host = out.url.host;

  auto failed = [&](const Error& err) {
    logger_.Error("REST SendRequest: HTTP request failed", {log::F("method", method), log::F("host", host), log::Err(err)});
    return Fail(SendError(err));
  };
  auto client = Client::Make(req.settings.value_or(api::HttpRequestSettingsDto{}), options_.client);
  if (!client) return failed(client.error());
  const auto start = std::chrono::steady_clock::now();
  auto answer = client->Send(ctx, std::move(out));
  if (!answer) return failed(answer.error());
  // Measures the exchange alone, without the scripts.
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

  api::HttpResponseDto resp;
  resp.status = answer->status;
  resp.headers = JoinHeaders(answer->headers);
  // Taken before the post-script runs, so it stays the size of the body received.
  resp.size = static_cast<int64_t>(answer->body.size());
  resp.duration = took.count();
  if (answer->status >= 400) {
    // The warn line leaves out path and body; those appear only at debug level.
    logger_.Warn("REST SendRequest: non-success HTTP status",
                 {log::F("method", method), log::F("host", answer->url.host), log::F("status", answer->status),
                  log::F("bodyLen", static_cast<int64_t>(answer->body.size()))});
    if (logger_.Enabled(log::Level::kDebug)) {
      logger_.Debug("REST SendRequest: non-success HTTP status",
                    {log::F("path", answer->url.path.empty() ? std::string("/") : answer->url.path),
                     log::F("bodySnippet", Snippet(answer->body))});
    }
  }
  // The body is moved only here, since the size and the log lines above still read it.
  resp.body = json::Bytes(std::move(answer->body));
  // The address that gave the answer, which after a redirect is the last one.
  resp.network = api::NetworkMetadataDto{.remoteAddress = answer->url.host};

#if ZEVU_HTTP_SCRIPTS
  if (scripts_) {
    script::PostScriptExecutionResultDto post = scripts_->ExecutePostScript(ctx, req, resp);
    if (post.executionAttempted && post.modifiedResponse) {
      // Only body and headers are taken from the script; status, size and duration stay as
      // measured.
      resp.body = post.modifiedResponse->body;
      resp.headers = post.modifiedResponse->headers;
    }
    results.post = std::move(post.executionResult);
  }
#endif
  resp.scripts = std::move(results);
  return resp;
}

// Sends one after another and returns all answers or none: the first error ends the call and drops
// the answers gathered so far.
Result<std::vector<api::HttpResponseDto>> RequestService::SendRequestMultiple(const Context& ctx, int64_t count,
                                                                              std::string_view delay_text,
                                                                              const api::HttpRequestDto& request) {
  if (count <= 0) count = 1;
  if (count > options_.max_iterations) {
    return Fail(Error(std::string(kErrTooManyIterations.text) + ": at most " +
                          std::to_string(options_.max_iterations) + " sends at a time",
                      Error(kErrTooManyIterations)));
  }
  std::chrono::nanoseconds delay{0};
  // An unreadable delay becomes 0, and a delay of 0 or less means no wait.
  if (!delay_text.empty()) delay = ParseDuration(delay_text).value_or(std::chrono::nanoseconds(0));
  std::vector<api::HttpResponseDto> out;
  size_t bytes = 0;
  for (int64_t i = 0; i < count; ++i) {
    // A false result means the context ended during the wait, and its reason becomes the error.
    if (i > 0 && delay.count() > 0 && !ctx.SleepFor(delay)) {
      return Fail(SendError(ctx.Err().value_or(Error(kErrCanceled))));
    }
    ZEVU_ASSIGN_OR_RETURN(api::HttpResponseDto resp, SendRequest(ctx, request));
    bytes += resp.body ? resp.body->data.size() : 0;
    // Adds up the bodies after each send, so the answer that passes the limit has already been
    // received.
    if (bytes > options_.max_answer_bytes) {
      // Shifting right by 20 bits turns bytes into MiB.
      return Fail(SendError("the answers exceed " + std::to_string(options_.max_answer_bytes >> 20) + " MiB in all"));
    }
    out.push_back(std::move(resp));
  }
  return out;
}

}  // namespace zevu::http_run
