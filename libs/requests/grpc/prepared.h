// The call machinery shared by the one-shot calls (call.cc) and the live
// streaming sessions (session.cc): a call prepared to run (connection,
// method, outgoing metadata), messages built from JSON text and encoded
// back as JSON and as binary. For the .cc files of this library only
// (grpc++ and protobuf headers).
#pragma once

#include <google/protobuf/dynamic_message.h>

#include <memory>
#include <string>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/model/gen/GrpcRequestDto.h"
#include "libs/requests/grpc/call.h"
#include "libs/requests/grpc/connection.h"
#include "libs/requests/grpc/descriptors.h"

namespace zevu::grpc_run {

// What a call runs on: the connection, the method and the pool it lives
// in, the metadata to send and how messages are written as JSON.
struct PreparedCall {
  Connection conn;
  std::shared_ptr<const CompiledFiles> files;
  const google::protobuf::MethodDescriptor* method = nullptr;
  OutgoingMetadata outgoing;
  // JSON encodings also write the fields that hold their default values.
  bool include_defaults = true;

  // "/<package>.<service>/<method>" as the descriptor names it.
  std::string FullName() const;
  bool ClientStreaming() const { return method != nullptr && method->client_streaming(); }
  bool ServerStreaming() const { return method != nullptr && method->server_streaming(); }
  // Lets go of the connection and the descriptors; `method` is unusable
  // afterwards. A message factory over `files` must go first.
  void Release();
};

// Defaults, the call checks (failures classified as a send error), the
// method from the stored definition or by reflection, the dial.
Result<PreparedCall> PrepareCall(const Context& ctx, const ProtoSourceService* protos, api::GrpcRequestDto& request);

// A message of the method's input type from JSON text (unknown fields are
// ignored): "message payload is required" for blank text, "invalid message
// payload: " and the parser's cause for anything else that does not parse.
Result<std::unique_ptr<google::protobuf::Message>> BuildRequestMessage(google::protobuf::DynamicMessageFactory& factory,
                                                                       const google::protobuf::MethodDescriptor* method,
                                                                       const std::string& payload);

struct Marshalled {
  std::string json;
  std::string wire;
};
// The JSON encoding (with the default-valued fields when
// `include_defaults`) and the binary one; "marshal message: …".
Result<Marshalled> MarshalMessage(const google::protobuf::Message& message, bool include_defaults);

// Header keys the runtime accepts: lower-case letters, digits, "-", "_"
// and "."; values printable ASCII unless the key ends in "-bin". Checked
// before a call starts, as the runtime would otherwise abort the process
// on them (status 13, "invalid metadata key …").
Status CheckMetadata(const OutgoingMetadata& metadata);

}  // namespace zevu::grpc_run
