// The compiled form of gRPC definitions, for the .cc files of this
// library only: a descriptor pool and the files of interest in it.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <memory>
#include <string_view>
#include <vector>

#include "libs/common/base/error.h"
#include "libs/requests/grpc/proto.h"

namespace zevu::grpc_run {

class CompiledFiles {
 public:
  std::unique_ptr<google::protobuf::DescriptorPool> pool;
  // The files whose declarations count (an upload: its one file).
  std::vector<const google::protobuf::FileDescriptor*> files;
};

// "resolve service %s: …", "%s is not a service",
// "method %s not found in service %s"; no kind.
Result<const google::protobuf::MethodDescriptor*> ResolveMethod(const CompiledFiles& files, std::string_view service,
                                                                std::string_view method);

// "UNARY", "SERVER_STREAMING", "CLIENT_STREAMING", "BIDI_STREAMING".
api::GrpcMethodType MethodType(bool client_streaming, bool server_streaming);

}  // namespace zevu::grpc_run
