#include "libs/brokers/redis/adapter.h"

#include <charconv>

namespace zevu::redis {

Adapter::Adapter(std::shared_ptr<Service> service, log::Logger logger, std::shared_ptr<const Streams> streams)
    : service_(std::move(service)), streams_(std::move(streams)), logger_(std::move(logger)) {}

void Adapter::UpdateBrokers(const Context& ctx, const std::vector<store::model::Broker>& rows) {
  std::vector<RedisBroker> brokers;
  for (const auto& row : rows) {
    if (row.Type == mapper::RedisMapper::kType) brokers.push_back(mapper_.MapEntityToInternal(row));
  }
  service_->UpdateBrokers(ctx, std::move(brokers));
}

void Adapter::VerifyBroker(const Context& ctx, store::model::Broker& row, bool) {
  // The warnings mode changes nothing: a Redis check has no optional parts.
  core::RecordCheck(logger_, row, {.status = service_->Verify(ctx, mapper_.MapEntityToInternal(row)), .warnings = {}});
}

Result<std::vector<core::Queue>> Adapter::GetAllQueues(const Context& ctx, const store::model::Broker& row) {
  if (!streams_) return std::vector<core::Queue>{};
  return streams_->GetAllQueues(ctx, row.Name);
}

void Adapter::ClearCache(const std::vector<std::string>& names) {
  for (const auto& name : names) {
    logger_.Debug("clearing cache for broker", {log::F("broker", name)});
    service_->ClearCacheForBrokerName(name);
  }
}

namespace {

int64_t ReadInt(const std::optional<std::string>& s) {
  int64_t v = 0;
  if (!s) return 0;
  auto [p, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
  return ec == std::errc() && p == s->data() + s->size() ? v : 0;
}

}  // namespace

api::BrokerStatistic StatisticBuilder::BuildStatistic(const Context& ctx, const store::model::Broker& row) {
  api::BrokerStatistic s{.name = row.Name, .type = api::BrokerType(row.Type)};
  auto fail = [&](const Error& e) {
    s.status = api::BrokerStatus(api::BrokerStatus::kError);
    s.running = false;
    s.errorMessage = e.message().empty() ? "unknown error" : e.message();
    return s;
  };
  auto broker = service_->storage()->GetBrokerByNameOrError(row.Name);
  if (!broker) return fail(broker.error());
  if (auto st = service_->Verify(ctx, **broker); !st) return fail(st.error());
  auto review = service_->GetBrokerReview(ctx.WithTimeout(kPingLimit), row.Name);
  if (!review) return fail(review.error());
  s.uptimeInMillis = ReadInt(review->uptimeInSeconds) * 1000;
  s.memUsed = ReadInt(review->usedMemory);
  const bool up = !review->redisMode.value_or("").empty();
  s.running = up;
  s.status = api::BrokerStatus(up ? api::BrokerStatus::kRunning : api::BrokerStatus::kError);
  return s;
}

}  // namespace zevu::redis
