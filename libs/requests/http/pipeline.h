// The HTTP request pipeline: one request described by an HttpRequestDto,
// end to end, and the answer with the results of its scripts.
//
//   auto service = std::make_shared<http_run::RequestService>(params, scripts, stored, logger);
//   params->SetRestRunner(service);
//   ZEVU_ASSIGN_OR_RETURN(api::HttpResponseDto answer, service->SendRequest(ctx, request));
//
// A send works on its own copy of the request: defaults filled, its own
// parameters resolved and put in place of their placeholders (URL, header
// and query values, a RAW body, the scripts' text), the pre-request script
// run (it may change URL, method, headers, query and body), then the body,
// headers, query and authorization built (build.h) and the request sent
// (client.h); the post-response script may replace the answer's body and
// headers. A failed send is an error that wraps kErrRequestSend
// ("request send error: url is required"); a script's failure is reported
// in its result and does not fail the send.
//
// Log lines (when a logger is given) name the method and the host, never
// the URL, query or body: error "REST SendRequest: build request failed"
// and "REST SendRequest: HTTP request failed" (with the error), warn "REST
// SendRequest: non-success HTTP status" (with status and bodyLen) for an
// answer of 400 or more, and at debug level the path and the first 512
// bytes of such a body.
//
// Safe from any thread; keeps nothing between calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/HttpRequestDto.h"
#include "libs/common/model/gen/HttpResponseDto.h"
#include "libs/requests/http/build.h"
#include "libs/requests/http/client.h"
#include "libs/requests/http/errors.h"
#include "libs/requests/params/service.h"

namespace zevu::script {
class ScriptService;
}

namespace zevu::http_run {

// The stored requests of the collections, as the pipeline reads them.
class StoredRequests {
 public:
  virtual ~StoredRequests() = default;
  // The stored request `id` as the interface shows it, with the request
  // defaults filled. A request that does not exist, is no HTTP request or
  // lies in a collection the caller may not read: kErrRequestNotFound.
  virtual Result<api::HttpRequestDto> GetRequestDTO(const Context& ctx, int64_t id) const = 0;
};

// The request scripts over `params`, or none in a build without the
// script engine (then requests run without their scripts).
std::shared_ptr<const script::ScriptService> NewScriptService(
    std::shared_ptr<const core::params::UserParameterService> params);

// "1.5s", "1m30s", "-2h", "300ms", "0": an optional sign and one or more
// decimal numbers, each with an optional fraction and a unit (ns, us, µs,
// ms, s, m, h). None for anything else.
std::optional<std::chrono::nanoseconds> ParseDuration(std::string_view text);

class RequestService final : public params::RestParamRunner {
 public:
  struct Options {
    ClientOptions client;
    Clock clock;  // when requests are signed; none: the system clock
    // A repeated send: at most this many sends, and this many bytes of
    // answer bodies in all.
    int64_t max_iterations = 1000;
    size_t max_answer_bytes = size_t{256} << 20;
  };

  // `params`, `scripts` and `stored` may be null: then no parameter is
  // resolved, no script runs, and no stored request is found.
  RequestService(std::shared_ptr<params::Service> params, std::shared_ptr<const script::ScriptService> scripts,
                 std::shared_ptr<const StoredRequests> stored, log::Logger logger);
  RequestService(std::shared_ptr<params::Service> params, std::shared_ptr<const script::ScriptService> scripts,
                 std::shared_ptr<const StoredRequests> stored, log::Logger logger, Options options);

  Result<api::HttpRequestDto> GetRequestDTO(const Context& ctx, int64_t id) override;
  Result<api::HttpResponseDto> SendRequest(const Context& ctx, const api::HttpRequestDto& request) override;

  // `count` sends of the same request one after another (0 or less: one),
  // waiting `delay` (ParseDuration; unreadable: no wait) between two; the
  // wait ends when `ctx` does. The first failure ends it, and the answers
  // so far are dropped. More than max_iterations: kErrTooManyIterations.
  Result<std::vector<api::HttpResponseDto>> SendRequestMultiple(const Context& ctx, int64_t count,
                                                                std::string_view delay,
                                                                const api::HttpRequestDto& request);

 private:
  Status ApplyParams(const Context& ctx, api::HttpRequestDto& request) const;

  std::shared_ptr<params::Service> params_;
  std::shared_ptr<const script::ScriptService> scripts_;
  std::shared_ptr<const StoredRequests> stored_;
  log::Logger logger_;
  Options options_;
};

}  // namespace zevu::http_run
