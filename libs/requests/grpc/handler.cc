#include "libs/requests/grpc/handler.h"

#include <cstring>
#include <utility>

#include "api/gen/grpc/types.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/errors/codes/common.h"
#include "libs/requests/grpc/call.h"
#include "libs/requests/grpc/errors.h"
#include "libs/requests/grpc/proto.h"

namespace zevu::grpc_run {
namespace {

Error InvalidBody() {
  return apierror::ToHTTPError(apierror::New(apierror::kValidationError, {"invalid request body"}, {}, 0,
                                             apierror::Details{{"field", std::string("body")}}));
}

std::optional<apierror::Details> ProtoId(int64_t id) {
  if (id == 0) return std::nullopt;
  return apierror::Details{{"protoId", id}};
}

class BytesSource final : public api::ByteSource {
 public:
  explicit BytesSource(std::string bytes) : bytes_(std::move(bytes)) {}
  Result<size_t> Read(char* buf, size_t n) override {
    size_t k = std::min(n, bytes_.size() - at_);
    std::memcpy(buf, bytes_.data() + at_, k);
    at_ += k;
    return k;
  }

 private:
  std::string bytes_;
  size_t at_ = 0;
};

bool BlankUrl(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

std::string_view TrimUrl(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

GrpcHandler::GrpcHandler(std::shared_ptr<const GrpcService> service, std::shared_ptr<const ProtoSourceService> protos,
                         log::Logger logger)
    : service_(std::move(service)), protos_(std::move(protos)), logger_(std::move(logger)) {}

Result<api::GetGrpcMethodsResponseObject> GrpcHandler::GetGrpcMethods(Context& ctx,
                                                                      api::GetGrpcMethodsRequestObject request) {
  const int64_t id = request.Params.ProtoSourceId.value_or(0);
  const bool by_id = id != 0;
  const bool by_url = request.Params.Url && !BlankUrl(*request.Params.Url);
  if (by_id == by_url) {
    return Fail(apierror::ToHTTPError(
        apierror::New(apierror::kValidationError, {"exactly one of protoSourceId or url must be provided"})));
  }
  Result<std::vector<api::GrpcMethodDto>> methods =
      by_id ? protos_->ListMethods(ctx, id) : service_->ListMethodsFromURL(ctx, TrimUrl(*request.Params.Url));
  if (!methods) return Fail(GrpcHTTPError(logger_, methods.error(), by_id ? ProtoId(id) : std::nullopt));
  return api::GetGrpcMethods200JSONResponse{std::move(*methods)};
}

Result<api::CreateGrpcProtoResponseObject> GrpcHandler::CreateGrpcProto(Context& ctx,
                                                                        api::CreateGrpcProtoRequestObject request) {
  if (request.Body.exchange == nullptr) return Fail(InvalidBody());
  auto created = protos_->Create(ctx, request.Body.Data(), request.Params.Name);
  if (!created) return Fail(GrpcHTTPError(logger_, created.error()));
  return api::CreateGrpcProto200JSONResponse{std::move(*created)};
}

Result<api::DeleteGrpcProtoResponseObject> GrpcHandler::DeleteGrpcProto(Context& ctx,
                                                                        api::DeleteGrpcProtoRequestObject request) {
  if (auto st = protos_->Delete(ctx, request.Id); !st) {
    return Fail(GrpcHTTPError(logger_, st.error(), ProtoId(request.Id)));
  }
  return api::DeleteGrpcProto200Response{};
}

Result<api::GetGrpcProtoResponseObject> GrpcHandler::GetGrpcProto(Context& ctx,
                                                                  api::GetGrpcProtoRequestObject request) {
  auto bytes = protos_->Get(ctx, request.Id);
  if (!bytes) return Fail(GrpcHTTPError(logger_, bytes.error(), ProtoId(request.Id)));
  const auto length = static_cast<int64_t>(bytes->size());
  return api::GetGrpcProto200ApplicationoctetStreamResponse{std::make_shared<BytesSource>(std::move(*bytes)), length};
}

Result<api::UpdateGrpcProtoResponseObject> GrpcHandler::UpdateGrpcProto(Context& ctx,
                                                                        api::UpdateGrpcProtoRequestObject request) {
  if (request.Body.exchange == nullptr) return Fail(InvalidBody());
  auto updated = protos_->Update(ctx, request.Id, request.Body.Data());
  if (!updated) return Fail(GrpcHTTPError(logger_, updated.error(), ProtoId(request.Id)));
  return api::UpdateGrpcProto200JSONResponse{std::move(*updated)};
}

Result<api::SendGrpcRequestResponseObject> GrpcHandler::SendGrpcRequest(Context& ctx,
                                                                        api::SendGrpcRequestRequestObject request) {
  if (!request.Body) return Fail(InvalidBody());
  auto answer = service_->SendGrpcRequest(ctx, *request.Body);
  if (!answer) return Fail(GrpcHTTPError(logger_, answer.error()));
  return api::SendGrpcRequest200JSONResponse{std::move(*answer)};
}

}  // namespace zevu::grpc_run
