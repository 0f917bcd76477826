/*
 * Reads and writes the caller's parameters, converting between the API record and UserParam by
 * encoding one as JSON and decoding the text as the other. A write is checked for a body, then for
 * unknown kinds, then converted; a request refused at any of these steps never reaches the
 * service. The answer to a write is built from what the service returns, not from the request.
 * Service errors go through errors_, while body errors are answered directly.
 */
#include "libs/core/params/handler.h"

#include <utility>

#include "api/gen/parameters/types.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/errors/codes/common.h"
#include "libs/common/errors/codes/requests.h"
#include "libs/common/json/codec.h"
#include "libs/common/model/param_types.h"

namespace zevu::core::params {
namespace {

constexpr ErrorMap::Entry kParamsErrors[] = {
    {&kErrDuplicateParameterKey, apierror::kParametersContainDuplicatedKeys},
};

Error InvalidBody() {
  return apierror::ToHTTPError(apierror::New(apierror::kValidationError, {"invalid request body"}, {}, 0,
                                             apierror::Details{{"field", std::string("body")}}));
}

// Works only as long as both types agree on their JSON form. An encoding and a decoding failure
// look the same to the caller, which answers either with InvalidBody.
Result<std::vector<UserParam>> FromDTO(const std::vector<api::UserParameterDto>& list) {
  ZEVU_ASSIGN_OR_RETURN(std::string text, json::Encode(list));
  return DecodeUserParams(text);
}

}  // namespace

// The logger is copied, not moved, because both logger_ and errors_ are initialised from it.
Handler::Handler(std::shared_ptr<const UserParameterService> service, log::Logger logger)
    : service_(std::move(service)), logger_(logger), errors_("params handler error", kParamsErrors, logger) {}

Result<std::vector<api::UserParameterDto>> Handler::ToDTO(const std::vector<UserParam>& params) const {
  std::vector<api::UserParameterDto> out;
  // An empty list skips the JSON round trip and is answered as an empty array.
  if (params.empty()) return out;
  auto text = EncodeUserParams(params);
  // Folds an encoding and a decoding failure into one status, so a single branch reports both;
  // text is dereferenced only when encoding succeeded.
  Status st = text ? json::Decode(*text, out) : Status(Fail(text.error()));
  if (!st) {
    // The values may hold secrets: only the failure and the count are logged.
    logger_.Error("failed to unmarshal user parameters to DTO",
                  {log::Err(st.error()), log::F("parameters", static_cast<int64_t>(params.size()))});
    logger_.Error("failed to convert user parameters", {log::Err(st.error())});
    return Fail(st.error());
  }
  return out;
}

Result<api::GetUserParametersResponseObject> Handler::GetUserParameters(Context& ctx,
                                                                        api::GetUserParametersRequestObject) {
  auto list = service_->GetUserParameters(ctx);
  if (!list) {
    logger_.Error("failed to get user parameters", {log::Err(list.error())});
    return Fail(errors_.Map(list.error()));
  }
  auto dto = ToDTO(*list);
  if (!dto) return Fail(errors_.Map(dto.error()));
  return api::GetUserParameters200JSONResponse{std::move(*dto)};
}

Result<api::SetUserParametersResponseObject> Handler::SetUserParameters(Context& ctx,
                                                                        api::SetUserParametersRequestObject request) {
  if (!request.Body) return Fail(InvalidBody());
  // A value of a kind the parameter service does not know is refused, and
  // the stored parameters stay as they were.
  if (auto bad = api::UnknownParamType(*request.Body, "body")) {
    // Message and field both come from the check, unlike InvalidBody, whose texts are fixed.
    return Fail(apierror::ToHTTPError(apierror::New(apierror::kValidationError, {bad->message}, {}, 0,
                                                    apierror::Details{{"field", bad->field}})));
  }
  auto params = FromDTO(*request.Body);
  if (!params) return Fail(InvalidBody());
  auto saved = service_->SetUserParameters(ctx, std::move(*params));
  if (!saved) {
    logger_.Error("failed to set user parameters", {log::Err(saved.error())});
    return Fail(errors_.Map(saved.error()));
  }
  // The parameters are already stored at this point, so a failure from here on concerns only the
  // answer.
  auto dto = ToDTO(*saved);
  if (!dto) return Fail(errors_.Map(dto.error()));
  return api::SetUserParameters200JSONResponse{std::move(*dto)};
}

}  // namespace zevu::core::params
