// The Kafka family's error answers: every Kafka handler turns a failure
// into a catalogue error through these functions. The general mapping
// (KafkaHTTPError) knows the family's sentinels by identity and the rest by
// words of the error's text, in a fixed order; the Schema Registry, Kafka
// Connect and ksqlDB variants come first for their own handlers.
//
// A logger is optional: without one nothing is logged. Details are copied
// into the answer ("brokerName", "topicName", "field").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/log/log.h"
#include "libs/core/error_map.h"

namespace zevu::kafka {

// Topic sentinels of the topic services.
inline constexpr Sentinel kErrTopicNotFound{"topic not found"};
inline constexpr Sentinel kErrInvalidTopicArguments{"invalid topic arguments"};
inline constexpr Sentinel kErrTopicNotVisible{"topic is not yet visible via API after creation"};
// A request that lacks a value the operation needs, or names one it does
// not take: VALIDATION_ERROR (400) with the error's own text.
inline constexpr Sentinel kErrInvalidRequest{"invalid kafka request"};
inline Error InvalidRequest(std::string text) { return Error(std::move(text), Error(kErrInvalidRequest)); }

// How long a topic operation waited, carried on its error
// (err.Find<TopicWait>()): the second argument of TOPIC_IS_NOT_VISIBLE_VIA_API
// and TOPIC_RECREATION_EXCEPTION.
struct TopicWait {
  int64_t waited_ms = 0;
};
// The figures of a replication-factor refusal, carried on its error.
struct ReplicationFactorFigures {
  int64_t requested = 0;  // NEW_REPLICATION_FACTOR_IS_HIGHER_THAN_BROKERS_AMOUNT {0}
  int64_t brokers = 0;    // ... {1}
  int64_t current = 0;    // TOPIC_ALREADY_HAVE_SAME_REPLICATION_FACTOR {0}
};

Error KafkaValidationError(std::string_view message, std::string_view field);
Error KafkaInvalidBodyError();
Error KafkaClusterNameRequiredError();
Error KafkaBrokerNameRequiredError();
Error KafkaNewTopicNameRequiredError();

// The details of a failure: "brokerName" and "topicName", each only when
// not empty.
apierror::Details BrokerTopicDetails(const std::string& broker, const std::string& topic = "");

// The general mapping; success (no error) is not an input here.
Error KafkaHTTPError(const log::Logger* logger, const Error& err, const apierror::Details& details = {});
Error KafkaSchemaRegistryHTTPError(const log::Logger* logger, const Error& err, const apierror::Details& details = {});
Error KafkaConnectHTTPError(const log::Logger* logger, const Error& err, std::string_view broker_name);
Error KafkaKsqlHTTPError(const log::Logger* logger, const Error& err, const apierror::Details& details = {});

struct PartitionCounts {
  int64_t current = 0;
  int64_t requested = 0;
};
// The counts of "requested partition count R must be greater than current C".
std::optional<PartitionCounts> ParsePartitionCountMismatch(std::string_view text);

// The family's sentinels and the codes they answer.
std::span<const core::ErrorMap::Entry> ErrorTable();

}  // namespace zevu::kafka
