// The gRPC members of the interface's "api" area: POST
// /core/api/request/grpc (a call), GET /core/api/grpc/methods (the methods
// of a stored definition, or of a server by reflection), and the stored
// definitions under /core/api/grpc/proto (upload, download, replacement,
// deletion). Every other member of the area is passed to `next`, or
// answered "unimplemented" while there is none.
//
// Failures: no body: VALIDATION_ERROR "invalid request body"; neither or
// both of protoSourceId and url: VALIDATION_ERROR; everything else by its
// kind (errors.h), with {"protoId": id} on the stored definitions'
// operations when the id is not 0.
#pragma once

#include <memory>

#include "api/gen/requests/operations.h"
#include "libs/common/log/log.h"

namespace zevu::grpc_run {

class GrpcService;
class ProtoSourceService;

class GrpcOperations final : public api::RequestsOperations {
 public:
  GrpcOperations(std::shared_ptr<const GrpcService> service, std::shared_ptr<const ProtoSourceService> protos,
                 std::shared_ptr<api::RequestsOperations> next, log::Logger logger);

  Result<api::GetGrpcMethodsResponseObject> GetGrpcMethods(Context& ctx, api::GetGrpcMethodsRequestObject request) override;
  Result<api::CreateGrpcProtoResponseObject> CreateGrpcProto(Context& ctx, api::CreateGrpcProtoRequestObject request) override;
  Result<api::DeleteGrpcProtoResponseObject> DeleteGrpcProto(Context& ctx, api::DeleteGrpcProtoRequestObject request) override;
  Result<api::GetGrpcProtoResponseObject> GetGrpcProto(Context& ctx, api::GetGrpcProtoRequestObject request) override;
  Result<api::UpdateGrpcProtoResponseObject> UpdateGrpcProto(Context& ctx, api::UpdateGrpcProtoRequestObject request) override;
  Result<api::SendGrpcRequestResponseObject> SendGrpcRequest(Context& ctx, api::SendGrpcRequestRequestObject request) override;

#define ZEVU_FORWARDED_(Op) \
  Result<api::Op##ResponseObject> Op(Context& ctx, api::Op##RequestObject request) override;
  ZEVU_FORWARDED_(SendRequest)
  ZEVU_FORWARDED_(SendRequestMultiple)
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
  ZEVU_FORWARDED_(SendGraphQLRequest)
  ZEVU_FORWARDED_(GetGraphQLSchema)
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
  std::shared_ptr<const GrpcService> service_;
  std::shared_ptr<const ProtoSourceService> protos_;
  std::shared_ptr<api::RequestsOperations> next_;
  log::Logger logger_;
};

}  // namespace zevu::grpc_run
