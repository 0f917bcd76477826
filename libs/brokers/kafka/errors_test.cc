// The Kafka error answers: the general mapping's rules in their order, the
// Schema Registry, Kafka Connect and ksqlDB variants, the validation
// answers and the partition-count reading.
#include "libs/brokers/kafka/errors.h"

#include <gtest/gtest.h>

#include "libs/brokers/kafka/companion.h"
#include "libs/common/errors/http_error.h"
#include "libs/brokers/repeat/repeat.h"
#include "libs/core/brokers/storage.h"
#include "libs/core/params/parameters.h"

namespace zevu::kafka {
namespace {

// Keeps the messages logged.
class Sink final : public log::Sink {
 public:
  // Nothing is filtered by level, so a message absent from the list was never logged.
  bool Enabled(log::Level) const override { return true; }
  void Write(log::Level, std::string_view msg, const std::vector<log::Field>&, const std::source_location&) override {
    // The view need not outlive the call, so the text is copied. Level and fields are dropped,
    // which leaves the tests to compare messages alone.
    messages.emplace_back(msg);
  }
  void Flush() override {}
  // Kept in order of arrival; comparing the whole vector therefore also shows that nothing else
  // was logged.
  std::vector<std::string> messages;
};

// EXPECT_NE records a failure but lets the test run on, so a default value is returned instead of
// reading through null. The result is a copy, which lets callers pass a temporary Error.
apierror::APIError Api(const Error& e) {
  const apierror::APIError* a = apierror::FromError(e);
  EXPECT_NE(a, nullptr) << e.message();
  return a ? *a : apierror::APIError{};
}

// The details as texts (every detail here is one).
std::map<std::string, std::string> Texts(const apierror::Details& d) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : d) {
    // A value of another type becomes a marker, so the comparison fails with a readable
    // difference.
    const auto* s = std::get_if<std::string>(&v);
    out[k] = s ? *s : "(not a text)";
  }
  return out;
}

// Puts the sentinel beneath a text of its own. When that text avoids the words of the rule, as
// "reading orders: x" does, a match can only come from identity.
Error Wrapped(std::string text, const Sentinel& s) { return Error(std::move(text), Error(s)); }

