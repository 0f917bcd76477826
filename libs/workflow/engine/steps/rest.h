// The REST step: sends one stored HTTP request of the user's collections
// through the request pipeline (libs/requests/http: its defaults, its own
// parameters, its scripts), with the run variables written into its url,
// header and query values and RAW body first ("%{name}"), fails on an
// answer of status 400 or more, and binds parts of the answer to run
// variables.
//
// The request is the stored one named by "requestId", read with the run
// user's access check, and must lie in the collection "collectionId"
// names. Bindings, both optional: "bindingRules", a JSON object from a
// dot path into the answer's JSON object body ("data.id") to a variable
// ("%{userId}" or "userId"); "headersBindingRules", rules naming an
// answer header (any letter case) and a variable, applied after the body's
// (a header binding wins over a body binding of the same name). What does
// not bind (a path not found, rules or a body that are no JSON object, a
// missing or empty header) is skipped without failing; the bound
// variables are merged in one step, replacing older values of those names.
//
// Failures, in the order of the checks: "REST node <uuid>: properties
// required", "REST node <uuid>: <decoding error>", "REST executor is not
// configured", "REST: requestId is required", "REST: collectionId is
// required", "REST: load request: <cause>" ("request not found" also for a
// request of another protocol, "collection not found", "not allowed"),
// "REST: request <id> does not belong to collection <id>", "REST: build
// request DTO: <cause>", "REST: send: <cause>", "REST: HTTP status <n>".
//
// Log lines: "REST step starting" and "REST step finished" (info),
// "REST step failed" (error) with "scenarioId" and "node"; the failure's
// own line (error) with "scenarioId", "collectionId", "requestId" and the
// error, and for a failed send the url after substitution without its
// user information, query and fragment (where substituted values or
// secrets most often stand).
//
// Keeps no state; calls run at once from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/HeaderBindingRuleDto.h"
#include "libs/common/model/gen/HttpResponseDto.h"
#include "libs/workflow/engine/executor.h"

namespace zevu::params {
class RestParamRunner;
}
namespace zevu::workflow::context {
class Store;
}

namespace zevu::workflow::steps {

// The collection of a stored HTTP request the caller may read (the
// collections' RequestStore::HttpRequestCollection).
using RequestCollectionLookup = std::function<Result<std::int64_t>(const Context&, std::int64_t)>;

class RestExecutor final : public engine::TaskExecutor {
 public:
  struct Deps {
    // The request service: GetRequestDTO (with its access check) and
    // SendRequest (the whole pipeline). None: every call fails "REST
    // executor is not configured".
    std::shared_ptr<params::RestParamRunner> requests{};
    RequestCollectionLookup collection_of{};
    // None: nothing is substituted and nothing bound.
    std::shared_ptr<context::Store> context_store{};
    log::Logger logger{};
  };
  explicit RestExecutor(Deps deps);

  Result<int> Execute(const engine::StepCall& call) const override;

 private:
  Deps deps_;
};

// What an answer binds (see above): the body's values under `rules`, then
// the headers' under `header_rules`.
vars::Variables RestResponseBindings(const std::optional<std::string>& rules,
                                     const std::optional<std::vector<api::HeaderBindingRuleDto>>& header_rules,
                                     const api::HttpResponseDto& answer);

// `url` without user information, query and fragment.
std::string UrlForLog(std::string_view url);

}  // namespace zevu::workflow::steps
