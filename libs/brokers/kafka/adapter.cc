/*
 * Brings the Kafka service in line with the stored broker rows: it compares the new rows with the
 * storage, replaces the storage, clears what belonged to departed brokers, and asks the topic
 * cache for refreshes where needed. Checks use the settings of the row they are given, while queue
 * listings find the broker in the service by name. The mutex guards only the topic cache pointer,
 * which is copied out first so that no cache call runs under the lock.
 */
#include "libs/brokers/kafka/adapter.h"

#include <map>
#include <set>

#include "libs/brokers/kafka/client.h"

namespace zevu::kafka {
namespace {

// Folds a companion service into one comparable string: absent gives "", an address without
// security gives the address, and with security it gives "address|BASIC", for example. Other
// security fields stay out of the key, so changing them does not count as a change.
template <class Props>
std::string CompanionKey(const std::optional<Props>& p) {
  if (!p) return "";
  if (!p->security) return p->url;
  return p->url + "|" + p->security->type;
}

}  // namespace

bool EqualKafkaBroker(const KafkaBroker& a, const KafkaBroker& b) {
  return a.Name == b.Name && a.BootstrapServers == b.BootstrapServers && a.ID == b.ID && a.Enabled == b.Enabled &&
         CompanionKey(a.SchemaRegistryProperties) == CompanionKey(b.SchemaRegistryProperties) &&
         CompanionKey(a.KsqlDbProperties) == CompanionKey(b.KsqlDbProperties) &&
         CompanionKey(a.KafkaConnectProperties) == CompanionKey(b.KafkaConnectProperties);
}

Adapter::Adapter(std::shared_ptr<Service> service, log::Logger logger)
    : service_(std::move(service)), logger_(std::move(logger)) {}

Adapter::~Adapter() = default;

void Adapter::SetTopicCache(std::shared_ptr<TopicCache> cache) {
  std::lock_guard lock(mu_);
  topics_ = std::move(cache);
}

std::shared_ptr<TopicCache> Adapter::topic_cache() const {
  std::lock_guard lock(mu_);
  return topics_;
}

void Adapter::UpdateBrokers(const Context&, const std::vector<store::model::Broker>& rows) {
  std::vector<KafkaBroker> fresh;
  for (const auto& row : rows) {
    if (row.Type == KafkaMapper::kType) fresh.push_back(mapper_.MapEntityToInternal(row));
  }
  // The old records must be read before the storage is replaced below, or there would be nothing
  // to compare with.
  std::map<std::string, KafkaBrokerStorage::Record> old;
  for (auto& rec : service_->storage()->GetBrokers()) old.emplace(rec->Name, rec);
  std::set<std::string> names;
  std::vector<std::string> changed;
  for (const auto& b : fresh) {
    names.insert(b.Name);
    auto it = old.find(b.Name);
    if (it == old.end() || !EqualKafkaBroker(*it->second, b)) changed.push_back(b.Name);
  }
  std::vector<std::string> removed;
  for (const auto& [name, rec] : old) {
    if (!names.contains(name)) removed.push_back(name);
  }
  // The names are copied now because fresh is moved into the storage on the next step.
  std::vector<std::string> all;
  for (const auto& b : fresh) all.push_back(b.Name);
  service_->storage()->UpdateBrokers(std::move(fresh));
  if (!removed.empty()) ClearCache(removed);
  const std::vector<std::string>* refresh = nullptr;
  if (!changed.empty()) {
    refresh = &changed;
  } else if (removed.empty()) {
    // With a and b stored, a row for a alone gives removed = {b} and no refresh, while the same
    // two rows again refresh both.
    refresh = &all;
  }
  if (refresh == nullptr) return;
  auto topics = topic_cache();
  for (const std::string& name : *refresh) {
    logger_.Debug("updating cache for broker", {log::F("broker", name)});
    // The refresh outlives the caller: it runs on a context of its own.
    if (topics) topics->UpdateCache(Context::Background(), name);
  }
}

void Adapter::VerifyBroker(const Context& ctx, store::model::Broker& row, bool warnings_mode) {
  // The verdict is written into the caller's row, so the row is both input and output here.
  core::RecordCheck(logger_, row, service_->CheckBroker(ctx, mapper_.MapEntityToInternal(row), warnings_mode));
}

Result<std::vector<core::Queue>> Adapter::GetAllQueues(const Context& ctx, const store::model::Broker& row) {
  ZEVU_ASSIGN_OR_RETURN(std::vector<std::string> topics, service_->GetTopics(ctx, row.Name));
  std::vector<core::Queue> out;
  out.reserve(topics.size());
  for (auto& t : topics) {
    out.push_back({.Name = std::move(t),
                   .Type = std::string(core::kQueueTypeTopic),
                   .BrokerName = row.Name,
                   .BrokerType = std::string(KafkaMapper::kType)});
  }
  return out;
}

void Adapter::ClearCache(const std::vector<std::string>& names) {
  auto topics = topic_cache();
  for (const auto& name : names) {
    logger_.Debug("clearing cache for broker", {log::F("broker", name)});
    service_->ClearCacheForBrokerName(name);
    if (topics) topics->EvictCacheForBroker(name);
    if (gone_) gone_(name);
  }
}

}  // namespace zevu::kafka
