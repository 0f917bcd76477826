#include "libs/core/broker_type.h"

namespace zevu::core {

std::string_view BrokerTypeName(BrokerType type) {
  switch (type) {
    case BrokerType::kKafka:
      return "KAFKA";
    case BrokerType::kRabbitMq:
      return "RABBITMQ";
    case BrokerType::kArtemis:
      return "ARTEMIS";
    case BrokerType::kTarantool:
      return "TARANTOOL";
    case BrokerType::kRedis:
      return "REDIS";
    case BrokerType::kEtcd:
      return "ETCD";
    case BrokerType::kNats:
      return "NATS";
  }
  return "";
}

std::optional<BrokerType> ParseBrokerType(std::string_view text) {
  for (BrokerType t : kBrokerTypes) {
    if (BrokerTypeName(t) == text) return t;
  }
  return std::nullopt;
}

}  // namespace zevu::core
