/*
 * Binds the services and the error table into a handler and answers the two broker-level reads.
 * Both pass the broker's name to the service, then either move its result into the 200 response or
 * map its error.
 */
#include "libs/brokers/redis/handler.h"

#include "libs/brokers/redis/errors.h"

namespace zevu::redis {

// No service is checked for null here; a missing one shows only when an operation uses it.
Handler::Handler(Deps deps)
    : service_(std::move(deps.service)),
      errors_("redis handler error", ErrorTable(), std::move(deps.logger)),
      streams_(std::move(deps.streams)),
      messages_(std::move(deps.messages)),
      channels_(std::move(deps.channels)) {}

Result<api::GetRedisBrokerConfigResponseObject> Handler::GetRedisBrokerConfig(
    Context& ctx, api::GetRedisBrokerConfigRequestObject request) {
  auto r = service_->GetBrokerConfig(ctx, request.BrokerName);
  // The name goes along as a detail because the service's error need not carry it.
  if (!r) return Fail(errors_.Map(r.error(), {{"brokerName", request.BrokerName}}));
  return api::GetRedisBrokerConfig200JSONResponse{std::move(*r)};
}

Result<api::GetRedisBrokerReviewResponseObject> Handler::GetRedisBrokerReview(
    Context& ctx, api::GetRedisBrokerReviewRequestObject request) {
  auto r = service_->GetBrokerReview(ctx, request.BrokerName);
  if (!r) return Fail(errors_.Map(r.error(), {{"brokerName", request.BrokerName}}));
  return api::GetRedisBrokerReview200JSONResponse{std::move(*r)};
}

}  // namespace zevu::redis
