// The interface's area "grpc": POST /core/api/request/grpc (a call), GET
// /core/api/grpc/methods (the methods of a stored definition, or of a
// server by reflection), and the stored definitions under
// /core/api/grpc/proto (upload, download, replacement, deletion). Safe from
// any thread.
//
// Failures: no body: VALIDATION_ERROR "invalid request body"; neither or
// both of protoSourceId and url: VALIDATION_ERROR; everything else by its
// kind (errors.h), with {"protoId": id} on the stored definitions'
// operations when the id is not 0.
#pragma once

#include <memory>

#include "api/gen/grpc/operations.h"
#include "libs/common/log/log.h"

namespace zevu::grpc_run {

class GrpcService;
class ProtoSourceService;

class GrpcHandler final : public api::GrpcOperations {
 public:
  GrpcHandler(std::shared_ptr<const GrpcService> service, std::shared_ptr<const ProtoSourceService> protos,
              log::Logger logger);

  Result<api::GetGrpcMethodsResponseObject> GetGrpcMethods(Context& ctx,
                                                           api::GetGrpcMethodsRequestObject request) override;
  Result<api::CreateGrpcProtoResponseObject> CreateGrpcProto(Context& ctx,
                                                             api::CreateGrpcProtoRequestObject request) override;
  Result<api::DeleteGrpcProtoResponseObject> DeleteGrpcProto(Context& ctx,
                                                             api::DeleteGrpcProtoRequestObject request) override;
  Result<api::GetGrpcProtoResponseObject> GetGrpcProto(Context& ctx, api::GetGrpcProtoRequestObject request) override;
  Result<api::UpdateGrpcProtoResponseObject> UpdateGrpcProto(Context& ctx,
                                                             api::UpdateGrpcProtoRequestObject request) override;
  Result<api::SendGrpcRequestResponseObject> SendGrpcRequest(Context& ctx,
                                                             api::SendGrpcRequestRequestObject request) override;

 private:
  std::shared_ptr<const GrpcService> service_;
  std::shared_ptr<const ProtoSourceService> protos_;
  log::Logger logger_;
};

}  // namespace zevu::grpc_run
