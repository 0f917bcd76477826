#include "libs/brokers/rabbitmq/adapter.h"

namespace zevu::rabbitmq {

Adapter::Adapter(std::shared_ptr<Service> service, log::Logger logger)
    : service_(std::move(service)), logger_(std::move(logger)) {}

void Adapter::UpdateBrokers(const Context&, const std::vector<store::model::Broker>& rows) {
  std::vector<RabbitBroker> brokers;
  for (const auto& row : rows) {
    if (row.Type == RabbitMapper::kType) brokers.push_back(mapper_.MapEntityToInternal(row));
  }
  std::vector<std::string> dropped = service_->UpdateBrokers(std::move(brokers));
  if (!dropped.empty()) ClearCache(dropped);
}

void Adapter::VerifyBroker(const Context& ctx, store::model::Broker& row, bool) {
  core::RecordCheck(logger_, row, {.status = service_->Verify(ctx, mapper_.MapEntityToInternal(row)), .warnings = {}});
}

Result<std::vector<core::Queue>> Adapter::GetAllQueues(const Context& ctx, const store::model::Broker& row) {
  ZEVU_ASSIGN_OR_RETURN(std::vector<std::string> names, service_->GetAllQueueNames(ctx, row.Name));
  std::vector<core::Queue> out;
  out.reserve(names.size());
  for (auto& n : names) {
    out.push_back(core::Queue{.Name = std::move(n),
                              .Type = std::string(core::kQueueTypeQueue),
                              .BrokerName = row.Name,
                              .BrokerType = std::string(RabbitMapper::kType)});
  }
  return out;
}

void Adapter::ClearCache(const std::vector<std::string>& names) {
  for (const auto& name : names) logger_.Debug("clearing cache for broker", {log::F("broker", name)});
}

Status StatisticBuilder::AddFigures(const Context& ctx, const store::model::Broker& row, api::BrokerStatistic& s) {
  ZEVU_ASSIGN_OR_RETURN(auto review, service()->GetBrokerReview(ctx, row.Name));
  s.uptimeInMillis = review.uptimeInMillis;
  s.running = review.running.value_or(false);
  s.memUsed = review.memUsed;
  s.diskFree = review.diskFree;
  if (!s.running.value_or(false)) s.status = api::BrokerStatus(api::BrokerStatus::kError);
  return {};
}

}  // namespace zevu::rabbitmq
