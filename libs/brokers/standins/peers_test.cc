// The stand-ins' checks against the real servers of their families: each
// family's greeting gets an answer from its server on loopback.
#include <gtest/gtest.h>

#include "libs/brokers/standins/testing/families.h"
#include "tests/peers/etcd.h"
#include "tests/peers/kafka_mock.h"
#include "tests/peers/nats.h"
#include "tests/peers/rabbitmq.h"
#include "tests/peers/redis.h"
#include "tests/peers/tarantool.h"

namespace zevu::standins {
namespace {

using namespace std::chrono_literals;

// Takes one family through its checks in the order they depend on each other: VerifyBroker works
// from the row alone, while BuildStatistic reports an error for a broker the family does not hold,
// so UpdateBrokers must come between them. Each call makes its own family, which lets the fixed ID
// and name be reused.
void ExpectVerified(core::BrokerType type, store::model::StringMap props) {
  SCOPED_TRACE(std::string(core::BrokerTypeName(type)));
  auto family = NewStandinFamily(type, log::Logger());
  store::model::Broker row;
  row.ID = 1;
  row.Name = "peer";
  row.Type = std::string(core::BrokerTypeName(type));
  row.Enabled = true;
  row.Properties.map = std::move(props);
  family->VerifyBroker(Context::Background().WithTimeout(60s), row, false);
  // EXPECT lets the statistic run even after a failed check, so one run shows both outcomes.
  EXPECT_TRUE(row.Verified) << row.LastError.value_or("");
  family->UpdateBrokers(Context::Background(), {row});
  auto s = family->BuildStatistic(Context::Background().WithTimeout(60s), row);
  EXPECT_EQ(s.status, api::BrokerStatus(api::BrokerStatus::kRunning)) << s.errorMessage.value_or("");
}

// Adds no brackets: an IPv6 host ::1 would become ::1:6379, which ParseAddress takes whole as a
// host, so host must be a name or an IPv4 address.
std::string At(const std::string& host, int port) { return host + ":" + std::to_string(port); }

TEST(StandinPeersTest, EachFamilysServerAnswersItsGreeting) {
  peers::Redis redis = peers::StartRedis();
  ExpectVerified(core::BrokerType::kRedis, {{"url", "redis://" + At(redis.host, redis.port)}});
  peers::Nats nats = peers::StartNats();
  ExpectVerified(core::BrokerType::kNats, {{"url", "nats://" + At(nats.host, nats.port)}});
  peers::Tarantool tarantool = peers::StartTarantool();
  // The Tarantool probe, like the NATS one, has an empty hello; the server's own greeting is the
  // answer.
  ExpectVerified(core::BrokerType::kTarantool, {{"url", At(tarantool.host, tarantool.port)}});
  peers::Etcd etcd = peers::StartEtcd();
  ExpectVerified(core::BrokerType::kEtcd, {{"etcd.host", "http://" + At(etcd.host, etcd.port)}});
  peers::KafkaMock kafka = peers::StartKafkaMock({.brokers = 1});
  ExpectVerified(core::BrokerType::kKafka, {{"bootstrap.servers", kafka.bootstrap}});
  peers::RabbitMq rabbit = peers::StartRabbitMq();
  // RabbitMQ's probe builds its endpoint from separate host and port fields without ParseAddress,
  // so neither a scheme nor a joined address is given.
  ExpectVerified(core::BrokerType::kRabbitmq,
                 {{"rabbitmq.host", rabbit.host}, {"rabbitmq.port", std::to_string(rabbit.amqp_port)}});
  // Artemis is not packaged; its stand-in greets the management address
  // over HTTP, which RabbitMQ's management interface answers too.
  ExpectVerified(core::BrokerType::kArtemis,
                 {{"url", "tcp://" + At(rabbit.host, rabbit.amqp_port)},
                  {"artemis.management.address", "http://" + At(rabbit.host, rabbit.management_port)}});
}

}  // namespace
}  // namespace zevu::standins
