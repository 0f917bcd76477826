// One gRPC request of the workbench, from start to end: defaults,
// parameters, the pre-request script, the checks, the method resolved from
// a stored definition or by server reflection, the unary, server- or
// client-streaming call over the generic stub with messages built from
// JSON, the event log, the post-response script and the answer.
//
// A call that reaches the runtime and fails is no error here: its status
// and an ERROR event are part of the answer. Errors are kept for requests
// that cannot be sent, classified by errors.h.
//
// Bidirectional requests are refused: they run as live sessions
// (session.h), over the same machinery (prepared.h).
// No gRPC header here.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/GrpcMethodDto.h"
#include "libs/common/model/gen/GrpcRequestDto.h"
#include "libs/common/model/gen/GrpcResponseDto.h"

namespace zevu::params {
class Service;
}  // namespace zevu::params

namespace zevu::grpc_run {

class ProtoSourceService;
class GrpcScriptService;
struct PreparedCall;  // prepared.h

// Fills what is missing; a present value is never changed.
void ApplyGrpcRequestDefaults(api::GrpcRequestDto& request);
api::GrpcRequestSettingsDto DefaultGrpcRequestSettings();

// The checks every path runs ("url is required", "proto id must be
// positive", "method is required", …), then the per-type rule of a send.
Status ValidateCallRequest(const api::GrpcRequestDto& request);
Status ValidateRequest(const api::GrpcRequestDto& request);
Status ValidateStreamingRequest(const api::GrpcRequestDto& request);

// Enabled messages (absent flag: enabled) by ascending sequence, stable.
std::vector<api::GrpcMessageDto> EnabledMessages(const std::optional<std::vector<api::GrpcMessageDto>>& messages);
// "/<service>/<method>".
std::string MethodFullName(const api::GrpcMethodDto& method);

// Enabled rows with a key, lower-cased, values in order; then Basic or
// Bearer authorization replaces any "authorization" rows.
using OutgoingMetadata = std::map<std::string, std::vector<std::string>>;
OutgoingMetadata BuildOutgoingMetadata(const api::GrpcRequestDto& request);

class GrpcService {
 public:
  // `params` and `scripts` may be null: no substitution, no scripts.
  GrpcService(std::shared_ptr<params::Service> params, std::shared_ptr<const ProtoSourceService> protos,
              std::shared_ptr<const GrpcScriptService> scripts, log::Logger logger);

  // Works on a copy of `request`.
  Result<api::GrpcResponseDto> SendGrpcRequest(const Context& ctx, const api::GrpcRequestDto& request) const;
  // Every method the server at `url` offers through reflection, sorted;
  // within 10 seconds.
  Result<std::vector<api::GrpcMethodDto>> ListMethodsFromURL(const Context& ctx, std::string_view url) const;

  Status ApplyParams(const Context& ctx, api::GrpcRequestDto& request) const;
  // The call `request` names, ready to run (prepared.h); `request` gets
  // its defaults first.
  Result<PreparedCall> PrepareCall(const Context& ctx, api::GrpcRequestDto& request) const;
  Result<std::string> ResolveMessagePayload(const Context& ctx, const api::GrpcRequestDto& request,
                                            std::string payload) const;

 private:
  std::shared_ptr<params::Service> params_;
  std::shared_ptr<const ProtoSourceService> protos_;
  std::shared_ptr<const GrpcScriptService> scripts_;
  log::Logger logger_;
};

}  // namespace zevu::grpc_run
