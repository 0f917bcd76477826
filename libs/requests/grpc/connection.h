// Connections and server reflection, for the .cc files of this library
// only (grpc++ and protobuf headers).
#pragma once

#include <grpcpp/channel.h>
#include <grpcpp/security/credentials.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/model/gen/GrpcMethodDto.h"
#include "libs/common/model/gen/GrpcRequestSettingsDto.h"
#include "libs/requests/grpc/descriptors.h"

namespace grpc {
class ClientContext;
class Status;
}  // namespace grpc

namespace zevu::grpc_run {

struct Connection {
  std::shared_ptr<grpc::Channel> channel;
  std::string target;
  // The deadline for the method lookup (the caller's context when the
  // settings give none).
  Context ctx = Context::Background();
};

// Fails with the target's resolution errors unchanged, or "dial %s: …".
Result<Connection> Dial(const Context& ctx, std::string_view target, const api::GrpcRequestSettingsDto* settings);
std::shared_ptr<grpc::ChannelCredentials> TransportCredentials(const api::GrpcRequestSettingsDto& settings);

// The deadline of `ctx` on `cc`, and `cc` cancelled when `ctx` ends while
// the registration lives.
Context::Registration BindContext(const Context& ctx, grpc::ClientContext& cc);
// StatusError of a failed status.
Error FromStatus(const grpc::Status& status);

// The files that define `symbol` and those sent with it, v1 first, then
// v1alpha when the server does not implement v1.
Result<std::vector<google::protobuf::FileDescriptorProto>> FetchFileDescriptorProtos(const Context& ctx,
                                                                                    const Connection& conn,
                                                                                    const std::string& symbol);
// The method by reflection, classified; the files it came from in `files`.
Result<const google::protobuf::MethodDescriptor*> ResolveMethodDescriptor(const Context& ctx, const Connection& conn,
                                                                          const std::string& service,
                                                                          const std::string& method,
                                                                          std::shared_ptr<CompiledFiles>& files);
Result<std::vector<api::GrpcMethodDto>> ListReflectionMethods(const Context& ctx, const Connection& conn);

// Proto3 files never carry required fields: such labels become optional.
void SanitizeProto3RequiredLabels(google::protobuf::FileDescriptorProto& file);

}  // namespace zevu::grpc_run
