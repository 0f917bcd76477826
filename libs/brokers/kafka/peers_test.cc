// The Kafka family against real peers: librdkafka's mock cluster (up, one
// broker down, all down), stunnel in front of it for TLS, kcat as an
// independent client of the same cluster, a broker that refuses every SASL
// login, one that never answers, and the whole application verifying a
// cluster at start. The same on real brokers (Kafka 4.3 and 3.9), but for
// brokers taken down: broker_views_peers_test.cc.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "apps/zevu/testing/running_app.h"
#include "libs/brokers/kafka/adapter.h"
#include "libs/brokers/kafka/register.h"
#include "libs/brokers/kafka/testing/fakes.h"
#include "libs/brokers/kafka/testing/peer_support.h"
#include "libs/core/testing/wiring_fixture.h"
#include "tests/peers/kafka_mock.h"
#include "tests/peers/tls_front.h"
#include "tests/support/proc.h"
#include "tests/support/wait.h"

namespace zevu::kafka {
namespace {

using namespace std::chrono_literals;
using testing::ClusterRow;
using Clock = std::chrono::steady_clock;

struct Family {
  std::shared_ptr<Service> service = std::make_shared<Service>(NewKafkaBrokerStorage(),
                                                               RdKafkaClientFactory(log::Logger()), log::Logger());
  Adapter adapter{service, log::Logger()};
  StatisticBuilder stats{service};

