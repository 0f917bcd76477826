/*
 * Turns Kafka failures into catalogue errors wrapped as HTTP errors. The general path tries its
 * rules from top to bottom and the first match wins, so their order is part of the behaviour.
 * Sentinels are matched by identity and other failures by words of the message, so rewording a
 * message can change its answer. The registry mapping and the general one can call each other,
 * with a flag that stops them from doing so without end. The ksqlDB mapping never returns to the
 * general one.
 */
#include "libs/brokers/kafka/errors.h"

#include <charconv>

#include "libs/brokers/kafka/companion.h"
#include "libs/common/errors/codes/artemis.h"
#include "libs/common/errors/codes/brokers.h"
#include "libs/common/errors/codes/common.h"
#include "libs/common/errors/codes/kafka.h"
#include "libs/common/errors/http_error.h"
#include "libs/brokers/repeat/repeat.h"
#include "libs/core/brokers/storage.h"
#include "libs/core/params/parameters.h"

namespace zevu::kafka {
namespace {

// Rows point at the sentinel objects, so a match is by identity and not by equal text. The codes
// here are the ones General answers for the same sentinels; a change to one side needs the same
// change on the other.
constexpr core::ErrorMap::Entry kErrors[] = {
    {&kErrTopicNotFound, apierror::kTopicNotFound},
    {&kErrInvalidTopicArguments, apierror::kTopicBadArgs},
    {&kErrTopicNotVisible, apierror::kTopicIsNotVisibleViaApi},
    {&core::brokers::kErrStorageBrokerNotFound, apierror::kBrokerNotFound},
    {&core::params::kErrUnresolvedParameter, apierror::kValidationError, 0, true},
    {&repeat::kErrTooManyIterations, apierror::kValidationError, 0, true},
    {&repeat::kErrTooManyJobs, apierror::kValidationError, repeat::kTooManyJobsStatus, true},
};

// Case-sensitive and without word borders: "kafka connect" does not match "Kafka Connect", while
// "ksql" matches inside "ksql_orders".
bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The 0 and the empty text leave the status and message to the catalogue, whose template is filled
// from args by position.
Error Answer(std::string_view code, std::vector<apierror::Arg> args, const apierror::Details& details) {
  return apierror::ToHTTPError(apierror::New(code, std::move(args), {}, 0, details));
}

std::string TopicNameOf(const apierror::Details& details) {
  auto it = details.find("topicName");
  if (it == details.end()) return "";
  if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
  return "";
}

// The topic name must come first and the wait second. Without a TopicWait the second is left out
// rather than sent as 0, and the message then keeps its literal "{1}".
std::vector<apierror::Arg> TopicWaitArgs(const Error& err, const apierror::Details& details) {
  std::vector<apierror::Arg> args{TopicNameOf(details)};
  if (const TopicWait* w = err.Find<TopicWait>()) args.emplace_back(static_cast<long long>(w->waited_ms));
  return args;
}

// Accepts blanks around the number and nothing else: " 5 " gives 5, while "5 now", "+5", a blank
// text and a value beyond int64_t give nullopt.
std::optional<int64_t> ParseDecimal(std::string_view s) {
  constexpr std::string_view kBlank = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(kBlank);
  if (b == std::string_view::npos) return std::nullopt;
  s = s.substr(b, s.find_last_not_of(kBlank) - b + 1);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars succeeds even when it stops early, as after the 5 of "5 now", so the end has to be
  // checked too.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

Error General(const log::Logger* logger, const Error& err, const apierror::Details& details, bool via_registry) {
  if (http::AsHTTPError(err) != nullptr) return err;
  // Only a catalogue error with no cause is taken over as it is. One wrapped in another text goes
  // on to the rules below and is judged by that text.
  if (err.cause() == nullptr) {
    if (const apierror::APIError* api = err.Find<apierror::APIError>()) return apierror::ToHTTPError(*api);
  }
  const std::string& text = err.message();
  // Before the texts below: a parameter's reason may hold any of them.
  if (err.Is(core::params::kErrUnresolvedParameter)) {
    // The answer names only the field; the caller's broker and topic details are left out, as in
    // the iteration rule below.
    return Answer(apierror::kValidationError, {text}, apierror::Details{{"field", std::string("params")}});
  }
  if (err.Is(kErrInvalidRequest)) return Answer(apierror::kValidationError, {text}, details);
  if (err.Is(repeat::kErrTooManyIterations)) {
    return Answer(apierror::kValidationError, {text}, apierror::Details{{"field", std::string("iteration")}});
  }
  if (err.Is(repeat::kErrTooManyJobs)) {
    // Built without Answer, which always passes status 0, because this refusal sets a status of
    // its own.
    return apierror::ToHTTPError(
        apierror::New(apierror::kValidationError, {text}, {}, repeat::kTooManyJobsStatus, details));
  }
  if (err.Is(kErrTopicNotFound) || Has(text, "topic not found")) return Answer(apierror::kTopicNotFound, {}, details);
  if (err.Is(kErrInvalidTopicArguments)) return Answer(apierror::kTopicBadArgs, {}, details);
  if (err.Is(kErrTopicNotVisible) || Has(text, "not visible via API")) {
    return Answer(apierror::kTopicIsNotVisibleViaApi, TopicWaitArgs(err, details), details);
  }
  if (err.Is(core::brokers::kErrStorageBrokerNotFound) || Has(text, "kafka cluster not found") ||
      Has(text, "broker not found:")) {
    return Answer(apierror::kBrokerNotFound, {}, details);
  }
  // A node the cluster's metadata does not list: the client's mistake.
  if (Has(text, "kafka node ") && Has(text, "not found for broker")) {
    // The caller's details are const, so the field is set in a copy that keeps the other keys.
    apierror::Details d = details;
    d["field"] = std::string("id");
    return Answer(apierror::kValidationError, {text}, d);
  }
  if (Has(text, "consumer group") && Has(text, "not found"))
    return Answer(apierror::kConsumerGroupsNotFound, {}, details);
  if (Has(text, "Topic is already analyzing")) return Answer(apierror::kTopicIsAlreadyBeingAnalyzed, {}, details);
  if (Has(text, "analysis is not started") || Has(text, "analysis not found")) {
    return Answer(apierror::kBrokerAnalysisNotFound, {}, details);
  }
  // Set when the partition words are present but the counts cannot be read. The word rules below
  // are then passed over, so "requested partition count x, kafka connect" gets a fallback answer
  // and not the Connect one.
  bool skip_to_end = false;
  if (Has(text, "requested partition count")) {
    if (auto counts = ParsePartitionCountMismatch(text)) {
      // The template takes the current count first, the reverse of the text: "3 must be greater
      // than current 5" sends 5, then 3.
      return Answer(apierror::kNewPartitionAmountIsLowerThanCurrent,
                    {static_cast<long long>(counts->current), static_cast<long long>(counts->requested)}, details);
    }
    skip_to_end = true;
  }
  if (!skip_to_end) {
    // Stands before the deletion rule, so a failed recreation whose text also mentions deletion is
    // still answered as a recreation failure.
    if (Has(text, "failed to recreate topic")) {
      return Answer(apierror::kTopicRecreationException, TopicWaitArgs(err, details), details);
    }
    if (Has(text, "deletion restricted") || Has(text, "Topic deletion")) {
      return Answer(apierror::kTopicDeletionIsRestricted, {}, details);
    }
    // Null when the error carries no figures; the two rules below then send no arguments rather
    // than zeros.
    const ReplicationFactorFigures* rf = err.Find<ReplicationFactorFigures>();
    if (Has(text, "replication factor") && Has(text, "brokers count")) {
      std::vector<apierror::Arg> args;
      if (rf) args = {static_cast<long long>(rf->requested), static_cast<long long>(rf->brokers)};
      return Answer(apierror::kNewReplicationFactorIsHigherThanBrokersAmount, std::move(args), details);
    }
    if (Has(text, "replication factor") && Has(text, "already")) {
      std::vector<apierror::Arg> args;
      if (rf) args = {static_cast<long long>(rf->current)};
      return Answer(apierror::kTopicAlreadyHaveSameReplicationFactor, std::move(args), details);
    }
    if (Has(text, "kafka connect")) return Answer(apierror::kKafkaConnectConflict, {text}, details);
    if (Has(text, "ksqldb") || Has(text, "ksql")) return KafkaKsqlHTTPError(logger, err, details);
    // Without the flag, an error with these words would pass between this function and the
    // registry mapping until the stack ran out.
    if (!via_registry && Has(text, "schema registry")) return KafkaSchemaRegistryHTTPError(logger, err, details);
  }
  // The presence of the key alone picks the fallback. With a topic the client sees the error's
  // text; without one it gets a fixed message and no details, and the text goes only to the log.
  if (details.contains("topicName")) {
    if (logger) logger->Error("kafka topic handler error", {log::F("error", text)});
    return Answer(apierror::kBrokerOperationError, {text}, details);
  }
  if (logger) logger->Error("kafka handler error", {log::F("error", text)});
  return Answer(apierror::kSomethingWentWrong, {}, {});
}

}  // namespace

std::span<const core::ErrorMap::Entry> ErrorTable() { return kErrors; }

Error KafkaValidationError(std::string_view message, std::string_view field) {
  apierror::Details details;
  if (!field.empty()) details["field"] = std::string(field);
  return Answer(apierror::kValidationError, {message}, details);
}
Error KafkaInvalidBodyError() { return KafkaValidationError("invalid request body", "body"); }
Error KafkaClusterNameRequiredError() { return KafkaValidationError("clusterName is required", "clusterName"); }
Error KafkaBrokerNameRequiredError() { return KafkaValidationError("brokerName is required", "brokerName"); }
Error KafkaNewTopicNameRequiredError() { return KafkaValidationError("newTopicName is required", "newTopicName"); }

// Leaving out an empty topic matters beyond the answer itself, because General picks its fallback
// by whether "topicName" is present.
apierror::Details BrokerTopicDetails(const std::string& broker, const std::string& topic) {
  apierror::Details d;
  if (!broker.empty()) d["brokerName"] = broker;
  if (!topic.empty()) d["topicName"] = topic;
  return d;
}

Error KafkaHTTPError(const log::Logger* logger, const Error& err, const apierror::Details& details) {
  return General(logger, err, details, /*via_registry=*/false);
}

Error KafkaSchemaRegistryHTTPError(const log::Logger* logger, const Error& err, const apierror::Details& details) {
  if (const RequestError* re = err.Find<RequestError>()) {
    const int c = re->Code;
    // Judged by the registry's own status and not by the one sent: 302 is answered as 500 without
    // a log line, while 500 is answered as 502 with one.
    if (logger && c >= 500) {
      logger->Warn("schema registry error", {log::F("srCode", static_cast<int64_t>(c)), log::F("error", re->Msg)});
    }
    // 4xx passes through, lower codes become 500 and higher ones 502: 404 stays 404, 302 gives
    // 500, 503 gives 502.
    const int status = (c >= 400 && c <= 499) ? c : (c < 400 ? 500 : 502);
    std::string_view code = status < 500 ? apierror::kValidationError : apierror::kSomethingWentWrong;
    return apierror::ToHTTPError(apierror::New(code, {}, re->Msg, status, details));
  }
  const std::string& text = err.message();
  // The general rules have no match for these words, so a missing subject would end in their
  // fallback if this check did not come first.
  if (Has(text, "not configured") || Has(text, "does not exist")) {
    return Answer(apierror::kValidationError, {text}, details);
  }
  return General(logger, err, details, /*via_registry=*/true);
}

Error KafkaConnectHTTPError(const log::Logger* logger, const Error& err, std::string_view broker_name) {
  apierror::Details details;
  if (!broker_name.empty()) details["brokerName"] = std::string(broker_name);
  return KafkaHTTPError(logger, err, details);
}

Error KafkaKsqlHTTPError(const log::Logger* logger, const Error& err, const apierror::Details& details) {
  const std::string& text = err.message();
  // A cluster that is not known is the client's mistake, as everywhere.
  if (err.Is(core::brokers::kErrStorageBrokerNotFound)) return Answer(apierror::kBrokerNotFound, {}, details);
  std::string_view code = apierror::kKsqldbExecuteQueryError;
  // The first match wins, so "listing streams: create client failed" counts as a client failure. A
  // text that matches no branch keeps the query code set above.
  if (Has(text, "not configured") || Has(text, "create client")) {
    code = apierror::kKsqldbCreateClient;
  } else if (Has(text, "streams")) {
    code = apierror::kKsqldbStreamsError;
  } else if (Has(text, "tables")) {
    code = apierror::kKsqldbTablesError;
  } else if (Has(text, "queries")) {
    code = apierror::kKsqldbQueriesError;
  } else if (Has(text, "statement") || Has(text, "unsupported command") || Has(text, "empty sql")) {
    code = apierror::kKsqldbExecuteStatementError;
  }
  if (logger) logger->Error("ksql handler error", {log::F("error", text)});
  return Answer(code, {text}, details);
}

std::optional<PartitionCounts> ParsePartitionCountMismatch(std::string_view text) {
  constexpr std::string_view kFirst = "requested partition count ";
  constexpr std::string_view kSecond = " must be greater than current ";
  size_t a = text.find(kFirst);
  size_t b = text.find(kSecond);
  // The first phrase must end before or where the second starts; otherwise the unsigned length
  // below would wrap round. With counts 3 and 5 and no prefix, a is 0 and b is 27, which leaves
  // the one character at 26.
  if (a == std::string_view::npos || b == std::string_view::npos || a + kFirst.size() > b) return std::nullopt;
  auto requested = ParseDecimal(text.substr(a + kFirst.size(), b - a - kFirst.size()));
  auto current = ParseDecimal(text.substr(b + kSecond.size()));
  if (!requested || !current) return std::nullopt;
  return PartitionCounts{.current = *current, .requested = *requested};
}

}  // namespace zevu::kafka
