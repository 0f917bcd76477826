/*
 * Turns cluster metadata, config descriptions, metric samples and recorded health checks into the
 * interface's types, and changes single node settings. Both services get a client and a broker
 * record from a factory by broker name; the factory built here reads through the broker's admin
 * handle but writes over a separate connection to the node. Service calls that take one node id
 * check it against fresh metadata before they ask for settings or metrics or send a change. Health
 * takes another path: the statistic builder stores completed checks in a book guarded by a mutex,
 * and the broker list reads them from there.
 */
#include "libs/brokers/kafka/nodes/nodes.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>

#include "libs/brokers/kafka/errors.h"
#include "libs/brokers/kafka/service.h"
#include "libs/brokers/kafka/topics/topics.h"
#include "libs/brokers/kafka/wire/wire.h"
#include "libs/brokers/kafka/words.h"
#include "libs/common/json/writer.h"
#include "libs/common/model/gen/KafkaMetricsCollectionError.h"

namespace zevu::kafka {
namespace {

// The size test must come first: with a suffix longer than `s` the unsigned subtraction would wrap
// and substr would throw std::out_of_range.
bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// 2: the broker-wide fifteen-minute rate; 1: its five-minute rate; 0: any
// other sample (per-topic samples carry more than the one "name" label).
int TrafficPriority(const RawMetric& m) {
  if (m.labels.size() != 1) return 0;
  // Lower case makes the match independent of how the exporter spells names:
  // "kafka_server_BrokerTopicMetrics_FifteenMinuteRate" gives 2, the same name ending in
  // "OneMinuteRate" gives 0.
  const std::string name = Lower(m.name);
  if (name.find("brokertopicmetrics") == std::string::npos) return 0;
  if (EndsWith(name, "fifteenminuterate")) return 2;
  if (EndsWith(name, "fiveminuterate")) return 1;
  return 0;
}

// Shares ownership of the admin handle and the broker record, so both outlive the factory call
// that made this client. Reads use the handle; the one write uses only the record's connection
// settings.
class ServiceNodesClient final : public KafkaNodesClient {
 public:
  ServiceNodesClient(std::shared_ptr<Admin> admin, std::shared_ptr<const KafkaBroker> broker)
      : admin_(std::move(admin)), broker_(std::move(broker)) {}
  Result<ClusterMetadata> Metadata(const Context& ctx) override { return admin_->Metadata(ctx); }
  Result<std::vector<TopicConfigs>> DescribeNodeConfigs(const Context& ctx, int64_t node) override {
    // The cast below would turn an id outside 32 bits into another node's id: 4294967297 would
    // become 1. The empty list means "no such resource", which GetBrokerConfig reports as no
    // config found.
    if (node < INT32_MIN || node > INT32_MAX) return std::vector<TopicConfigs>{};
    return admin_->DescribeBrokerConfigs(ctx, static_cast<int32_t>(node));
  }
  Result<std::vector<NamedResult>> SetNodeConfig(const Context& ctx, const BrokerNode& node, const std::string& name,
                                                 const std::string& value) override {
    return SetNodeConfigOverWire(ctx, *broker_, node, name, value);
  }

