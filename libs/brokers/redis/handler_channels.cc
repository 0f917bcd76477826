// The channel operations of the Redis handler. Unlike the family's other
// operations their failures are not mapped to catalogue codes: a service
// error is answered 500 with its own text, except a broker that is not
// known, which is answered 404 BROKER_NOT_FOUND as everywhere else. A
// publish request the service refuses is a validation error (400; 429 when
// too many repeated publishes run already).
#include <algorithm>

#include "libs/brokers/redis/handler.h"
#include "libs/brokers/repeat/repeat.h"
#include "libs/common/duration/paginate.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/errors/codes/common.h"

namespace zevu::redis {
namespace {

// A broker that is not known is the client's mistake; other failures keep
// their own text.
Error ChannelError(const core::ErrorMap& errors, const Error& err, const std::string& broker) {
  if (err.Is(core::brokers::kErrStorageBrokerNotFound)) return errors.Map(err, {{"brokerName", broker}});
  return err;
}

}  // namespace

Result<api::GetRedisChannelsResponseObject> Handler::GetRedisChannels(Context& ctx,
                                                                      api::GetRedisChannelsRequestObject request) {
  const auto& p = request.Params;
  auto got = channels_->GetChannels(ctx, request.BrokerName, p.Search.value_or(""), p.OnlyFavorites.value_or(false));
  if (!got) return Fail(ChannelError(errors_, got.error(), request.BrokerName));
  auto& list = *got;
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    if (*a.name != *b.name) return *a.name < *b.name;
    return a.isFavorite.value_or(false) && !b.isFavorite.value_or(false);
  });
  auto page = duration::Paginate(list, p.Page, p.PerPage);
  api::GetRedisChannels200JSONResponse out;
  out.items = std::vector<api::RedisChannelDto>(page.items.begin(), page.items.end());
  out.pageCount = page.pages;
  return out;
}

Result<api::GetRedisChannelSubscribersResponseObject> Handler::GetRedisChannelSubscribers(
    Context& ctx, api::GetRedisChannelSubscribersRequestObject request) {
  auto n = channels_->GetChannelSubscribers(ctx, request.BrokerName, request.ChannelName);
  if (!n) return Fail(ChannelError(errors_, n.error(), request.BrokerName));
  api::GetRedisChannelSubscribers200JSONResponse out;
  out.channelName = request.ChannelName;
  out.subscriberCount = *n;
  return out;
}

Result<api::PublishRedisChannelMessageResponseObject> Handler::PublishRedisChannelMessage(
    Context& ctx, api::PublishRedisChannelMessageRequestObject request) {
  auto n = channels_->PublishMessage(ctx, request.BrokerName, request.ChannelName,
                                     request.Body.value_or(api::RedisChannelPublishRequest{}));
  if (!n) {
    const bool full = n.error().Is(repeat::kErrTooManyJobs);
    if (!full && !n.error().Is(kErrBadPublish)) return Fail(ChannelError(errors_, n.error(), request.BrokerName));
    const PublishField* field = n.error().Find<PublishField>();
    return Fail(apierror::ToHTTPError(apierror::New(apierror::kValidationError, {n.error().message()}, {},
                                                    full ? repeat::kTooManyJobsStatus : 0,
                                                    apierror::Details{{"field", field ? field->name : ""}})));
  }
  api::PublishRedisChannelMessage200JSONResponse out;
  out.receiversCount = *n;
  return out;
}

}  // namespace zevu::redis
