// Without the script engine: no script runs, and the results say so.
#include "libs/requests/grpc/scripts.h"

namespace zevu::grpc_run {

void GrpcPreScriptResult::ApplyToRequest(api::GrpcRequestDto&) const {}
void GrpcPostScriptResult::ApplyToResponse(api::GrpcResponseDto&) const {}

GrpcPreScriptResult GrpcScriptService::ExecutePreScript(const Context&, const api::GrpcRequestDto&) const {
  GrpcPreScriptResult out;
  out.executionResult.enabled = false;
  return out;
}

GrpcPostScriptResult GrpcScriptService::ExecutePostScript(const Context&, const api::GrpcRequestDto&,
                                                          const api::GrpcResponseDto&) const {
  GrpcPostScriptResult out;
  out.executionResult.enabled = false;
  return out;
}

}  // namespace zevu::grpc_run
