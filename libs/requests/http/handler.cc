#include "libs/requests/http/handler.h"

#include <utility>

#include "api/gen/requests/types.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/errors/codes/common.h"
#include "libs/common/errors/codes/requests.h"
#include "libs/common/json/codec.h"
#include "libs/requests/http/pipeline.h"

namespace zevu::http_run {
namespace {

Error InvalidBody() {
  return apierror::ToHTTPError(apierror::New(apierror::kValidationError, {"invalid request body"}, {}, 0,
                                             apierror::Details{{"field", std::string("body")}}));
}

// The envelope written out and read back as an HTTP request: the
// envelope's own members win over the same members of its content.
Result<api::HttpRequestDto> FromRequestDto(const api::RequestDto& body) {
  ZEVU_ASSIGN_OR_RETURN(std::string text, json::Encode(body));
  api::HttpRequestDto out;
  ZEVU_RETURN_IF_ERROR(json::Decode(text, out));
  return out;
}

}  // namespace

SendOperations::SendOperations(std::shared_ptr<RequestService> service, log::Logger logger)
    : service_(std::move(service)), logger_(std::move(logger)) {}

Error SendOperations::MapError(const Error& err, int64_t request_id) const {
  if (apierror::FromError(err) != nullptr) return apierror::ToHTTPError(apierror::FromError(err));
  std::optional<apierror::Details> details;
  if (request_id != 0) details = apierror::Details{{"requestId", request_id}};
  if (err.Is(kErrRequestNotFound)) {
    std::vector<apierror::Arg> args;
    if (request_id != 0) args.emplace_back(static_cast<long long>(request_id));
    return apierror::ToHTTPError(apierror::New(apierror::kRequestNotFound, std::move(args), {}, 0, details));
  }
  if (err.Is(kErrRequestSend)) {
    std::string_view cause = err.message();
    if (cause.starts_with(kErrRequestSend.text)) cause.remove_prefix(kErrRequestSend.text.size());
    if (cause.starts_with(": ")) cause.remove_prefix(2);
    return apierror::ToHTTPError(apierror::New(apierror::kRequestSendError, {cause}, {}, 0, details));
  }
  if (err.Is(kErrTooManyIterations)) {
    return apierror::ToHTTPError(apierror::New(apierror::kValidationError, {err.message()}, {}, 0,
                                               apierror::Details{{"field", std::string("iterations")}}));
  }
  logger_.Error("rest requests handler error", {log::Err(err)});
  return apierror::ToHTTPError(apierror::New(apierror::kSomethingWentWrong));
}

Result<api::SendRequestResponseObject> SendOperations::SendRequest(Context& ctx,
                                                                   api::SendRequestRequestObject request) {
  if (!request.Body) return Fail(InvalidBody());
  auto dto = FromRequestDto(*request.Body);
  if (!dto) return Fail(InvalidBody());
  auto answer = service_->SendRequest(ctx, *dto);
  if (!answer) return Fail(MapError(answer.error(), dto->id.value_or(0)));
  return api::SendRequest200JSONResponse{std::move(*answer)};
}

Result<api::SendRequestMultipleResponseObject> SendOperations::SendRequestMultiple(
    Context& ctx, api::SendRequestMultipleRequestObject request) {
  if (!request.Body) return Fail(InvalidBody());
  auto dto = FromRequestDto(*request.Body);
  if (!dto) return Fail(InvalidBody());
  auto answers = service_->SendRequestMultiple(ctx, request.Params.Iterations, request.Params.Delay.value_or(""), *dto);
  if (!answers) return Fail(MapError(answers.error(), 0));
  return api::SendRequestMultiple200JSONResponse{std::move(*answers)};
}

}  // namespace zevu::http_run
