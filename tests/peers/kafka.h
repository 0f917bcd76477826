// A real Kafka broker (KRaft: broker and controller in one JVM) on
// loopback, from the Maven Central artifacts that tests/peers/java/fetch
// brings once into its cache folder.
#pragma once

#include <utility>

#include "tests/peers/peer.h"

namespace zevu::peers {

// The broker versions the harness serves: 4.3.1 first, then 3.9.1 (the
// last of the 3.x line; the wire protocol lost its oldest request versions
// in 4.0, and 4.x brings the new consumer group protocol).
const std::vector<std::string>& KafkaVersions();

struct KafkaOptions {
  std::string version = "4.3.1";     // one of KafkaVersions()
  std::vector<std::string> config;   // more server.properties lines ("key=value")
  // The JVM's flags. The default keeps the heap small and compiles with C1
  // only (quick to start, a little slower to run); a benchmark passes the
  // JVM's own defaults ({"-Xmx1g"}).
  std::vector<std::string> jvm_args = {"-Xms32m", "-Xmx320m", "-XX:+UseSerialGC", "-XX:TieredStopAtLevel=1"};
  Duration timeout{420000};  // a JVM or Erlang start on two busy cores can take minutes
};

// One record for Produce.
struct KafkaRecord {
  std::string key;  // "" for none
  std::string value;
  int partition = -1;  // -1: the producer's partitioner
  std::vector<std::pair<std::string, std::string>> headers;
  long long timestamp_ms = 0;  // 0: the producer's clock
};

struct Kafka : Peer {
  std::string host;  // "127.0.0.1"
  int port = 0;      // PLAINTEXT listener
  int controller_port = 0;
  std::string bootstrap;  // "127.0.0.1:port"
  std::string version;    // "4.3.1"
  std::string cluster_id;
  std::string lib_dir;  // the broker's jars (tools and Connect too)

  // `java -cp lib/* main_class args...`: the tools of this version, e.g.
  // "org.apache.kafka.tools.consumer.group.ConsumerGroupCommand" with
  // {"--bootstrap-server", bootstrap, "--describe", "--group", "g"}.
  RunResult Tool(const std::string& main_class, const std::vector<std::string>& args) const;
  // `kcat -b bootstrap args...` (input on its stdin).
  RunResult Kcat(const std::vector<std::string>& args, const std::string& input = {}) const;

  // Creates a topic with its settings and waits until every partition has
  // a leader; throws std::runtime_error with the broker's answer otherwise.
  void CreateTopic(const std::string& name, int partitions = 1,
                   const std::vector<std::pair<std::string, std::string>>& config = {}) const;
  // Writes the records (acks=all, idempotent, in order) and waits until the
  // broker has every one; throws std::runtime_error otherwise.
  void Produce(const std::string& topic, const std::vector<KafkaRecord>& records) const;
};

// Formats a fresh log folder and starts the broker on free ports; ready
// when a Metadata request lists the broker and a controller. A JVM of about
// 300 MB that takes seconds to start: share one per program
// (SharedKafka) wherever the tests can.
Kafka StartKafka(const KafkaOptions& options = {});

// One broker of `version` for the whole test program, started on first use
// and stopped at exit (a failed start is remembered and thrown to every
// caller). Tests that share it use topic and group names of their own.
// Register such a program with zevu_test(... ONE_PROCESS).
const Kafka& SharedKafka(const std::string& version = "4.3.1");

// The one Kafka 4.3 broker shared by every test program of a CTest run:
// the fixture kafka_shared (zevu_kafka_shared start/stop, tests/peers/
// CMakeLists.txt) starts it before the first test that requires the fixture
// and stops it after the last. Its address is in a file of the build tree
// (the folder SharedKafkaDir()); this reads it. Throws StartError with the
// reason when no broker of the fixture runs or it does not answer. The
// handle stops nothing; cases use topic and group names of their own and
// count only the topics of their own prefix.
const Kafka& FixtureKafka();
// The fixture's folder: $ZEVU_SHARED_KAFKA_DIR, else build/tmp/kafka-shared.
std::string SharedKafkaDir();

}  // namespace zevu::peers
