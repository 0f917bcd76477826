// The parameter service: each user's global parameters as stored, the
// parameters of a request or message resolved to texts, and their
// substitution into the texts a sender sends.
//
//   params::Service svc(repository::UserParametersRepository(db), users, logger);
//   svc.SetRestRunner(request_service);                    // once it exists
//   auto list = params::ToUserParams(message.params);
//   ZEVU_ASSIGN_OR_RETURN(auto values, svc.HandleParams(ctx, list));
//   body = params::Service::ReplaceInContent(body, values);
//
// A parameter's value is a JSON object whose "type" says how its text is
// made:
//   STRING, DEFAULT, EXCEL   "value" as it stands (also any unknown type)
//   RANDOM_STRING            "length" letters and digits (RandomString)
//   RANDOM_LONG              a whole number from "from" (or "min") to "to"
//                            (or "max"), the upper bound excluded
//   RANDOM_NUMERIC           "precision" digits, "scale" after the point
//   RANDOM_BOOLEAN           "true" or "false"
//   RANDOM_UUID              a version-4 UUID from the secure source
//   RANDOM_DICTIONARY        one entry of "dictionary" (none: "")
//   RANDOM_REGEXP            a text matching "value" (or "pattern")
//   CURRENT_DATE, CURRENT_DATE_TIME
//                            now in the local zone through "format" (or
//                            "value", where the interface keeps it)
//   RANDOM_DATE, RANDOM_DATE_TIME, RANDOM_TIME
//                            a random moment within "from" and "to" (or the
//                            older "min" and "max"), through "format"
//   REST                     the value at "jsonPath" in the JSON answer of
//                            the stored HTTP request "requestId", sent
//                            through the RestParamRunner
// (generators.h has the details of each.) A value that cannot be made is
// an error naming the parameter, never an empty text; an empty value
// gives the empty text.
//
// Nothing of a stored or given value reaches the log or an error's text.
// The service keeps no mutable state besides the runner, set once at
// start-up: safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/Param.h"
#include "libs/core/params/parameters.h"
#include "libs/core/params/service.h"
#include "libs/requests/params/generators.h"
#include "libs/requests/params/random.h"
#include "libs/store/repository/settings.h"

namespace zevu::api {
struct HttpRequestDto;   // libs/common/model/gen/HttpRequestDto.h
struct HttpResponseDto;  // libs/common/model/gen/HttpResponseDto.h
}  // namespace zevu::api

namespace zevu::params {

using core::params::UserParam;
using core::params::Values;

// How a REST value reaches the request it is taken from: the request
// service serves both calls.
class RestParamRunner {
 public:
  virtual ~RestParamRunner() = default;
  // The stored HTTP request `id` as the interface shows it, or an error
  // (one that is not found included).
  virtual Result<api::HttpRequestDto> GetRequestDTO(const Context& ctx, int64_t id) = 0;
  // Sends it through the whole pipeline (defaults, its own parameters,
  // scripts) within `ctx`, and gives the answer with its headers and body.
  // `ctx` carries the chain of REST values being resolved (it must be
  // passed on to the parameters the request resolves), the caller and the
  // deadline.
  virtual Result<api::HttpResponseDto> SendRequest(const Context& ctx, const api::HttpRequestDto& request) = 0;
};

// The interface's parameter list as the service takes it: one entry per
// parameter with a key and a value, the value written as JSON (keys
// sorted, "type" among them); entries without key or value, or whose value
// cannot be written, are left out; an empty key stays.
std::vector<UserParam> ToUserParams(const std::optional<std::vector<api::Param>>& params);
std::vector<UserParam> ToUserParams(const std::vector<api::Param>& params);

// The ids of the stored requests whose REST values are being resolved, in
// the order they were entered, for `ctx` (none: empty).
std::vector<int64_t> RestRequestChain(const Context& ctx);

class Service final : public core::params::UserParameterService, public core::params::MessageParameters {
 public:
  // Where the generators draw from; the defaults are the process's random
  // source, the host's zone and the system clock.
  struct Sources {
    Random* random = &SystemRandom();
    const Zone* zone = &LocalZone();
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
  };

  Service(store::repository::UserParametersRepository repo, std::shared_ptr<const core::params::CurrentUser> users,
          log::Logger logger);
  Service(store::repository::UserParametersRepository repo, std::shared_ptr<const core::params::CurrentUser> users,
          log::Logger logger, Sources sources);

  // The runner of REST values; the service keeps only a weak reference
  // (the request service holds the parameter service in turn). Without
  // one, a REST value fails.
  void SetRestRunner(const std::shared_ptr<RestParamRunner>& runner);

  // Only the given parameters, a same-named global with a value taking
  // over; empty list: nothing is read.
  Result<Values> HandleParams(const Context& ctx, const std::vector<UserParam>& params) const;
  // The given parameters as HandleParams, then every global not among
  // them that has a value, in the order of its first appearance.
  Result<Values> HandleParamsWithGlobals(const Context& ctx, const std::vector<UserParam>& params) const;
  // Each parameter resolved in order, a later one of a name replacing an
  // earlier one. The first that cannot be resolved fails the call: its
  // error names it and wraps core::params::kErrUnresolvedParameter (an
  // ended `ctx` gives its own error instead).
  Result<Values> ProcessParams(const Context& ctx, const std::vector<UserParam>& params) const;
  // core::params::ReplacePlaceholders.
  static std::string ReplaceInContent(std::string_view text, const Values& values);

  // The caller's globals in their stored order ([] when none are stored).
  Result<std::vector<UserParam>> GetUserParameters(const Context& ctx) const override;
  Result<std::vector<UserParam>> GetGlobals(const Context& ctx) const { return GetUserParameters(ctx); }
  // Replaces the caller's globals with `params` and gives them back. Keys
  // that differ only in letter case are one key: core::params::
  // kErrDuplicateParameterKey ("duplicate parameter key: Host").
  Result<std::vector<UserParam>> SetUserParameters(const Context& ctx,
                                                   std::vector<UserParam> params) const override;

  // core::params::MessageParameters: ToUserParams, then HandleParams.
  Result<Values> Resolve(const Context& ctx, const std::vector<api::Param>& params) const override;

 private:
  Result<std::string> ResolveValue(const Context& ctx, const std::string& value) const;
  Result<std::string> ResolveRest(const Context& ctx, const std::string& value) const;

  store::repository::UserParametersRepository repo_;
  std::shared_ptr<const core::params::CurrentUser> users_;
  log::Logger logger_;
  Sources sources_;
  mutable std::mutex mu_;
  std::weak_ptr<RestParamRunner> rest_;  // guarded by mu_
};

}  // namespace zevu::params