// Some rows hold the words of two rules to pin their order: the first says "topic not found" and
// must still be a validation error. Whole messages are compared, so the rows also fix the order in
// which arguments fill the templates, such as 5 before 3 for the partition counts.
TEST(KafkaErrors, TheGeneralMappingInItsOrder) {
  const apierror::Details broker{{"brokerName", std::string("k")}};
  const apierror::Details topic{{"brokerName", std::string("k")}, {"topicName", std::string("orders")}};
  // Rows are filled by position, so a new member goes last with a default; placed elsewhere it
  // would shift the values of the rows.
  struct Case {
    const char* name;
    Error err;
    apierror::Details details;
    std::string code;
    int status;
    std::string message;
    // True when the answer must carry the input's details unchanged. The rows that say false
    // answer with a field of their own or with no details, and for them the comparison is skipped.
    bool keeps_details = true;
  } cases[] = {
      {"an unresolved parameter before any text",
       Wrapped("parameter \"n\": topic not found in RANDOM_LONG", core::params::kErrUnresolvedParameter), topic,
       "VALIDATION_ERROR", 400,
       "Exception thrown due to validation. parameter \"n\": topic not found in RANDOM_LONG", false},
      {"too many iterations", Wrapped("iteration must be at most 10000", repeat::kErrTooManyIterations), topic,
       "VALIDATION_ERROR", 400, "Exception thrown due to validation. iteration must be at most 10000", false},
      {"a request that lacks a value", InvalidRequest("connector state is required"), broker, "VALIDATION_ERROR",
       400, "Exception thrown due to validation. connector state is required"},
      {"topic not found by identity", Wrapped("reading orders: x", kErrTopicNotFound), broker, "TOPIC_NOT_FOUND", 404,
       "Topic not found"},
      {"topic not found by words", Error("failed: topic not found"), broker, "TOPIC_NOT_FOUND", 404, "Topic not found"},
      {"bad topic arguments", Wrapped("create: bad", kErrInvalidTopicArguments), broker, "TOPIC_BAD_ARGS", 400,
       "Topic in request body had bad args"},
      {"not visible with its wait",
       Error("create orders", Error(kErrTopicNotVisible)).WithPayload(TopicWait{.waited_ms = 1500}), topic,
       "TOPIC_IS_NOT_VISIBLE_VIA_API", 500,
       "Error while loading created topic 'orders' - topic is not visible via API after waiting for 1500 ms."},
      {"cluster not found", Error("kafka cluster not found: k"), broker, "BROKER_NOT_FOUND", 404, "Broker not found"},
      {"storage's broker not found",
       Wrapped("broker not found: k", core::brokers::kErrStorageBrokerNotFound),
       {},
       "BROKER_NOT_FOUND",
       404,
       "Broker not found"},
      {"consumer group", Error("consumer group g1 not found"), broker, "CONSUMER_GROUPS_NOT_FOUND", 404,
       "Consumer groups not found"},
      {"analysis running", Error("Topic is already analyzing"), topic, "TOPIC_IS_ALREADY_BEING_ANALYZED", 400,
       "Topic is already analyzing"},
      {"no analysis", Error("analysis not found"), topic, "BROKER_ANALYSIS_NOT_FOUND", 404,
       "Kafka broker analysis is not started or completed"},
      {"partition counts", Error("requested partition count 3 must be greater than current 5"), topic,
       "NEW_PARTITION_AMOUNT_IS_LOWER_THAN_CURRENT", 400,
       "Topic currently has 5 partitions, which is higher than the requested 3."},
      {"partition words without counts, a topic", Error("requested partition count x must be greater than current 5"),
       topic, "BROKER_OPERATION_ERROR", 400,
       "Error due to broker management: requested partition count x must be greater than current 5"},
      {"partition words skip the later rules", Error("requested partition count x, kafka connect"), broker,
       "SOMETHING_WENT_WRONG", 500, "Something went wrong", false},
      {"recreation", Error("failed to recreate topic orders: still there"), topic, "TOPIC_RECREATION_EXCEPTION", 500,
       "Error while recreating topic 'orders' - topic still exists after waiting for {1} ms."},
      {"deletion", Error("Topic deletion is disabled"), topic, "TOPIC_DELETION_IS_RESTRICTED", 400,
       "Topic deletion restricted"},
      {"replication above brokers",
       Error("replication factor 4 above brokers count 3").WithPayload(ReplicationFactorFigures{4, 3, 0}), topic,
       "NEW_REPLICATION_FACTOR_IS_HIGHER_THAN_BROKERS_AMOUNT", 400,
       "Requested replication factor 4 more than brokers count 3."},
      {"same replication", Error("replication factor is already 2").WithPayload(ReplicationFactorFigures{0, 0, 2}),
       topic, "TOPIC_ALREADY_HAVE_SAME_REPLICATION_FACTOR", 400, "Topic already has replicationFactor 2."},
      {"kafka connect", Error("kafka connect: status 503"), broker, "KAFKA_CONNECT_CONFLICT", 500,
       "Kafka Connect: kafka connect: status 503"},
      {"Kafka Connect in capitals is no conflict", Error("Kafka Connect broke"), broker, "SOMETHING_WENT_WRONG", 500,
       "Something went wrong", false},
      {"ksql anywhere", Error("reading ksql_orders failed"), topic, "KSQLDB_EXECUTE_QUERY_ERROR", 500,
       "KSQL DB query execution error: reading ksql_orders failed"},
      {"schema registry to its mapping", Error("schema registry url is not configured"), broker, "VALIDATION_ERROR",
       400, "Exception thrown due to validation. schema registry url is not configured"},
      {"anything with a topic", Error("leader not available"), topic, "BROKER_OPERATION_ERROR", 400,
       "Error due to broker management: leader not available"},
      {"anything else", Error("leader not available"), broker, "SOMETHING_WENT_WRONG", 500, "Something went wrong",
       false},
      {"a wrapped catalogue error goes by its text", Wrap("outer", apierror::AsError(apierror::New("TOPIC_BAD_ARGS"))),
       broker, "SOMETHING_WENT_WRONG", 500, "Something went wrong", false},
      {"a catalogue error itself passes", apierror::AsError(apierror::New("TOPIC_BAD_ARGS")), broker, "TOPIC_BAD_ARGS",
       400, "Topic in request body had bad args", false},
  };
  for (const Case& c : cases) {
    // Adds the row's name to any failure below, which would otherwise show only a line shared by
    // the whole table.
    SCOPED_TRACE(c.name);
    // A new sink for each row keeps one row's messages out of the next. The test holds its own
    // pointer so that it can read the messages after the mapping has run.
    auto sink = std::make_shared<Sink>();
    log::Logger logger(sink);
    Error answer = KafkaHTTPError(&logger, c.err, c.details);
    const apierror::APIError a = Api(answer);
    EXPECT_EQ(a.code, c.code);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.message, c.message);
    if (c.keeps_details) {
      EXPECT_EQ(Texts(a.details), Texts(c.details));
    }
    if (c.code == "SOMETHING_WENT_WRONG" && c.name != std::string("a catalogue error itself passes")) {
      EXPECT_TRUE(a.details.empty());
      // Exactly one message is expected, and its wording tells the general fallback from the topic
      // one.
      EXPECT_EQ(sink->messages, std::vector<std::string>{"kafka handler error"});
    }
    if (c.code == "BROKER_OPERATION_ERROR") {
      EXPECT_EQ(sink->messages, std::vector<std::string>{"kafka topic handler error"});
    }
  }
  // An HTTP error of the frame passes unchanged.
  Error frame = http::NewHTTPError(400, "Invalid format for parameter page: x");
  // The temporary answer lives until the end of this full expression, so the pointer into it can
  // be read here but must not be kept. The null logger is part of the check as well.
  EXPECT_EQ(http::AsHTTPError(KafkaHTTPError(nullptr, frame))->status, 400);
}

