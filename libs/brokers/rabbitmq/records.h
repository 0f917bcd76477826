// The records of the RabbitMQ management interface that the family reads,
// decoded from its JSON answers (client.cc). A missing key or null leaves
// the zero value; a value of another JSON type fails the decode, except
// the fields read leniently (a channel's "number" and "consumer_count",
// the ports of listeners and contexts: a number or a decimal string).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "libs/common/json/types.h"

namespace zevu::rabbitmq {

using Arguments = std::map<std::string, json::Any>;

struct ApiOverview {
  std::string management_version, rabbitmq_version, erlang_version, erlang_full_version, node, product_name,
      cluster_name;
  int64_t statistics_db_event_queue = 0;
  struct ObjectTotals {
    int64_t consumers = 0, queues = 0, exchanges = 0, connections = 0, channels = 0;
  };
  std::optional<ObjectTotals> object_totals;
  struct QueueTotals {
    int64_t messages = 0, messages_ready = 0, messages_unacknowledged = 0;
  };
  std::optional<QueueTotals> queue_totals;
  struct Listener {
    std::string protocol;
    int64_t port = 0;
  };
  std::vector<Listener> listeners;
  struct ContextEntry {
    std::string description;
    int64_t port = 0;
  };
  std::vector<ContextEntry> contexts;
  struct ExchangeType {
    std::string name;
    bool enabled = false;
  };
  std::vector<ExchangeType> exchange_types;
};

struct RabbitNode {
  std::string name;
  int64_t uptime = 0, disk_free = 0, disk_free_limit = 0, mem_used = 0, mem_limit = 0;
  bool running = false;
  int64_t connection_created = 0, connection_closed = 0, channel_created = 0, channel_closed = 0, queue_declared = 0,
          queue_created = 0, queue_deleted = 0;
  std::vector<std::string> enabled_plugins;
  struct App {
    std::string name, version;
  };
  std::vector<App> applications;
  std::string db_dir;
  bool disk_free_alarm = false, mem_alarm = false;
  int64_t fd_total = 0, proc_total = 0, sockets_total = 0, mnesia_disk_tx_count = 0, mnesia_ram_tx_count = 0;
  std::string rates_mode;
};

struct RabbitConnection {
  std::string name, host;
  int64_t port = 0;
  std::string peer_host;
  int64_t peer_port = 0;
  std::string user, state, type, protocol, auth_mechanism;
  int64_t channel_max = 0, channels = 0, frame_max = 0;
  std::string node;
  int64_t timeout = 0;
  std::optional<int64_t> connected_at;  // milliseconds since 1970
  std::string action_user, vhost;
};

struct RabbitChannel {
  std::string name, vhost, user, node, state;
  int64_t number = 0, consumer_count = 0;
  bool transactional = false, confirm = false;
  std::optional<std::string> idle_since;
  std::optional<Arguments> connection_details;
  std::string action_user;
};

struct RabbitQueue {
  std::string name, vhost;
  bool durable = false, exclusive = false, auto_delete = false;
  std::optional<Arguments> arguments;
  // What the queue's policy and operator policy set ("delivery-limit" …).
  std::optional<Arguments> effective_policy_definition;
  // The delivery limit in force, as brokers from 4.0 report it for a
  // quorum queue (negative: none).
  std::optional<int64_t> delivery_limit;
  std::string node, state, type;
  int64_t messages = 0, messages_ready = 0, messages_unacknowledged = 0, consumers = 0, memory = 0;
  std::string idle_since;
  double consumer_utilisation = 0, consumer_capacity = 0;
};

// A binding of a queue or of an exchange.
struct RabbitBinding {
  std::string source, vhost, destination, destination_type, routing_key, properties_key;
};

struct RabbitConsumer {
  std::string consumer_tag;
  struct Channel {
    std::string connection_name, name;
    int64_t number = 0;
    std::string node, peer_host;
    int64_t peer_port = 0;
    std::string user;
  };
  std::optional<Channel> channel_details;
  struct Queue {
    std::string name, vhost;
  };
  std::optional<Queue> queue;
  int64_t prefetch_count = 0;
  bool ack_required = false, exclusive = false, active = false;
  std::string activity_status;
  std::optional<int64_t> consumer_timeout;
};

struct RabbitExchange {
  std::string name, vhost, type;
  bool durable = false, auto_delete = false, internal = false;
  std::optional<Arguments> arguments;
  std::string user, user_who_performed_action;
};

}  // namespace zevu::rabbitmq
