// What a route handler and a middleware see of one HTTP request: the
// `Request` view (read only), the `Response` writer, the call's
// zevu::Context and a small per-request value store. No Beast or Asio here:
// this header is included by every generated handler.
//
//   zevu::Status GetThing(http::Exchange& x) {
//     std::string_view id = x.request().Param("id");
//     x.response().SendJSON(200, R"({"id":1})" "\n");
//     return {};
//   }
//
// The server side (filling in the request, the connection's sink, the
// route, the error handler) is ExchangeBuilder in dispatch.h; handlers have
// no use for it.
//
// An Exchange belongs to one request and is used by one thread at a time
// (the handler thread that runs the request's chain).
//
// Stable interface (generated code depends on it).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"

namespace zevu::http {

// Header fields in arrival order; names compare without regard to case.
class Headers {
 public:
  // The first value of `name`, or null.
  const std::string* Find(std::string_view name) const;
  // The first value of `name`, or "".
  std::string_view Get(std::string_view name) const;
  bool Has(std::string_view name) const { return Find(name) != nullptr; }
  // Every value of `name`, in order.
  std::vector<std::string_view> Values(std::string_view name) const;
  // Replaces every field `name` by one.
  void Set(std::string_view name, std::string value);
  void Add(std::string_view name, std::string value);
  void Erase(std::string_view name);
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }

 private:
  friend class ExchangeBuilder;

  std::vector<std::pair<std::string, std::string>> fields_;
};

// The query of a request URL, parsed once: split at "&", empty pieces
// skipped, a piece holding ";" dropped, key and value split at the first "="
// and percent-decoded with "+" read as a blank, a piece with a bad escape
// dropped; each key keeps its values in request order. A query of more than
// 10000 pieces is ignored whole.
class Query {
 public:
  Query() = default;
  static Query Parse(std::string_view raw);
  // The values given for `key` (exact match), or null when it does not occur.
  const std::vector<std::string>* Find(std::string_view key) const;
  // The first value of `key`, or "".
  std::string_view Get(std::string_view key) const;
  bool Has(std::string_view key) const { return Find(key) != nullptr; }
  const std::map<std::string, std::vector<std::string>, std::less<>>& values() const { return values_; }

 private:
  std::map<std::string, std::vector<std::string>, std::less<>> values_;
};

// Percent-decoding of a URL path (no "+" rule); nullopt on a bad escape.
std::optional<std::string> PathUnescape(std::string_view s);
// Query-component decoding ("+" is a blank); nullopt on a bad escape.
std::optional<std::string> QueryUnescape(std::string_view s);

class Request {
 public:
  // "GET", "POST" … as sent (upper case).
  const std::string& method() const { return method_; }
  // The request target as sent: raw path, then "?" and the query if any.
  const std::string& target() const { return target_; }
  // The percent-decoded path, without query.
  const std::string& path() const { return path_; }
  // The path as sent (still percent-encoded), without query.
  const std::string& raw_path() const { return raw_path_; }
  // The query text after "?", as sent ("" when none).
  const std::string& raw_query() const { return raw_query_; }
  const Query& query() const;
  const Headers& headers() const { return headers_; }
  // The whole body (bounded by the server's body limit).
  const std::string& body() const { return body_; }
  std::string& mutable_body() { return body_; }
  // "1.1" or "1.0".
  const std::string& version() const { return version_; }
  // The peer's address (without port) and the Host header.
  const std::string& remote_ip() const { return remote_ip_; }
  std::string_view host() const { return headers_.Get("Host"); }
  // Whether the connection arrived on a loopback address of this machine.
  bool arrived_on_loopback() const { return arrived_on_loopback_; }
  void set_arrived_on_loopback(bool v) { arrived_on_loopback_ = v; }

  // The text the route matched for the placeholder `name` ("" when none). It
  // comes from the form of the path that was matched: the decoded path, or
  // the path as sent when that holds an escape the canonical encoding would
  // not produce (for example "%2F"); see path_matched_raw().
  std::string_view Param(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& params() const { return params_; }
  bool path_matched_raw() const { return path_matched_raw_; }
  // The placeholder's text as sent, still percent-encoded ("" when none):
  // decoding it once gives the value the client meant ("50%2541" -> "50%41",
  // "a%2Fb" -> "a/b"), whichever form of the path the router matched.
  std::string_view RawParam(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& raw_params() const { return raw_params_; }
  void set_raw_params(std::vector<std::pair<std::string, std::string>> p) { raw_params_ = std::move(p); }
  // The matched route's path as registered ("/core/api/requests/:id"), ""
  // when no route matched.
  const std::string& route_path() const { return route_path_; }

  // Builders (the server and tests, through ExchangeBuilder::request()).
  void set_method(std::string m) { method_ = std::move(m); }
  // Sets target, raw path, raw query and the decoded path (a path with a bad
  // escape keeps its raw form as path).
  void set_target(std::string target);
  Headers& mutable_headers() { return headers_; }
  void set_body(std::string b) { body_ = std::move(b); }
  void set_version(std::string v) { version_ = std::move(v); }
  void set_remote_ip(std::string ip) { remote_ip_ = std::move(ip); }
  void set_params(std::vector<std::pair<std::string, std::string>> p, bool matched_raw) {
    params_ = std::move(p);
    path_matched_raw_ = matched_raw;
  }
  void set_route_path(std::string p) { route_path_ = std::move(p); }
  // "OPTIONS, GET, …" for the request's path shape ("" when no route has
  // that shape); what a 405 or an OPTIONS answer puts in "Allow".
  const std::string& allow() const { return allow_; }
  void set_allow(std::string a) { allow_ = std::move(a); }

 private:
  // Reuses a request for the next one (ExchangeBuilder::Reset): every
  // field below back to its first value.
  friend class ExchangeBuilder;

  std::string method_ = "GET";
  std::string target_ = "/";
  std::string path_ = "/";
  std::string raw_path_ = "/";
  std::string raw_query_;
  std::string version_ = "1.1";
  std::string remote_ip_;
  Headers headers_;
  std::string body_;
  std::vector<std::pair<std::string, std::string>> params_;
  std::vector<std::pair<std::string, std::string>> raw_params_;
  bool path_matched_raw_ = false;
  bool arrived_on_loopback_ = true;
  std::string route_path_;
  std::string allow_;
  mutable std::optional<Query> query_;
};

// Where a streamed response's bytes go (the server's connection).
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  // Writes the status line and headers (chunked unless a content length is
  // given). Blocks until written; fails when the client has gone away.
  virtual Status Begin(int status, const Headers& headers, std::optional<uint64_t> content_length) = 0;
  virtual Status Write(std::string_view data) = 0;
  virtual Status End() = 0;
};

// The answer of one request. Either a whole answer (Send*: status, headers,
// body, written by the server after the chain returns) or a streamed one
// (BeginStream / WriteChunk / EndStream, for downloads). Once a status is
// set the response is committed; the central error handler then writes
// nothing.
class Response {
 public:
  Headers& headers() { return headers_; }
  const Headers& headers() const { return headers_; }