  // Verifies the row in strict mode; its text of failure, "" when verified.
  std::string Verify(store::model::Broker& row) {
    adapter.VerifyBroker(Context::Background(), row, false);
    return row.Verified ? "" : row.LastError.value_or("(no text)");
  }
  api::BrokerStatistic Health(const store::model::Broker& row) {
    adapter.UpdateBrokers(Context::Background(), {row});
    return stats.BuildStatistic(Context::Background().WithTimeout(15s), row);
  }
};

int ClosedPort() {
  testing::SilentBroker s;
  return std::stoi(s.address().substr(s.address().rfind(':') + 1));
}

TEST(KafkaPeers, VerificationAndHealthUpOneBrokerDownAllDown) {
  peers::KafkaMock mock = peers::StartKafkaMock({.brokers = 3, .topics = {"orders:3", "audit"}});
  Family f;

  store::model::Broker up = ClusterRow("k", mock.bootstrap);
  EXPECT_EQ(f.Verify(up), "");
  EXPECT_EQ(f.Health(up).status.value().str(), "RUNNING");
  auto queues = f.adapter.GetAllQueues(Context::Background(), up);
  ASSERT_TRUE(queues) << queues.error().message();
  std::set<std::string> names;
  for (const auto& q : *queues) names.insert(q.Name);
  EXPECT_EQ(names, (std::set<std::string>{"audit", "orders"}));

  // A list whose first address is dead: the others are tried.
  store::model::Broker dead_first =
      ClusterRow("k2", "127.0.0.1:" + std::to_string(ClosedPort()) + " , " + mock.bootstrap);
  EXPECT_EQ(f.Verify(dead_first), "");

  // One broker of the cluster down.
  mock.SetBrokerDown(1);
  store::model::Broker one_down = ClusterRow("k", mock.bootstrap);
  EXPECT_EQ(f.Verify(one_down), "");
  EXPECT_EQ(f.Health(one_down).status.value().str(), "RUNNING");
  // Only the down broker's address: the cluster cannot be reached.
  store::model::Broker only_down = ClusterRow("k3", "127.0.0.1:" + std::to_string(mock.broker_ports[0]));
  EXPECT_TRUE(f.Verify(only_down).starts_with("failed to connect to Kafka broker: "))
      << only_down.LastError.value_or("");
  mock.SetBrokerUp(1);

  // All down: the check fails at once with librdkafka's reason, well before
  // its time-out.
  mock.Stop();
  store::model::Broker down = ClusterRow("k", up.Properties.Get("bootstrap.servers"));
  auto begin = Clock::now();
  std::string failure = f.Verify(down);
  EXPECT_LT(Clock::now() - begin, kConnectionCheckTimeout);
  EXPECT_TRUE(failure.starts_with("failed to connect to Kafka broker: ")) << failure;
  EXPECT_NE(failure.find("Connection refused"), std::string::npos) << failure;
  EXPECT_FALSE(down.Enabled);
  api::BrokerStatistic health = f.Health(up);
  EXPECT_EQ(health.status.value().str(), "ERROR");
  EXPECT_NE(health.errorMessage.value_or("").find("Connection refused"), std::string::npos);
}

// A PEM file holding the test client's certificate and key.
std::string ClientKeystore(const std::string& dir) {
  const peers::TlsFiles& t = peers::TestTls();
  std::string path = dir + "/client-keystore.pem";
  std::ofstream out(path);
  out << std::ifstream(t.client_cert_file).rdbuf() << std::ifstream(t.client_key_file).rdbuf();
  return path;
}

TEST(KafkaPeers, TlsThroughStunnelInFrontOfTheMock) {
  peers::KafkaMock mock = peers::StartKafkaMock({.brokers = 1, .topics = {"orders"}});
  peers::TlsFront front = peers::StartTlsFront({.target_port = mock.broker_ports[0], .client_auth = true});
  const peers::TlsFiles& t = peers::TestTls();
  Family f;
  auto tls_row = [&](bool trusted, bool with_key, std::string host) {
    store::model::Broker b = ClusterRow("tls", host + ":" + std::to_string(front.tls_port));
    b.Properties.Set("security.protocol", "SSL");
    if (trusted) b.Properties.Set("ssl.truststore.location", t.ca_file);
    if (with_key) {
      b.Properties.Set("ssl.keystore.location", ClientKeystore(mock.data_dir()));
      b.Properties.Set("ssl.mtls", "true");
    }
    return b;
  };
  store::model::Broker good = tls_row(true, true, "localhost");
  EXPECT_EQ(f.Verify(good), "");
  // The address by its IP: the certificate names 127.0.0.1 too.
  store::model::Broker by_ip = tls_row(true, true, "127.0.0.1");
  EXPECT_EQ(f.Verify(by_ip), "");
  // The system's roots do not know the test CA.
  store::model::Broker untrusted = tls_row(false, true, "localhost");
  std::string e1 = f.Verify(untrusted);
  EXPECT_TRUE(e1.starts_with("failed to connect to Kafka broker: ")) << e1;
  EXPECT_NE(e1.find("certificate verify failed"), std::string::npos) << e1;
  // The front asks for a client certificate.
  store::model::Broker no_key = tls_row(true, false, "localhost");
  EXPECT_TRUE(f.Verify(no_key).starts_with("failed to connect to Kafka broker: ")) << no_key.LastError.value_or("");
  // Plain Kafka to the TLS port gets nowhere either.
  store::model::Broker plain = ClusterRow("plain", "127.0.0.1:" + std::to_string(front.tls_port));
  EXPECT_FALSE(f.Verify(plain).empty());
}

TEST(KafkaPeers, SaslRefusedByTheBrokerFailsWithItsReason) {
  testing::SaslRefusingBroker broker;
  Family f;
  for (const char* mechanism : {"PLAIN", "SCRAM-SHA-256"}) {
    SCOPED_TRACE(mechanism);
    store::model::Broker b = ClusterRow("sasl", broker.address());
    b.Properties.Set("security.protocol", "SASL_PLAINTEXT");
    b.Properties.Set("sasl.mechanism", mechanism);
    b.Properties.Set("sasl.jaas.config", R"(x required username="alice" password="wrong";)");
    auto begin = Clock::now();
    std::string failure = f.Verify(b);
    EXPECT_LT(Clock::now() - begin, kConnectionCheckTimeout);
    EXPECT_TRUE(failure.starts_with("failed to connect to Kafka broker: ")) << failure;
    EXPECT_NE(failure.find(testing::SaslRefusingBroker::kMessage), std::string::npos) << failure;
    EXPECT_EQ(failure.find("wrong"), std::string::npos) << "the password never shows";
  }
  EXPECT_GE(broker.refused(), 2);
}

TEST(KafkaPeers, ABrokerThatNeverAnswersFailsWithinTheCheckTimeAndKeepsNoThread) {
  testing::SilentBroker silent;
  Family f;
  // Deadlines are fired by one thread of the process, started with the
  // first one: it is there before the count.
  (void)Context::Background().WithTimeout(1h);
  const size_t threads_before = test::ThreadCount();
  store::model::Broker b = ClusterRow("silent", silent.address());
  auto begin = Clock::now();
  std::string failure = f.Verify(b);
  auto took = Clock::now() - begin;
  EXPECT_GE(silent.accepted(), 1);
  EXPECT_LT(took, kConnectionCheckTimeout + 5s);  // and the handles let go, on a busy machine too
  EXPECT_TRUE(failure.starts_with("failed to connect to Kafka broker: ")) << failure;
  // The caller's own deadline, when shorter, ends it sooner.
  store::model::Broker again = ClusterRow("silent", silent.address());
  begin = Clock::now();
  f.adapter.VerifyBroker(Context::Background().WithTimeout(1s), again, false);
  EXPECT_LT(Clock::now() - begin, 5s);  // well within the check time
  EXPECT_FALSE(again.Verified);
  // Nothing of either check stays behind.
  EXPECT_TRUE(test::WaitFor([&] { return test::ThreadCount() <= threads_before; }, 60s))
      << test::ThreadCount() << " threads, " << threads_before << " before";
}

TEST(KafkaPeers, KcatSeesTheSameClusterAsZevu) {
  peers::KafkaMock mock = peers::StartKafkaMock({.brokers = 3, .topics = {"orders:3", "audit:1", "events:2"}});
  peers::RunResult r = peers::RunCommand({"kcat", "-b", mock.bootstrap, "-L", "-J"},
                                         {.env = {}, .input = "", .cwd = "", .timeout = 120s});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  auto doc = nlohmann::json::parse(r.out);
  std::set<std::string> kcat_topics;
  for (const auto& t : doc["topics"]) kcat_topics.insert(t["topic"].get<std::string>());
  std::set<int> kcat_brokers;
  for (const auto& b : doc["brokers"]) kcat_brokers.insert(b["id"].get<int>());

  Family f;
  store::model::Broker row = ClusterRow("k", mock.bootstrap);
  f.adapter.UpdateBrokers(Context::Background(), {row});
  auto topics = f.service->GetTopics(Context::Background(), "k");
  ASSERT_TRUE(topics) << topics.error().message();
  EXPECT_EQ(std::set<std::string>(topics->begin(), topics->end()), kcat_topics);
  auto client = f.service->ClientByName("k");
  ASSERT_TRUE(client);
  auto md = (*client)->Metadata(Context::Background(), false);
  ASSERT_TRUE(md) << md.error().message();
  std::set<int> ours;
  for (const auto& b : md->brokers) ours.insert(b.id);
  EXPECT_EQ(ours, kcat_brokers);
  // Our look-ups created nothing: kcat still sees the same topics.
  peers::RunResult again = peers::RunCommand({"kcat", "-b", mock.bootstrap, "-L", "-J"},
                                             {.env = {}, .input = "", .cwd = "", .timeout = 120s});
  ASSERT_EQ(again.exit_code, 0) << again.Describe();
  EXPECT_EQ(nlohmann::json::parse(again.out)["topics"].size(), kcat_topics.size());
}

TEST(KafkaPeers, TheApplicationVerifiesItsKafkaBrokersAtStart) {
  core::testing::WiringFixture wf;
  core::Wiring w = wf.Wiring();
  ASSERT_TRUE(Register(w));
  ASSERT_TRUE(wf.adapters.Get(core::BrokerType::kKafka));
  ASSERT_EQ(wf.statistic_builders.size(), 1u);
  EXPECT_EQ(wf.statistic_builders[0]->GetBrokerType(), core::BrokerType::kKafka);
  EXPECT_NE(wf.operations.kafka(), nullptr);

  peers::KafkaMock mock = peers::StartKafkaMock({.brokers = 1});
  test::RunningApp app("zevu-kafka");
  Status up = app.Start({.brokers = {ClusterRow("cluster", mock.bootstrap),
                                     ClusterRow("nowhere", "127.0.0.1:" + std::to_string(ClosedPort()))}});
  ASSERT_TRUE(up) << up.error().message();
  ASSERT_TRUE(app.Stop());
  auto rows = app.Brokers();
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 2u);
  for (const auto& b : *rows) {
    SCOPED_TRACE(b.Name);
    EXPECT_EQ(b.Verified, b.Name == "cluster");
    EXPECT_EQ(b.LastError.has_value(), b.Name == "nowhere");
  }
}

}  // namespace
}  // namespace zevu::kafka
