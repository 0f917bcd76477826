/*
 * Turns stored broker rows into the Redis service's own form and passes updates, checks and cache
 * clearing on to it. Queue listing goes to the optional streams object instead, and the statistic
 * builder fills its figures from the service's review of a broker.
 */
#include "libs/brokers/redis/adapter.h"

#include <charconv>

namespace zevu::redis {

Adapter::Adapter(std::shared_ptr<Service> service, log::Logger logger, std::shared_ptr<const Streams> streams)
    : service_(std::move(service)), streams_(std::move(streams)), logger_(std::move(logger)) {}

// Rows of other families are dropped. With no Redis row at all, the service still receives an
// empty list.
void Adapter::UpdateBrokers(const Context& ctx, const std::vector<store::model::Broker>& rows) {
  std::vector<RedisBroker> brokers;
  for (const auto& row : rows) {
    if (row.Type == RedisMapper::kType) brokers.push_back(mapper_.MapEntityToInternal(row));
  }
  service_->UpdateBrokers(ctx, std::move(brokers));
}

void Adapter::VerifyBroker(const Context& ctx, store::model::Broker& row, bool) {
  // The warnings mode changes nothing: a Redis check has no optional parts.
  core::RecordCheck(logger_, row, {.status = service_->Verify(ctx, mapper_.MapEntityToInternal(row)), .warnings = {}});
}

Result<std::vector<core::Queue>> Adapter::GetAllQueues(const Context& ctx, const store::model::Broker& row) {
  // Without a streams object the answer is a successful empty list, not an error.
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

// The whole text must be a number: "42" gives 42, while an absent value, "", "42kB", "+42" or a
// number beyond 64 bits gives 0.
int64_t ReadInt(const std::optional<std::string>& s) {
  int64_t v = 0;
  if (!s) return 0;
  auto [p, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
  return ec == std::errc() && p == s->data() + s->size() ? v : 0;
}

}  // namespace

Status StatisticBuilder::AddFigures(const Context& ctx, const store::model::Broker& row, api::BrokerStatistic& s) {
  // A failed review returns here, before any field of s is written.
  ZEVU_ASSIGN_OR_RETURN(auto review, service()->GetBrokerReview(ctx.WithTimeout(kPingLimit), row.Name));
  // Seconds become milliseconds: "90" is stored as 90000.
  s.uptimeInMillis = ReadInt(review.uptimeInSeconds) * 1000;
  s.memUsed = ReadInt(review.usedMemory);
  // An absent mode and an empty one both count as down; that result is reported through s, while
  // the call itself succeeds.
  const bool up = !review.redisMode.value_or("").empty();
  s.running = up;
  s.status = api::BrokerStatus(up ? api::BrokerStatus::kRunning : api::BrokerStatus::kError);
  return {};
}

}  // namespace zevu::redis
