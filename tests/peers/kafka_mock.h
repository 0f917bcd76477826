// librdkafka's mock Kafka cluster, run in a program of ours
// (zevu_kafka_mock) so that clients in other processes (kcat, the backend)
// reach it over loopback.
#pragma once

#include "tests/peers/peer.h"

namespace zevu::peers {

struct KafkaMockOptions {
  int brokers = 3;
  // Topics made before the cluster counts as ready: "name" (one partition)
  // or "name:partitions". Others are made on first use, as a broker with
  // auto.create.topics.enable would.
  std::vector<std::string> topics;
  Duration timeout{30000};
};

struct KafkaMock : Peer {
  std::string bootstrap;          // "127.0.0.1:P1,127.0.0.1:P2,..."
  std::vector<int> broker_ports;  // one per broker
  std::string control_dir;

  // Takes broker `id` (1 for the first of broker_ports) down: its
  // connections close and new ones are closed at once. Returns when the
  // mock has done it; throws StartError when it does not within 5 s.
  void SetBrokerDown(int id) const;
  void SetBrokerUp(int id) const;
};

// Starts the mock cluster and waits until its first broker answers
// ApiVersions.
KafkaMock StartKafkaMock(const KafkaMockOptions& options = {});

}  // namespace zevu::peers
