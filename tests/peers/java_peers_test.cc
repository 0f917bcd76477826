// The Java servers of the harness, each checked with a client of its own
// protocol: Kafka 4.3 and 3.9 (kcat and the broker's own tools), a Connect
// worker (its REST interface), Artemis (Jolokia, with its access rules) and
// the Apicurio registry (the Schema Registry interface).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/peers/apicurio.h"
#include "tests/peers/artemis.h"
#include "tests/peers/internal.h"
#include "tests/peers/kafka.h"
#include "tests/peers/kafka_connect.h"

namespace zevu::peers {
namespace {

using ::testing::HasSubstr;

// The body and the status line Rest/Jolokia leave in out.
std::pair<std::string, std::string> Split(const RunResult& r) {
  auto nl = r.out.rfind('\n');
  if (nl == std::string::npos) return {"", r.out};
  return {r.out.substr(0, nl), r.out.substr(nl + 1)};
}

TEST(JavaPeers, KafkaOfEachVersionServesTopicsRecordsAndItsToolsAndStopsCleanly) {
  for (const std::string& version : KafkaVersions()) {
    SCOPED_TRACE(version);
    Kafka k = StartKafka({.version = version});
    EXPECT_EQ(k.version, version);
    k.CreateTopic("orders", 3, {{"cleanup.policy", "compact"}, {"retention.ms", "3600000"}});
    k.Produce("orders", {{.key = "k1", .value = "first", .partition = 2, .headers = {{"by", "alice"}}},
                         {.key = "k2", .value = "second", .partition = 2}});

    RunResult md = k.Kcat({"-L", "-J", "-t", "orders"});
    ASSERT_EQ(md.exit_code, 0) << md.Describe();
    EXPECT_THAT(md.out, HasSubstr("\"topic\":\"orders\""));
    RunResult read = k.Kcat({"-C", "-t", "orders", "-p", "2", "-o", "beginning", "-e", "-q", "-f", "%k=%s %h\\n"});
    ASSERT_EQ(read.exit_code, 0) << read.Describe();
    EXPECT_EQ(read.out, "k1=first by=alice\nk2=second \n");

    RunResult desc =
        k.Tool("org.apache.kafka.tools.TopicCommand", {"--bootstrap-server", k.bootstrap, "--describe", "--topic", "orders"});
    ASSERT_EQ(desc.exit_code, 0) << desc.Describe();
    EXPECT_THAT(desc.out, HasSubstr("cleanup.policy=compact"));
    EXPECT_THAT(desc.out, HasSubstr("PartitionCount: 3"));

    std::vector<int> pids = k.Pids();
    std::vector<int> ports = k.ports();
    ASSERT_FALSE(pids.empty());
    k.Stop();
    EXPECT_EQ(WaitGone(pids, ports, Duration(30000)), "");
  }
}

TEST(JavaPeers, SharedKafkaIsStartedOnceAndConnectKeepsItsTopicsOnIt) {
  const Kafka& k = SharedKafka();
  EXPECT_EQ(&k, &SharedKafka("4.3.1"));
  const KafkaConnect& c = SharedKafkaConnect();
  EXPECT_EQ(c.kafka_bootstrap, k.bootstrap);

  auto [plugins, status] = Split(c.Rest("GET", "/connector-plugins"));
  EXPECT_EQ(status, "200");
  EXPECT_THAT(plugins, HasSubstr("org.apache.kafka.connect.file.FileStreamSourceConnector"));
  EXPECT_THAT(plugins, HasSubstr("org.apache.kafka.connect.file.FileStreamSinkConnector"));

  RunResult md = k.Kcat({"-L", "-J"});
  ASSERT_EQ(md.exit_code, 0) << md.Describe();
  for (const auto& t : {c.config_topic, c.offset_topic, c.status_topic}) {
    EXPECT_THAT(md.out, HasSubstr("\"topic\":\"" + t + "\""));
  }
}

TEST(JavaPeers, ArtemisJolokiaAdmitsItsOwnOriginAndTheAdministratorOnly) {
  const Artemis& a = SharedArtemis();
  EXPECT_THAT(a.host, ::testing::StartsWith("127.0.0."));
  EXPECT_NE(a.host, "127.0.0.1");
  EXPECT_EQ(a.http_port, 8161);
  EXPECT_EQ(a.broker_mbean, "org.apache.activemq.artemis:broker=\"" + a.host + "\"");

  auto [version, status] = Split(
      a.Jolokia("", R"({"type":"read","mbean":"org.apache.activemq.artemis:broker=\")" + a.host + R"(\"","attribute":"Version"})"));
  EXPECT_EQ(status, "200");
  EXPECT_THAT(version, HasSubstr("\"value\":\"2.40.0\""));

  // Another origin: refused by the access rules as shipped.
  RunResult foreign = RunCommand({"curl", "-sS", "-u", a.user + ":" + a.password, "-H", "Origin: http://127.0.0.1:8161",
                                  a.JolokiaUrl() + "/version"});
  EXPECT_THAT(foreign.out, HasSubstr("Origin http://127.0.0.1:8161 is not allowed to call this agent"));
  // A wrong password: the console's 403 (with "Hawtio-Forbidden-Reason"), not 401.
  RunResult wrong = RunCommand({"curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "-u", a.user + ":wrong", "-H",
                                "Origin: " + a.Origin(), a.JolokiaUrl() + "/version"});
  EXPECT_EQ(wrong.out, "403");
}

TEST(JavaPeers, ApicurioServesTheSchemaRegistryInterface) {
  const Apicurio& r = SharedApicurio();
  auto [id, status] =
      Split(r.Rest("POST", "/subjects/java-peers-value/versions", R"({"schema":"{\"type\":\"string\"}"})"));
  ASSERT_EQ(status, "200") << id;
  EXPECT_THAT(id, HasSubstr("\"id\":"));
  auto [subjects, s2] = Split(r.Rest("GET", "/subjects"));
  EXPECT_EQ(s2, "200");
  EXPECT_THAT(subjects, HasSubstr("\"java-peers-value\""));
}

TEST(JavaPeers, AnArtifactThatCannotBeFetchedFailsTheStartWithTheReason) {
  const std::string empty = internal::MakeDir("no-java-peers");
  const std::string script = empty + "/fetch";
  internal::WriteFile(script, "echo 'no route to the registry' >&2; exit 3\n", 0755);
  setenv("ZEVU_JAVA_PEERS_DIR", empty.c_str(), 1);
  setenv("ZEVU_JAVA_PEERS_FETCH", script.c_str(), 1);
  try {
    StartKafka({.version = "3.9.1"});
    ADD_FAILURE() << "started without its artifacts";
  } catch (const StartError& e) {
    EXPECT_THAT(e.what(), HasSubstr("kafka-3.9.1 could not be fetched"));
    EXPECT_THAT(e.what(), HasSubstr("no route to the registry"));
  }
  unsetenv("ZEVU_JAVA_PEERS_DIR");
  unsetenv("ZEVU_JAVA_PEERS_FETCH");
  std::filesystem::remove_all(empty);
}

}  // namespace
}  // namespace zevu::peers
