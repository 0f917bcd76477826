// A real Kafka Connect worker (distributed mode, one worker) on a broker
// of the harness, with the FileStream source and sink plugins.
#pragma once

#include "tests/peers/kafka.h"

namespace zevu::peers {

struct KafkaConnectOptions {
  // The broker it keeps its topics on; SharedKafka() ("4.3.1") when null.
  // It must outlive the worker.
  const Kafka* kafka = nullptr;
  std::vector<std::string> config;  // more worker properties ("key=value")
  std::vector<std::string> jvm_args = {"-Xms32m", "-Xmx384m", "-XX:+UseSerialGC", "-XX:TieredStopAtLevel=1"};
  Duration timeout{420000};  // a JVM or Erlang start on two busy cores can take minutes
};

struct KafkaConnect : Peer {
  std::string host;  // "127.0.0.1"
  int port = 0;      // the worker's REST interface
  std::string group_id;         // "connect-<port>"
  std::string config_topic;     // "connect-<port>-configs"
  std::string offset_topic;     // "connect-<port>-offsets"
  std::string status_topic;     // "connect-<port>-status"
  std::string kafka_bootstrap;  // the broker's
  std::string Url() const;      // "http://127.0.0.1:port"
  // `curl` to the REST interface: method, path ("/connectors"), JSON body;
  // out holds the body, then a line with the HTTP status.
  RunResult Rest(const std::string& method, const std::string& path, const std::string& body = {}) const;
};

// Starts the worker; ready when GET /connectors answers 200 and the
// FileStream plugins are listed. About 10 s and 500 MB: share one per
// program (SharedKafkaConnect) wherever the tests can.
KafkaConnect StartKafkaConnect(const KafkaConnectOptions& options = {});

// One worker on SharedKafka() for the whole program (see SharedKafka).
const KafkaConnect& SharedKafkaConnect();

}  // namespace zevu::peers
