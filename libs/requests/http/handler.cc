#include "libs/requests/http/handler.h"

#include <utility>

#include "api/gen/requests/types.h"
#include "api/runtime/unimplemented.h"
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

SendOperations::SendOperations(std::shared_ptr<RequestService> service, std::shared_ptr<api::RequestsOperations> rest,
                               log::Logger logger)
    : service_(std::move(service)), rest_(std::move(rest)), logger_(std::move(logger)) {}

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

Result<api::SendRequestResponseObject> SendOperations::SendRequest(Context& ctx, api::SendRequestRequestObject request) {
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
  auto answers =
      service_->SendRequestMultiple(ctx, request.Params.Iterations, request.Params.Delay.value_or(""), *dto);
  if (!answers) return Fail(MapError(answers.error(), 0));
  return api::SendRequestMultiple200JSONResponse{std::move(*answers)};
}

#define ZEVU_FORWARDED_(Op)                                                                           \
  Result<api::Op##ResponseObject> SendOperations::Op(Context& ctx, api::Op##RequestObject request) { \
    if (!rest_) return Fail(api::Unimplemented());                                                    \
    return rest_->Op(ctx, std::move(request));                                                        \
  }
ZEVU_FORWARDED_(GetCollections)
ZEVU_FORWARDED_(CreateCollection)
ZEVU_FORWARDED_(UpdateCollection)
ZEVU_FORWARDED_(ImportCollection)
ZEVU_FORWARDED_(SendCollection)
ZEVU_FORWARDED_(ShareCollection)
ZEVU_FORWARDED_(DeleteCollection)
ZEVU_FORWARDED_(ExportCollection)
ZEVU_FORWARDED_(GetFolderContent)
ZEVU_FORWARDED_(CreateFolder)
ZEVU_FORWARDED_(DuplicateFolder)
ZEVU_FORWARDED_(DeleteFolder)
ZEVU_FORWARDED_(MoveFolder)
ZEVU_FORWARDED_(AddFolderDescription)
ZEVU_FORWARDED_(RenameFolder)
ZEVU_FORWARDED_(GetGrpcMethods)
ZEVU_FORWARDED_(CreateGrpcProto)
ZEVU_FORWARDED_(DeleteGrpcProto)
ZEVU_FORWARDED_(GetGrpcProto)
ZEVU_FORWARDED_(UpdateGrpcProto)
ZEVU_FORWARDED_(SendGraphQLRequest)
ZEVU_FORWARDED_(GetGraphQLSchema)
ZEVU_FORWARDED_(SendGrpcRequest)
ZEVU_FORWARDED_(UpdateRequest)
ZEVU_FORWARDED_(CopyRequest)
ZEVU_FORWARDED_(GetRequests)
ZEVU_FORWARDED_(AddRequest)
ZEVU_FORWARDED_(DeleteRequest)
ZEVU_FORWARDED_(GetRequest)
ZEVU_FORWARDED_(MoveRequestById)
ZEVU_FORWARDED_(GetResponse)
ZEVU_FORWARDED_(ExecuteResponseRequest)
ZEVU_FORWARDED_(GetAllResponses)
ZEVU_FORWARDED_(SaveResponse)
ZEVU_FORWARDED_(DeleteResponse)
ZEVU_FORWARDED_(UpdateResponse)
#undef ZEVU_FORWARDED_

}  // namespace zevu::http_run
