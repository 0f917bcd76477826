// The Kafka family's administration gateway: the few cluster requests that
// the topic catalogue, the topic administration and the consumer groups
// make, as plain records. The librdkafka client serves them over its own
// handle (admin.cc); tests give fakes that answer what a real cluster
// answers, where librdkafka's mock cluster serves no such request.
//
// Every call waits at most as long as its Context allows (and never longer
// than kRequestTimeout). A call fails as a whole only when the exchange
// failed; what the cluster refused for one topic, partition or group comes
// back in that entry's `error` ("" when none), as the cluster answers it.
// Safe from any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libs/brokers/kafka/client.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"

namespace zevu::kafka {

// The special timestamps of a ListOffsets request.
inline constexpr int64_t kOffsetEarliest = -2;
inline constexpr int64_t kOffsetLatest = -1;

// Where a configuration value comes from, numbered as the cluster numbers
// them.
enum class ConfigSourceKind : int {
  kUnknown = 0,
  kDynamicTopic = 1,
  kDynamicBroker = 2,
  kDynamicDefaultBroker = 3,
  kStaticBroker = 4,
  kDefault = 5,
};

// One of the settings a configuration value is taken from.
struct ConfigSynonym {
  std::string name;
  std::optional<std::string> value;
  ConfigSourceKind source = ConfigSourceKind::kUnknown;
  bool operator==(const ConfigSynonym&) const = default;
};

struct ConfigEntry {
  std::string name;
  // Absent when the cluster gave no value (it hides sensitive values).
  std::optional<std::string> value;
  ConfigSourceKind source = ConfigSourceKind::kUnknown;
  bool read_only = false;
  bool sensitive = false;
  // The settings the value is taken from, the one in force first (the
  // topic's own, then the broker's, then the built-in default); empty when
  // the cluster gave none.
  std::vector<ConfigSynonym> synonyms;
  bool operator==(const ConfigEntry&) const = default;
};

// Error codes of the Kafka protocol that callers tell apart.
inline constexpr int32_t kCodeUnknownTopicOrPartition = 3;
inline constexpr int32_t kCodeTopicAlreadyExists = 36;

// The configuration of one topic, or the cluster's error for it.
struct TopicConfigs {
  std::string topic;
  std::string error;
  int32_t code = 0;  // the error's protocol code, 0 when none
  std::vector<ConfigEntry> entries;  // in the cluster's order
};

struct TopicPartition {
  std::string topic;
  int32_t partition = 0;
  auto operator<=>(const TopicPartition&) const = default;
};

// One partition's answer: an offset, or the cluster's error for it.
struct PartitionOffset {
  std::string topic;
  int32_t partition = 0;
  int64_t offset = -1;
  std::string error;
  int32_t code = 0;
};

struct NewTopic {
  std::string name;
  int32_t partitions = 1;
  int32_t replication_factor = 1;
  std::vector<std::pair<std::string, std::string>> configs;
};

// The cluster's answer for one named thing (a topic, a group): "" when it
// did what was asked.
struct NamedResult {
  std::string name;
  std::string error;
  int32_t code = 0;
};

// One group the cluster lists.
struct GroupListing {
  std::string id;
  std::string protocol_type;  // "consumer", "connect" ... ; "" for offset-only groups
};

struct GroupMember {
  std::string member_id;
  std::string client_id;
  std::string client_host;
  std::string metadata;    // the member's subscription, consumer-protocol bytes
  std::string assignment;  // the member's assignment, consumer-protocol bytes
};

// One group as its coordinator describes it.
struct GroupDescription {
  std::string id{};
  std::string error{};  // the group's error code as text, "" when none
  std::string state{};  // as the broker says it: "Stable", "Empty", "Dead" ...
  std::string protocol_type{};
  std::string protocol{};  // the assignor's name
  std::optional<BrokerNode> coordinator{};
  std::vector<GroupMember> members{};
};

// A group's committed offsets, or its error.
struct GroupOffsets {
  std::string error;                     // the group-level error, "" when none
  std::vector<PartitionOffset> offsets;  // -1: nothing committed there
};

class Admin {
 public:
  virtual ~Admin() = default;

  // The brokers and every topic of the cluster (never creating one).
  virtual Result<ClusterMetadata> Metadata(const Context& ctx) = 0;
  // One DescribeConfigs request for these topics (with synonyms, no
  // documentation): one answer per topic.
  virtual Result<std::vector<TopicConfigs>> DescribeTopicConfigs(const Context& ctx,
                                                                 const std::vector<std::string>& topics) = 0;
  // The offset of each partition at `timestamp` (kOffsetEarliest,
  // kOffsetLatest, or milliseconds since the epoch: the first offset whose
  // record is that old or newer, -1 when there is none), reading
  // uncommitted records.
  virtual Result<std::vector<PartitionOffset>> ListOffsets(const Context& ctx,
                                                           const std::vector<TopicPartition>& partitions,
                                                           int64_t timestamp) = 0;