// Builds what the registry mapping searches for: a RequestError payload on an error over the
// registry sentinel. The same text goes into both, while the expected messages come from the
// payload's Msg.
Error SrError(int code, std::string msg) {
  return Error(msg, Error(kErrSchemaRegistryRequest)).WithPayload(RequestError{.Code = code, .Msg = msg});
}

// Covers the three ways through the mapping: a carried RequestError, the registry's own words, and
// the general rules. The last row, "schema registry down", would recurse without end if the call
// into the general rules did not set via_registry.
TEST(KafkaErrors, SchemaRegistryAnswers) {
  const apierror::Details broker{{"brokerName", std::string("k")}};
  struct Case {
    Error err;
    std::string code;
    int status;
    std::string message;
    // Whether the registry's warning must appear, which is the case for carried codes from 500 up:
    // 500 logs, 302 does not.
    bool logged;
  } cases[] = {
      {SrError(404, "Subject 'x' not found."), "VALIDATION_ERROR", 404, "Subject 'x' not found.", false},
      {Wrap("schema registry verification error", SrError(409, "conflict")), "VALIDATION_ERROR", 409, "conflict",
       false},
      {SrError(500, "boom"), "SOMETHING_WENT_WRONG", 502, "boom", true},
      {SrError(302, "moved"), "SOMETHING_WENT_WRONG", 500, "moved", false},
      {Error("subject does not exist"), "VALIDATION_ERROR", 400,
       "Exception thrown due to validation. subject does not exist", false},
      {Error("schema registry down"), "SOMETHING_WENT_WRONG", 500, "Something went wrong", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto sink = std::make_shared<Sink>();
    log::Logger logger(sink);
    // The details name a broker but no topic, so the last row ends in the general fallback and not
    // in the topic one.
    const apierror::APIError a = Api(KafkaSchemaRegistryHTTPError(&logger, c.err, broker));
    EXPECT_EQ(a.code, c.code);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.message, c.message);
    // Searches for one message instead of comparing the list, because the general fallback of the
    // last row logs a line of its own.
    bool logged =
        std::find(sink->messages.begin(), sink->messages.end(), "schema registry error") != sink->messages.end();
    EXPECT_EQ(logged, c.logged);
  }
}