 private:
  std::shared_ptr<Admin> admin_;
  std::shared_ptr<const KafkaBroker> broker_;
};

}  // namespace

KafkaNodesClientFactory ServiceNodesClients(std::shared_ptr<Service> service) {
  // The returned function keeps the service alive and looks the broker up anew on each call, so a
  // caller gets the record as registered at that moment. An unknown name fails at the first
  // lookup, before an admin handle is asked for.
  return [service = std::move(service)](const std::string& name) -> Result<NodesCluster> {
    ZEVU_ASSIGN_OR_RETURN(auto broker, service->GetBroker(name));
    ZEVU_ASSIGN_OR_RETURN(auto admin, service->AdminByName(name));
    // The record is copied rather than moved, since both the client and the returned cluster hold
    // it.
    return NodesCluster{.client = std::make_shared<ServiceNodesClient>(std::move(admin), broker), .broker = broker};
  };
}

Result<std::vector<NamedResult>> SetNodeConfigOverWire(const Context& ctx, const KafkaBroker& broker,
                                                       const BrokerNode& node, const std::string& name,
                                                       const std::string& value) {
  // Host and port are those of the target node, while the security settings come from the broker
  // record. The connection is opened for this call alone.
  ZEVU_ASSIGN_OR_RETURN(wire::Settings settings, wire::SettingsFor(broker, node.host, node.port));
  ZEVU_ASSIGN_OR_RETURN(auto conn, wire::Connection::Open(ctx, settings));
  // One resource with one set operation: an incremental change leaves the node's other settings as
  // they are. A refusal by the cluster can arrive inside a NamedResult of a successful answer, so
  // callers must look at each result's error too.
  return conn->IncrementalAlterConfigs(ctx,
                                       {{.type = wire::kResourceBroker,
                                         .name = std::to_string(node.id),
                                         .configs = {{.name = name, .operation = wire::kOpSet, .value = value}}}},
                                       /*validate_only=*/false);
}

namespace {

// OK when the cluster lists `node`; else "kafka node %d not found for
// broker %s" (a validation error of the interface, answered at once).
Status NodeListed(const ClusterMetadata& md, const std::string& broker, int64_t node) {
  // The id is compared at its full 64-bit width, so 4294967297 does not match node 1. Callers may
  // narrow the id once this has passed.
  if (std::any_of(md.brokers.begin(), md.brokers.end(), [&](const BrokerNode& n) { return n.id == node; })) return {};
  return Fail("kafka node " + std::to_string(node) + " not found for broker " + broker);
}

}  // namespace

// ---- health ----

void HealthBook::Record(const api::BrokerStatistic& statistic) {
  // Without a name there is no key to file the check under; it is dropped and earlier entries stay
  // as they were.
  if (!statistic.name || statistic.name->empty()) return;
  std::lock_guard lock(mu_);
  latest_[*statistic.name] = statistic;
}

// Returns a copy, so the caller can go on reading it after the lock is released while a sweep
// records the next check.
std::optional<api::BrokerStatistic> HealthBook::Get(const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = latest_.find(name);
  if (it == latest_.end()) return std::nullopt;
  return it->second;
}

api::BrokerStatistic RecordingStatisticBuilder::BuildStatistic(const Context& ctx, const store::model::Broker& row) {
  // The context is looked at after the build because it can end while the check runs. The
  // statistic is returned in either case; only the recording depends on the context, so the book
  // keeps the last completed outcome.
  api::BrokerStatistic s = inner_->BuildStatistic(ctx, row);
  // A check cut short by the end of its sweep says nothing of the broker.
  if (!ctx.Done()) book_->Record(s);
  return s;
}

// ---- metrics as the interface shows them ----

TrafficRates BrokerTrafficRates(const std::vector<RawMetric>& samples) {
  TrafficRates out;
  // The priority of the sample now held for each direction. They are separate, so bytes in may
  // come from a fifteen-minute rate while bytes out falls back to a five-minute one.
  int in_priority = 0, out_priority = 0;
  for (const RawMetric& m : samples) {
    const int priority = TrafficPriority(m);
    // Dropping non-finite values before the comparison keeps a NaN fifteen-minute rate from
    // displacing a usable five-minute one.
    if (priority == 0 || !std::isfinite(m.value)) continue;
    auto label = m.labels.find("name");
    if (label == m.labels.end()) continue;
    const std::string which = Lower(label->second);
    // The result does not depend on which rate comes first. A five-minute 80 followed by a
    // fifteen-minute 100 gives 100, since 2 > 1; in the reverse order 1 > 2 fails and 100 stays.
    // Among samples of equal priority the first is kept.
    if (which == "bytesinpersec" && (!out.bytes_in || priority > in_priority)) {
      out.bytes_in = m.value;
      in_priority = priority;
    } else if (which == "bytesoutpersec" && (!out.bytes_out || priority > out_priority)) {
      out.bytes_out = m.value;
      out_priority = priority;
    }
  }
  return out;
}

api::KafkaMetric MetricToDto(const RawMetric& sample) {
  api::KafkaMetric out;
  out.name = sample.name;
  // JSON has no NaN or infinity: such a sample is listed without a value.
  if (std::isfinite(sample.value)) out.value = sample.value;
  if (!sample.labels.empty()) {
    std::string text;
    // The writer fills `text`, which may be moved out only after the object is closed. The result
    // is a string that holds JSON, such as {"name":"BytesInPerSec"}, not a nested object.
    json::Writer w(text);
    w.BeginObject();
    for (const auto& [k, v] : sample.labels) {  // std::map: sorted keys
      w.Key(k);
      w.String(v);
    }
    w.EndObject();
    out.labels = std::move(text);
  }
  return out;
}

// ---- BrokerInfoService ----

std::vector<api::KafkaRichBrokerDto> BrokerInfoService::GetKafkaBrokers(const Context& ctx) const {
  std::vector<api::KafkaRichBrokerDto> out;
  for (const auto& b : deps_.storage->GetBrokers()) {
    api::KafkaRichBrokerDto dto;
    dto.name = b->Name;
    // Stays in place when there is no health book or the book has no check of this broker yet.
    dto.status = api::ServerStatus(api::ServerStatus::kInitializing);
    if (deps_.health) {
      if (auto h = deps_.health->Get(b->Name)) {
        // A check that does not say whether the broker runs counts as offline.
        const bool up = h->running.value_or(false);
        dto.status = api::ServerStatus(up ? api::ServerStatus::kOnline : api::ServerStatus::kOffline);
        // Set from the message alone, whatever the status is.
        if (h->errorMessage && !h->errorMessage->empty()) {
          api::KafkaMetricsCollectionError e;
          e.message = *h->errorMessage;
          dto.lastError = std::move(e);
        }
      }
    }
    if (deps_.topics) {
      // When the topics cannot be read both counts stay absent, which a reader can tell from a
      // broker with zero topics.
      if (auto topics = deps_.topics(ctx, b->Name)) {
        int64_t online = 0;
        for (const auto& t : *topics) {
          for (const auto& [id, p] : t->Partitions) {
            // A partition with no leader, or with a negative leader id, is not online.
            if (p.Leader && *p.Leader >= 0) ++online;
          }
        }
        dto.topicCount = static_cast<int64_t>(topics->size());
        dto.onlinePartitionCount = online;
      }
    }
    dto.readOnly = false;
    // Topic deletion is listed for every broker; the other features need their properties to be
    // present with a URL that is not empty.
    std::vector<api::KafkaRichBrokerDtoFeatures> features{
        api::KafkaRichBrokerDtoFeatures(api::KafkaRichBrokerDtoFeatures::kTopicDeletion)};
    if (b->SchemaRegistryProperties && !b->SchemaRegistryProperties->url.empty()) {
      features.emplace_back(api::KafkaRichBrokerDtoFeatures::kSchemaRegistry);
    }
    if (b->KsqlDbProperties && !b->KsqlDbProperties->url.empty()) {
      features.emplace_back(api::KafkaRichBrokerDtoFeatures::kKsqlDb);
    }
    if (b->KafkaConnectProperties && !b->KafkaConnectProperties->url.empty()) {
      features.emplace_back(api::KafkaRichBrokerDtoFeatures::kKafkaConnect);
    }
    dto.features = std::move(features);
    out.push_back(std::move(dto));
  }
  return out;
}

Result<api::KafkaBrokerStats> BrokerInfoService::GetBrokerStats(const Context& ctx, const std::string& broker) const {
  // A failure of the factory, such as an unknown broker, is passed on without a prefix; only the
  // metadata failure below gets one.
  ZEVU_ASSIGN_OR_RETURN(NodesCluster c, deps_.clients(broker));
  auto md = c.client->Metadata(ctx);
  if (!md) return Fail(Wrap("failed to get metadata", md.error()));
  api::KafkaBrokerStats s;
  s.brokerCount = static_cast<int64_t>(md->brokers.size());
  // The number of controllers the cluster names: one, or none while it
  // has none (the metadata's id is then -1).
  s.activeControllers = md->controller >= 0 ? 1 : 0;
  int64_t online = 0, offline = 0, in_sync = 0, out_of_sync = 0, under = 0;
  for (const TopicMetadata& t : md->topics) {
    // A topic the cluster answered with an error adds to none of the partition or replica figures.
    if (!t.error.empty()) continue;
    for (const PartitionMetadata& p : t.partitions) {
      (p.leader >= 0 ? online : offline) += 1;
      in_sync += static_cast<int64_t>(p.in_sync.size());
      // Three replicas with two in sync add 1 to out_of_sync and 1 to under; three with none in
      // sync add 3 and 1. The comparison also keeps the unsigned subtraction from wrapping.
      if (p.replicas.size() > p.in_sync.size()) {
        out_of_sync += static_cast<int64_t>(p.replicas.size() - p.in_sync.size());
        ++under;
      }
    }
  }
  s.onlinePartitionCount = online;
  s.offlinePartitionCount = offline;
  s.inSyncReplicasCount = in_sync;
  s.outOfSyncReplicasCount = out_of_sync;
  s.underReplicatedPartitionCount = under;
  return s;
}

Result<std::vector<api::KafkaBrokerConfigDto>> BrokerInfoService::GetBrokerConfig(const Context& ctx,
                                                                                  const std::string& broker,
                                                                                  int64_t node) const {
  ZEVU_ASSIGN_OR_RETURN(NodesCluster c, deps_.clients(broker));
  // A node the cluster does not list would be asked until the request's
  // time-out: answered at once instead.
  auto md = c.client->Metadata(ctx);
  if (!md) return Fail(Wrap("failed to describe broker configs", md.error()));
  ZEVU_RETURN_IF_ERROR(NodeListed(*md, broker, node));
  auto answer = c.client->DescribeNodeConfigs(ctx, node);
  if (!answer) return Fail(Wrap("failed to describe broker configs", answer.error()));
  // One resource was asked for, so only the first answer is read. Its own error is checked
  // separately, because the call can succeed while the cluster refuses the resource.
  if (answer->empty()) return Fail("no config found for broker " + std::to_string(node));
  const TopicConfigs& first = answer->front();
  if (!first.error.empty()) {
    return Fail(Wrap("failed to get broker " + std::to_string(node) + " config", Error(first.error)));
  }
  std::vector<api::KafkaBrokerConfigDto> out;
  out.reserve(first.entries.size());
  for (const ConfigEntry& e : first.entries) {
    // Converted only to get the source in the interface's wording; the other fields come straight
    // from the entry.
    api::TopicConfig t = ToTopicConfig(e);
    api::KafkaBrokerConfigDto dto;
    dto.name = e.name;
    // A setting without a value is shown as empty text, so isSensitive is what tells a withheld
    // secret from a setting that is really empty.
    dto.value = e.value.value_or("");
    dto.isReadOnly = e.read_only;
    dto.isSensitive = e.sensitive;
    if (t.source) dto.source = *t.source;
    out.push_back(std::move(dto));
  }
  return out;
}

// ---- NodesService ----

Result<std::pair<ClusterMetadata, std::shared_ptr<const KafkaBroker>>> NodesService::LoadMetadata(
    const Context& ctx, const std::string& broker, std::shared_ptr<KafkaNodesClient>* client) const {
  ZEVU_ASSIGN_OR_RETURN(NodesCluster c, deps_.clients(broker));
  auto md = c.client->Metadata(ctx);
  // UpdateKafkaNodeConfigByName recognises this failure by the start of its text, so the wording
  // must change in both places together.
  if (!md) return Fail(Wrap("failed to get kafka metadata", md.error()));
  // Written only on success: after a failure the caller's pointer is as it was before.
  if (client) *client = c.client;
  return std::pair{std::move(*md), c.broker};
}

Result<std::vector<api::KafkaNode>> NodesService::GetKafkaNodes(const Context& ctx, const std::string& broker) const {
  ZEVU_ASSIGN_OR_RETURN(auto loaded, LoadMetadata(ctx, broker));
  // The names refer into `loaded`, which therefore has to live to the end of the call. It also
  // keeps the record alive behind the raw pointer given to the collector.
  const auto& [md, record] = loaded;
  std::map<int32_t, std::vector<RawMetric>> samples;
  if (deps_.metrics) samples = deps_.metrics->Collect(ctx, record.get(), md.brokers);
  std::vector<api::KafkaNode> out;
  out.reserve(md.brokers.size());
  for (const BrokerNode& n : md.brokers) {
    api::KafkaNode node;
    node.id = n.id;
    node.host = n.host;
    node.port = n.port;
    // A node without samples is still listed, with both rates absent rather than zero.
    if (auto it = samples.find(n.id); it != samples.end()) {
      TrafficRates rates = BrokerTrafficRates(it->second);
      node.bytesInPerSec = rates.bytes_in;
      node.bytesOutPerSec = rates.bytes_out;
    }
    out.push_back(std::move(node));
  }
  std::sort(out.begin(), out.end(), [](const api::KafkaNode& a, const api::KafkaNode& b) { return a.id < b.id; });
  return out;
}

Result<api::KafkaNodeMetrics> NodesService::GetKafkaNodeMetrics(const Context& ctx, const std::string& broker,
                                                                int64_t node) const {
  ZEVU_ASSIGN_OR_RETURN(auto loaded, LoadMetadata(ctx, broker));
  const auto& [md, record] = loaded;
  // Has to come before the narrowing cast below, which could otherwise pick the samples of a
  // different node.
  ZEVU_RETURN_IF_ERROR(NodeListed(md, broker, node));
  std::map<int32_t, std::vector<RawMetric>> samples;
  if (deps_.metrics) samples = deps_.metrics->Collect(ctx, record.get(), md.brokers);
  api::KafkaNodeMetrics out;
  // Makes the list present even when it stays empty, so a node without samples answers an empty
  // list and not a missing field.
  out.metrics.emplace();
  if (auto it = samples.find(static_cast<int32_t>(node)); it != samples.end()) {
    out.metrics->reserve(it->second.size());
    for (const RawMetric& m : it->second) out.metrics->push_back(MetricToDto(m));
  }
  return out;
}

Result<std::vector<api::KafkaNodesLogdirs>> NodesService::GetAllKafkaNodesLogdirs(
    const Context& ctx, const std::string& broker, const std::optional<std::vector<int64_t>>& nodes) const {
  // Only the outcome counts: the metadata is dropped, but an unknown broker or a cluster that does
  // not answer is still an error.
  ZEVU_RETURN_IF_ERROR(LoadMetadata(ctx, broker));
  if (nodes) {
    std::string requested;
    for (int64_t n : *nodes) requested += (requested.empty() ? "" : ",") + std::to_string(n);
    deps_.logger.Debug("kafka logdirs endpoint is not implemented yet, returning empty result",
                       {log::F("broker", broker), log::F("requestedNodes", requested)});
  }
  return std::vector<api::KafkaNodesLogdirs>{};
}

Status NodesService::UpdateKafkaNodeConfigByName(const Context& ctx, const std::string& broker, int64_t node,
                                                 const std::string& name,
                                                 const std::optional<api::KafkaNodeConfigItem>& item) const {
  // Refused before the cluster is contacted. A value that is present but empty passes and is sent
  // as it is.
  if (!item || !item->value) return Fail(InvalidRequest("config value is required"));
  std::shared_ptr<KafkaNodesClient> client;
  // The change goes to the node itself: its address comes from the
  // cluster's metadata.
  auto loaded = LoadMetadata(ctx, broker, &client);
  if (!loaded) {
    // LoadMetadata fails in two ways. A failed metadata read gets the update's prefix; a failure
    // to find the broker or its client goes out unchanged, so its own message stays at the front.
    if (loaded.error().message().starts_with("failed to get kafka metadata")) {
      return Fail(Wrap("failed to update kafka node config", loaded.error()));
    }
    return Fail(loaded.error());
  }
  const ClusterMetadata& md = loaded->first;
  auto it = std::find_if(md.brokers.begin(), md.brokers.end(), [&](const BrokerNode& n) { return n.id == node; });
  // The search above used the same test as NodeListed, so this call always fails here; it is made
  // for its message.
  if (it == md.brokers.end()) return NodeListed(md, broker, node);
  auto answer = client->SetNodeConfig(ctx, *it, name, *item->value);
  if (!answer) return Fail(Wrap("failed to update kafka node config", answer.error()));
  // An answer that arrived can still carry a refusal for the node. The first one found becomes the
  // error; without one the change counts as done.
  for (const NamedResult& r : *answer) {
    if (!r.error.empty()) {
      return Fail(
          Wrap("failed to update kafka node config " + name + " for broker " + std::to_string(node), Error(r.error)));
    }
  }
  return {};
}

}  // namespace zevu::kafka