  // Whole answers. A body is dropped for statuses that forbid one (1xx,
  // 204, 304).
  void Send(int status, std::string body);
  // Sets "Content-Type: application/json" (unless set) and sends `json`.
  void SendJSON(int status, std::string json);
  // Sets "Content-Type" and sends.
  void SendBlob(int status, std::string_view content_type, std::string body);
  // Status only, empty body.
  void NoContent(int status);

  // Streamed answers: BeginStream writes status and headers at once (a
  // content length when known, chunked otherwise); WriteChunk blocks until
  // the bytes are handed to the connection and fails when the client has
  // gone; EndStream finishes the answer.
  Status BeginStream(int status, std::optional<uint64_t> content_length = std::nullopt);
  Status WriteChunk(std::string_view data);
  Status EndStream();

  // Writer in the status-then-bytes style: WriteHeader sets the status once
  // (later calls are ignored) and commits the response; Write appends to the
  // body (implying 200 when no status was set). The body is sent whole, with
  // its length, after the handler returns; large bodies use BeginStream.
  void WriteHeader(int status);
  Status Write(std::string_view data);

  bool committed() const { return status_ != 0; }
  int status() const { return status_; }
  const std::string& body() const { return body_; }
  bool streamed() const { return streamed_; }
  // Bytes of body written (whole or streamed).
  uint64_t bytes_out() const { return bytes_out_; }

 private:
  friend class ExchangeBuilder;
  // Where streamed bytes go (the server's connection); without one they
  // collect in body(). ExchangeBuilder::Reset sets every field below back
  // to its first value.

  Headers headers_;
  int status_ = 0;
  std::string body_;
  bool streamed_ = false;
  bool stream_ended_ = false;
  uint64_t bytes_out_ = 0;
  StreamSink* sink_ = nullptr;
};

// One request in flight as its handlers see it: the request, the response,
// the call's context and the per-request values.
class Exchange {
 public:
  Exchange() : ctx_(Context::Background()) {}
  explicit Exchange(Context ctx) : ctx_(std::move(ctx)) {}
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  const Request& request() const { return request_; }
  Response& response() { return response_; }
  const Response& response() const { return response_; }

  // The call's context: ends when the client goes away or the server stops;
  // carries the request path, the call context and the user's id
  // (auth::UserIDFromContext).
  const Context& context() const { return ctx_; }
  // Replaces the call's context (a middleware adding values).
  void set_context(Context ctx) { ctx_ = std::move(ctx); }

  // Per-request values of the frame, by name.
  void Set(std::string key, std::string value) { values_[std::move(key)] = std::move(value); }
  const std::string* Get(std::string_view key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
  }

  // Hands `err` to the server's error handler now (the request log does so
  // to know the final status). Null: "no error value".
  void HandleError(const Error* err);
  // When the request was received (for the latency of the log).
  std::chrono::steady_clock::time_point start() const { return start_; }

 private:
  // ExchangeBuilder::Reset sets every field below back to its first value.
  friend class ExchangeBuilder;

  Request request_;
  Response response_;
  Context ctx_;
  std::map<std::string, std::string, std::less<>> values_;
  const std::function<void(const Error*, Exchange&)>* error_handler_ = nullptr;
  const std::function<Status(Exchange&)>* route_handler_ = nullptr;
  const std::function<bool(Exchange&)>* route_ready_ = nullptr;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// A route handler: the error it returns goes to the central error handler.
using HandlerFunc = std::function<Status(Exchange&)>;
// A middleware wraps a handler into another.
using MiddlewareFunc = std::function<HandlerFunc(HandlerFunc next)>;
// The central error handler; `err` is null for "no error value at all".
using ErrorHandlerFunc = std::function<void(const Error* err, Exchange&)>;

}  // namespace zevu::http