// The rows follow the branches of the ksqlDB mapping. "ksqldb: boom" matches no branch and shows
// the default code.
TEST(KafkaErrors, KsqlAndConnectAnswers) {
  struct Case {
    // Both members are strings, so a swapped row would still compile: the text comes first, then
    // the code.
    std::string text, code;
  } cases[] = {
      {"ksqldb url is not configured", "KSQLDB_CREATE_CLIENT"},
      {"failed to create client", "KSQLDB_CREATE_CLIENT"},
      {"listing streams: x", "KSQLDB_STREAMS_ERROR"},
      {"listing tables: x", "KSQLDB_TABLES_ERROR"},
      {"listing queries: x", "KSQLDB_QUERIES_ERROR"},
      {"unsupported command", "KSQLDB_EXECUTE_STATEMENT_ERROR"},
      {"empty sql", "KSQLDB_EXECUTE_STATEMENT_ERROR"},
      {"ksqldb: boom", "KSQLDB_EXECUTE_QUERY_ERROR"},
  };
  for (const Case& c : cases) {
    const apierror::APIError a = Api(KafkaKsqlHTTPError(nullptr, Error(c.text), {}));
    EXPECT_EQ(a.code, c.code) << c.text;
    // The mapping passes no status, so this 500 is the catalogue's own for each code in the table.
    EXPECT_EQ(a.status, 500);
  }
  // A catalogue error too is read by its text.
  EXPECT_EQ(Api(KafkaKsqlHTTPError(nullptr, apierror::AsError(apierror::New("TOPIC_BAD_ARGS")), {})).code,
            "KSQLDB_EXECUTE_QUERY_ERROR");
  // A cluster that is not known is no fault of ksqlDB's.
  const apierror::APIError unknown = Api(KafkaKsqlHTTPError(
      nullptr, Error("kafka cluster not found: k", Error(core::brokers::kErrStorageBrokerNotFound)), {}));
  // The text holds none of the ksqlDB words and would end as a query error, so it is the sentinel
  // that decides here.
  EXPECT_EQ(unknown.code, "BROKER_NOT_FOUND");
  EXPECT_EQ(unknown.status, 404);

  const apierror::APIError conflict = Api(KafkaConnectHTTPError(nullptr, Error("kafka connect: busy"), "k"));
  EXPECT_EQ(conflict.code, "KAFKA_CONNECT_CONFLICT");
  // The outer parentheses keep the commas in the type and the braces from splitting the macro's
  // arguments.
  EXPECT_EQ(Texts(conflict.details), (std::map<std::string, std::string>{{"brokerName", "k"}}));
  // An empty broker name must leave the key out, not store a blank one.
  EXPECT_TRUE(Api(KafkaConnectHTTPError(nullptr, Error("kafka connect: busy"), "")).details.empty());
  // No sentinel this time: the general mapping knows the cluster by its words.
  EXPECT_EQ(Api(KafkaConnectHTTPError(nullptr, Error("kafka cluster not found: k"), "k")).code, "BROKER_NOT_FOUND");
  // Without the words "kafka connect" this entry has no answer of its own, and the general
  // fallback applies.
  EXPECT_EQ(Api(KafkaConnectHTTPError(nullptr, Error("dial tcp: refused"), "k")).code, "SOMETHING_WENT_WRONG");
}

TEST(KafkaErrors, ValidationAnswersAndPartitionCounts) {
  // Checks status, message and field together once. The other helpers go through the same
  // function, so one part of each answer is compared.
  const apierror::APIError body = Api(KafkaInvalidBodyError());
  EXPECT_EQ(body.status, 400);
  EXPECT_EQ(body.message, "Exception thrown due to validation. invalid request body");
  EXPECT_EQ(Texts(body.details), (std::map<std::string, std::string>{{"field", "body"}}));
  // at() throws on a missing key, so a lost field fails the test instead of comparing as empty.
  EXPECT_EQ(Texts(Api(KafkaClusterNameRequiredError()).details).at("field"), "clusterName");
  EXPECT_EQ(Api(KafkaBrokerNameRequiredError()).message, "Exception thrown due to validation. brokerName is required");
  EXPECT_EQ(Texts(Api(KafkaNewTopicNameRequiredError()).details).at("field"), "newTopicName");
  EXPECT_TRUE(Api(KafkaValidationError("x", "")).details.empty());

  auto counts = ParsePartitionCountMismatch("requested partition count 3 must be greater than current 5");
  // ASSERT ends the test here on failure, since the next lines read through the optional.
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->current, 5);
  EXPECT_EQ(counts->requested, 3);
  // Both phrases are present but in reverse order, so the first does not end before the second
  // starts and nothing is parsed.
  EXPECT_FALSE(ParsePartitionCountMismatch(" must be greater than current 5 requested partition count 3"));
  // Whatever follows the second phrase must be one number; "5 now" is refused rather than read as
  // 5.
  EXPECT_FALSE(ParsePartitionCountMismatch("requested partition count 3 must be greater than current 5 now"));
}

}  // namespace
}  // namespace zevu::kafka