  virtual Result<std::vector<NamedResult>> CreateTopics(const Context& ctx, const std::vector<NewTopic>& topics) = 0;
  virtual Result<std::vector<NamedResult>> DeleteTopics(const Context& ctx, const std::vector<std::string>& topics) = 0;
  // Raises the topic's partition count to `total`.
  virtual Result<std::vector<NamedResult>> CreatePartitions(const Context& ctx, const std::string& topic,
                                                            int32_t total) = 0;
  // The cluster's AlterConfigs: the topic's dynamic settings become exactly
  // `configs`; every setting not named returns to its default.
  virtual Result<std::vector<NamedResult>> AlterTopicConfigs(
      const Context& ctx, const std::string& topic, const std::vector<std::pair<std::string, std::string>>& configs) = 0;

  // The groups of every broker of the cluster.
  virtual Result<std::vector<GroupListing>> ListGroups(const Context& ctx) = 0;
  // The groups, each described by its coordinator, in the order of `ids`.
  // A group the cluster does not know is answered as it answers one: state
  // "Dead", no members.
  virtual Result<std::vector<GroupDescription>> DescribeGroups(const Context& ctx,
                                                               const std::vector<std::string>& ids) = 0;
  // The group's committed offsets on `partitions` (all of them when empty).
  virtual Result<GroupOffsets> FetchOffsets(const Context& ctx, const std::string& group,
                                            const std::vector<TopicPartition>& partitions) = 0;
  // Commits `offsets` for the group as an administrator (no member, no
  // generation); the answer holds the cluster's verdict per partition.
  virtual Result<std::vector<PartitionOffset>> CommitOffsets(const Context& ctx, const std::string& group,
                                                             const std::vector<PartitionOffset>& offsets) = 0;
  virtual Result<std::vector<NamedResult>> DeleteGroups(const Context& ctx, const std::vector<std::string>& ids) = 0;

  // The brokers and the one topic (absent from `topics` when the cluster
  // does not know it). Read from the whole cluster's Metadata: a request
  // for the one topic would make it on clusters that make topics when
  // asked for (librdkafka's mock cluster, brokers before 0.11).
  virtual Result<ClusterMetadata> TopicMetadata(const Context& ctx, const std::string& topic);
  // One DescribeConfigs request for the settings of one broker of the
  // cluster (by its node id), answered by that broker: every entry, no
  // synonyms, no documentation; `topic` of an answer holds the node id.
  // A cluster that serves no such request fails by default.
  virtual Result<std::vector<TopicConfigs>> DescribeBrokerConfigs(const Context& ctx, int32_t node);
  // A broker of the cluster the client already knows (from its last
  // metadata), without asking; none by default.
  virtual std::optional<int32_t> KnownBroker() { return std::nullopt; }
  // Deletes the records below each entry's offset in its partition
  // (kOffsetLatest: every record, up to the high watermark). The answer
  // gives each partition's new earliest offset, or the cluster's error for
  // it. A cluster that serves no deletion fails by default.
  virtual Result<std::vector<PartitionOffset>> DeleteRecords(const Context& ctx,
                                                             const std::vector<PartitionOffset>& before);
};

// Names of the topics the cluster keeps for itself; librdkafka's metadata
// does not carry the cluster's own flag.
bool IsInternalTopicName(std::string_view name);

// A topic zevu never deletes, recreates or clears: one the cluster marks
// internal, and any other of the cluster's own "__" topics (its metadata
// log, the share groups' state, a newer version's own). Deleting
// __consumer_offsets loses every group's committed offsets.
bool IsClusterOwnTopic(std::string_view name);
// "Topic deletion restricted: ..." (answered TOPIC_DELETION_IS_RESTRICTED,
// 400) for such a topic, else OK.
Status RefuseClusterOwnTopic(std::string_view name);

namespace rdk {
class Handle;  // rdkafka.h
}
// The gateway over a librdkafka handle (client.cc makes one for its
// clients); `metadata` answers Metadata.
std::shared_ptr<Admin> NewRdKafkaAdmin(std::shared_ptr<rdk::Handle> handle, std::string bootstrap,
                                       std::function<Result<ClusterMetadata>(const Context&)> metadata);

}  // namespace zevu::kafka
