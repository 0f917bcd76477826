// The Kafka family's client: one librdkafka handle behind the small
// interface the service uses, so that tests give the service a fake. The
// real client keeps librdkafka in client.cc.
//
// A handle starts connecting to its bootstrap addresses when it is made;
// librdkafka tries every address of the list and reconnects on its own.
// Each call waits at most as long as its Context allows and fails early,
// with librdkafka's own reason, when every broker of the handle is down or
// the brokers refused the handle's credentials. A call that gives up leaves
// nothing blocked on the caller's thread: the librdkafka request still in
// flight ends on a thread of the client's own, bounded by the same time.
// Safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libs/brokers/kafka/config.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"

namespace zevu::kafka {

// Every broker of the handle is down; the text carries the last reason
// librdkafka gave (a refused connection, a failed TLS handshake ...).
inline constexpr Sentinel kErrAllBrokersDown{"all kafka brokers are down"};
// The brokers refused the SASL credentials; the text is librdkafka's.
inline constexpr Sentinel kErrAuthentication{"kafka authentication failed"};
// The cluster did not answer within the call's time.
inline constexpr Sentinel kErrNoAnswer{"no answer from kafka"};

struct BrokerNode {
  int32_t id = 0;
  std::string host;
  int port = 0;
  bool operator==(const BrokerNode&) const = default;
};

struct PartitionMetadata {
  int32_t id = 0;
  int32_t leader = -1;
  std::vector<int32_t> replicas;
  std::vector<int32_t> in_sync;
};

struct TopicMetadata {
  std::string name;
  std::vector<PartitionMetadata> partitions;
  std::string error;      // the broker's error for this topic, "" when none
  bool internal = false;  // a topic the cluster keeps for itself
};

struct ClusterMetadata {
  std::vector<BrokerNode> brokers;
  std::vector<TopicMetadata> topics;  // empty unless the topics were asked for
  int32_t answered_by = -1;       // id of the broker that answered
  int32_t controller = -1;        // id of the cluster's controller; -1 when it names none
};

class Admin;  // admin.h

class Client {
 public:
  virtual ~Client() = default;
  // A Metadata request: the cluster's brokers, and with `all_topics` the
  // partitions of every topic (never creating one).
  virtual Result<ClusterMetadata> Metadata(const Context& ctx, bool all_topics) = 0;
  // Ends the handle; its threads end in the background.
  virtual void Close() = 0;
  // The administration requests over the same handle (admin.h); null when
  // this client serves none or is closed.
  virtual std::shared_ptr<Admin> admin() { return nullptr; }
};

using ClientFactory = std::function<Result<std::shared_ptr<Client>>(const ClientConfig&)>;

// A librdkafka client; librdkafka's log lines go to `logger` at debug.
Result<std::shared_ptr<Client>> NewRdKafkaClient(const ClientConfig& config, const log::Logger& logger);
// The factory of real clients that log to `logger`.
ClientFactory RdKafkaClientFactory(log::Logger logger);

}  // namespace zevu::kafka
