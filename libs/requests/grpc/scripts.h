// The gRPC flavour of the request scripts, over the script service's run,
// sandbox and API. A pre-request script sees {url, metadata, messages}
// (every row, enabled or not) as `request`, and `messages` besides; a
// post-response script sees {status, events, metadata, trailers,
// duration, size} as `response`, and `events` besides, with
// zevu.responseStatus() and zevu.responseTime() as its only accessors.
// After the run the extra global is carried back first, then `request` /
// `response`, so where both still hold the list, the record's member wins.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/model/gen/GrpcMessageDto.h"
#include "libs/common/model/gen/GrpcMetadataDto.h"
#include "libs/common/model/gen/GrpcRequestDto.h"
#include "libs/common/model/gen/GrpcResponseDto.h"
#include "libs/common/model/gen/GrpcResponseStatusDto.h"
#include "libs/common/model/gen/GrpcStreamEventDto.h"
#include "libs/common/model/gen/ScriptExecutionDto.h"

namespace zevu::script {
class ScriptService;
}  // namespace zevu::script

namespace zevu::grpc_run {

struct GrpcPreScriptRequest {
  std::string url;
  std::vector<api::GrpcMetadataDto> metadata;
  std::vector<api::GrpcMessageDto> messages;
};

struct GrpcPostScriptResponse {
  api::GrpcResponseStatusDto status;
  std::vector<api::GrpcStreamEventDto> events;
  std::map<std::string, std::string> metadata;
  std::map<std::string, std::string> trailers;
  int64_t duration = 0;
  int64_t size = 0;
};

struct GrpcPreScriptResult {
  std::optional<GrpcPreScriptRequest> modifiedRequest;
  api::ScriptExecutionDto executionResult;
  bool executionAttempted = false;
  // url, metadata and messages become the record's.
  void ApplyToRequest(api::GrpcRequestDto& request) const;
};

struct GrpcPostScriptResult {
  std::optional<GrpcPostScriptResponse> modifiedResponse;
  api::ScriptExecutionDto executionResult;
  bool executionAttempted = false;
  // status, events, metadata and trailers become the record's.
  void ApplyToResponse(api::GrpcResponseDto& response) const;
};

class GrpcScriptService {
 public:
  explicit GrpcScriptService(std::shared_ptr<const script::ScriptService> base) : base_(std::move(base)) {}
  GrpcPreScriptResult ExecutePreScript(const Context& ctx, const api::GrpcRequestDto& request) const;
  GrpcPostScriptResult ExecutePostScript(const Context& ctx, const api::GrpcRequestDto& request,
                                         const api::GrpcResponseDto& response) const;

 private:
  std::shared_ptr<const script::ScriptService> base_;
};

}  // namespace zevu::grpc_run
