// The row record of `brokers` and the broker family names, apart from the
// family connection records (brokers.h) so that row readers stay light.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/json/types.h"
#include "libs/store/model/columns.h"

namespace zevu::json {
class Writer;
}

namespace zevu::store::model {

// The broker family: "KAFKA", "RABBITMQ", "ARTEMIS", "REDIS", "NATS",
// "TARANTOOL" or "ETCD", compared exactly.
using BrokerType = std::string;
inline constexpr std::string_view kBrokerKafka = "KAFKA";
inline constexpr std::string_view kBrokerRabbitMQ = "RABBITMQ";
inline constexpr std::string_view kBrokerArtemis = "ARTEMIS";
inline constexpr std::string_view kBrokerRedis = "REDIS";
inline constexpr std::string_view kBrokerNats = "NATS";
inline constexpr std::string_view kBrokerTarantool = "TARANTOOL";
inline constexpr std::string_view kBrokerEtcd = "ETCD";

// The protocol of a stored request: "HTTP", "GRAPHQL", "GRPC", "WEBSOCKET",
// "SOCKETIO".
using RequestType = std::string;

using WarningsByKey = std::map<std::string, std::vector<std::string>>;

// A row of `brokers`.
struct Broker {
  int64_t ID = 0;
  std::string Name;
  BrokerType Type;
  EncryptedProperties Properties;
  bool Enabled = false;
  bool Verified = false;
  std::optional<std::string> LastError;
  WarningsMap Warnings;
  json::Time CreatedAt;
  json::Time UpdatedAt;
};
// {"id","name","type","properties","enabled","verified","lastError"?,
// "warnings"?,"createdAt","updatedAt"}: the properties as a plain object.
void WriteValue(json::Writer& w, const Broker& b);

}  // namespace zevu::store::model
