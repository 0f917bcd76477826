// The seven broker families, named by an enumeration in the order the
// wiring registers them: KAFKA, RABBITMQ, ARTEMIS, TARANTOOL, REDIS, ETCD,
// NATS. Stored rows and the interface carry the family as its text; these
// functions convert between the two.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace zevu::core {

enum class BrokerType { kKafka, kRabbitMq, kArtemis, kTarantool, kRedis, kEtcd, kNats };

// Every family, in registration order.
inline constexpr std::array<BrokerType, 7> kBrokerTypes = {
    BrokerType::kKafka, BrokerType::kRabbitMq, BrokerType::kArtemis, BrokerType::kTarantool,
    BrokerType::kRedis, BrokerType::kEtcd,     BrokerType::kNats};

// "KAFKA", "RABBITMQ", "ARTEMIS", "TARANTOOL", "REDIS", "ETCD", "NATS".
std::string_view BrokerTypeName(BrokerType type);

// The family whose text is exactly `text` (same bytes, no trimming, letter
// case counts), or nothing.
std::optional<BrokerType> ParseBrokerType(std::string_view text);

}  // namespace zevu::core
