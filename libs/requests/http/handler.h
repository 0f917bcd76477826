// The request sends of the interface's "api" area: POST
// /core/api/requests/send and /core/api/requests/send/multiple run the
// body's request through the pipeline. Every other member of the area is
// passed to `rest` (the collections' handler), or answered
// "unimplemented" while there is none.
//
// Failures: no body, or one that is no HTTP request: VALIDATION_ERROR
// "invalid request body" {"field": "body"}; a failed send:
// REQUEST_SEND_ERROR with its cause ({"requestId": id} when the body has a
// non-zero id); a stored request not found: REQUEST_NOT_FOUND; too many
// iterations: VALIDATION_ERROR {"field": "iterations"}; anything else is
// logged ("rest requests handler error") and answered
// SOMETHING_WENT_WRONG.
#pragma once

#include <memory>

#include "api/gen/requests/operations.h"
#include "libs/common/log/log.h"

namespace zevu::http_run {

class RequestService;

class SendOperations final : public api::RequestsOperations {
 public:
  SendOperations(std::shared_ptr<RequestService> service, std::shared_ptr<api::RequestsOperations> rest,
                 log::Logger logger);

  Result<api::SendRequestResponseObject> SendRequest(Context& ctx, api::SendRequestRequestObject request) override;
  Result<api::SendRequestMultipleResponseObject> SendRequestMultiple(
      Context& ctx, api::SendRequestMultipleRequestObject request) override;

  // The members served by `rest`.
#define ZEVU_FORWARDED_(Op) \
  Result<api::Op##ResponseObject> Op(Context& ctx, api::Op##RequestObject request) override;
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

 private:
  Error MapError(const Error& err, int64_t request_id) const;

  std::shared_ptr<RequestService> service_;
  std::shared_ptr<api::RequestsOperations> rest_;
  log::Logger logger_;
};

}  // namespace zevu::http_run
