// The broker of the fixture kafka_shared, as a test program finds it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/peers/kafka.h"

namespace p = zevu::peers;

TEST(KafkaShared, FoundByItsRecordAndServing) {
  const p::Kafka& k = p::FixtureKafka();
  EXPECT_EQ(k.version, "4.3.1");
  const std::string topic = "kafka-shared-test-" + std::to_string(::getpid());
  k.CreateTopic(topic, 2);
  k.Produce(topic, {{.key = "a", .value = "one", .partition = 1}});
  p::RunResult r = k.Kcat({"-C", "-t", topic, "-p", "1", "-o", "beginning", "-e", "-q", "-f", "%k=%s\n"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.out, "a=one\n");
  // The broker's own tools run from its record's jars and folder.
  p::RunResult t = k.Tool("org.apache.kafka.tools.TopicCommand", {"--bootstrap-server", k.bootstrap, "--describe", "--topic", topic});
  ASSERT_EQ(t.exit_code, 0) << t.Describe();
  EXPECT_NE(t.out.find("PartitionCount: 2"), std::string::npos) << t.out;
  EXPECT_EQ(&p::FixtureKafka(), &k);
}
