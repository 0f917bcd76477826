// Request bodies of the Kafka, ksqlDB and topic operations: what reaches the
// operation (path and query values, the decoded body as the interface writes
// it back), and the binder's answers to bodies it refuses.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <type_traits>

#include "api/gen/kafka/types.h"
#include "api/gen/ksqldb/types.h"
#include "api/gen/topics/types.h"
#include "api/tests/harness.h"
#include "libs/common/model/gen/KafkaMessage.h"
#include "libs/common/model/gen/KafkaMetric.h"
#include "libs/common/model/gen/KafkaNode.h"
#include "libs/common/model/gen/Topic.h"
#include "libs/common/model/gen/TopicAnalysisProgress.h"
#include "libs/common/model/gen/TopicAnalysisStatsDto.h"
#include "libs/common/model/gen/TopicCreation.h"
#include "libs/common/model/gen/TopicDetails.h"

namespace zevu::api {
namespace {

using testing::ApiHarness;
using testing::BodyCall;
using testing::Call;
using testing::Check;
using testing::Err;
using testing::kNoOperation;
using testing::SeenIs;
using testing::ToJson;

// Stands in for a body that is missing, so a table can tell it from an empty one: "{}" means a
// body was decoded with nothing in it, "<absent>" means the operation got no body. The text is not
// valid JSON, so no body written back can equal it by chance.
constexpr const char* kAbsent = "<absent>";

// The decoded body of the last call, written back by the interface writer.
template <class RO>
std::string BodyOf(const ScriptedStrictServer& s) {
  // Last<RO> gives the request object of the type the row expects, and Body tests false when no
  // body was bound. Only a present body goes through ToJson, which is why a zero-length request
  // can yield "{}" while a blank one yields "<absent>".
  const auto& body = s.Last<RO>().Body;
  return body ? ToJson(*body) : std::string(kAbsent);
}

// One row of a body table: the request to send, the operation it must reach, and the exact text
// the decoded body must give when written back. The rows are filled by position, so the member
// order here is part of every table, and swapping two of the strings would still compile.
struct KafkaRequestBodyCase {
  std::string method, target, body;
  std::map<std::string, std::string> headers;
  std::string operation;
  std::string want;  // the body as written back, or kAbsent
  // Holds one instance of BodyOf, such as BodyOf<Create>. The function type hides the request
  // type, so rows for different operations can share one vector.
  std::function<std::string(const ScriptedStrictServer&)> body_of;
  // The default lets a row end after body_of when the written-back text already says enough. A
  // check is added for what that text can't show, such as path values or whether a member is
  // present.
  Check check = nullptr;
};

// The headers of an ordinary JSON row. A row that names its own headers replaces this whole map
// and adds nothing to it, so a row with only Content-Length 0 sends no Content-Type.
const std::map<std::string, std::string> kKafkaRequestJson = {{"Content-Type", "application/json"}};

// Adds one table runner to the harness. Tests about accepted bodies use RunAll; those that expect
// a given status or error text call RunTable or Run directly, since RunAll has no column for
// either.
class KafkaRequestsTest : public ApiHarness {
 protected:
  // Turns each row into a testing::Case and lets SeenIs join the three expectations: the reader of
  // the body, the wanted text and the optional check. Status and response body stay at the
  // defaults of testing::Case.
  void RunAll(const std::vector<KafkaRequestBodyCase>& cases) {
    RunTable(cases, [](const KafkaRequestBodyCase& c) {
      return testing::Case{.call = {c.method, c.target, c.body, c.headers},
                           .op = c.operation,
                           .check = SeenIs(c.body_of, c.want, c.check)};
    });
  }
};

// Member types the interface fixes where a wrong width would change values.
static_assert(std::is_same_v<decltype(GetKafkaBrokerConfigRequestObject::Id), int64_t>);
// Group ids stay text even when they look like numbers: the DELETE row for group 42 expects "42".
// A numeric type would also refuse names such as "grp-1".
static_assert(std::is_same_v<decltype(GetConsumerGroupRequestObject::Id), std::string>);
// Offsets pass the 32-bit limit of 2147483647; the tests below send 9000000000.
static_assert(std::is_same_v<decltype(GetTopicMessageRequestObject::Offset), int64_t>);
// This partition is 32 bits wide and may be missing, while KafkaMessage::partition below is 64
// bits wide and always there. The two records must not be made alike.
static_assert(std::is_same_v<decltype(TopicAnalysisStatsDto::partition), std::optional<int32_t>>);
// The rate is a float on purpose of the interface: stored as a double, 0.1f becomes
// 0.10000000149011612 and could be written with those extra digits. The optional keeps a missing
// rate apart from a rate of 0.
static_assert(std::is_same_v<decltype(Topic::bytesInPerSec), std::optional<float>>);
static_assert(std::is_same_v<decltype(TopicDetails::bytesOutPerSec), std::optional<float>>);
static_assert(std::is_same_v<decltype(TopicAnalysisProgress::completenessPercent), std::optional<float>>);
static_assert(std::is_same_v<decltype(KafkaNode::bytesInPerSec), std::optional<float>>);
static_assert(std::is_same_v<decltype(KafkaMetric::value), std::optional<float>>);
// Not optional, so a body without partitions reads as 0 and is written back as 0, which the "{}"
// row for CreateTopic checks.
static_assert(std::is_same_v<decltype(TopicCreation::partitions), int64_t>);
static_assert(std::is_same_v<decltype(KafkaMessage::partition), int64_t>);

// Covers the two connector bodies that are plain string maps and the state body, which is a
// record. A map keeps each key it is sent, while the record drops members it doesn't know: "force"
// is gone from the text written back. Each body is also sent without content, to show when it is
// empty and when it is absent.
TEST_F(KafkaRequestsTest, ConnectorBodies) {
  using Create = CreateActiveConnectorRequestObject;
  using Config = SetActiveConnectorConfigRequestObject;
  using State = SetActiveConnectorStateRequestObject;
  // The wanted texts are compared exactly, so they follow the writer and not the request: map keys
  // come out sorted, as with "brokerName" before "tasks.max" in the config row that sends them the
  // other way round.
  RunAll({
      // The configuration reaches the handler as it was sent: the path
      // values stay out of it (Kafka Connect would store them as settings).
      {"POST", "/core/kafka/connect/b1/connectors/jdbc-sink",
       R"({"connector.class":"io.confluent.connect.jdbc.JdbcSinkConnector","tasks.max":"2","topics":"orders<&>"})",
       kKafkaRequestJson, "CreateActiveConnector",
       R"({"connector.class":"io.confluent.connect.jdbc.JdbcSinkConnector","tasks.max":"2",)"
       R"("topics":"orders\u003c\u0026\u003e"})",
       BodyOf<Create>,
       [](const ScriptedStrictServer& s) {
         const auto& rq = s.Last<Create>();
         EXPECT_EQ(rq.BrokerName, "b1");
         EXPECT_EQ(rq.ConnectorName, "jdbc-sink");
         // Three settings were sent, so a size of 3 shows that neither the broker name nor the
         // connector name from the path was added to the map.
         EXPECT_EQ(rq.Body->size(), 3u);
         EXPECT_EQ(rq.Body->at("topics"), "orders<&>");
       }},
      // A member named like a path value is the user's own setting.
      {"POST", "/core/kafka/connect/b1/connectors/jdbc-sink", R"({"connectorName":"renamed","k":"v"})", kKafkaRequestJson,
       "CreateActiveConnector", R"({"connectorName":"renamed","k":"v"})", BodyOf<Create>,
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<Create>().ConnectorName, "jdbc-sink"); }},
      // Declared length 0: an empty configuration.
      {"POST", "/core/kafka/connect/b1/connectors/c1", "", {{"Content-Length", "0"}}, "CreateActiveConnector", "{}",
       BodyOf<Create>},
      // Content that ends before a value: no body at all.
      {"POST", "/core/kafka/connect/b1/connectors/c1", " \n", kKafkaRequestJson, "CreateActiveConnector", kAbsent,
       BodyOf<Create>},
      {"PUT", "/core/kafka/connect/b1/connectors/c1/config", R"({"tasks.max":"4","brokerName":"b2"})", kKafkaRequestJson,
       "SetActiveConnectorConfig", R"({"brokerName":"b2","tasks.max":"4"})", BodyOf<Config>,
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<Config>().BrokerName, "b1"); }},
      {"PUT", "/core/kafka/connect/b1/connectors/c1/config", "", {{"Content-Length", "0"}},
       "SetActiveConnectorConfig", "{}", BodyOf<Config>},
      {"PUT", "/core/kafka/connect/b1/connectors/c1/state", R"({"state":"PAUSE","force":true})", kKafkaRequestJson,
       "SetActiveConnectorState", R"({"state":"PAUSE"})", BodyOf<State>,
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<State>().Body->state->str(), "PAUSE"); }},
      // An unlisted state reaches the handler unchanged.
      {"PUT", "/core/kafka/connect/b1/connectors/c1/state", R"({"state":"SHUTDOWN"})", kKafkaRequestJson,
       "SetActiveConnectorState", R"({"state":"SHUTDOWN"})", BodyOf<State>},
      {"PUT", "/core/kafka/connect/b1/connectors/c1/state", "{}", kKafkaRequestJson, "SetActiveConnectorState", "{}",
       BodyOf<State>, [](const ScriptedStrictServer& s) { EXPECT_FALSE(s.Last<State>().Body->state.has_value()); }},
      // Chunked and empty: no declared length, so the body is absent.
      {"PUT", "/core/kafka/connect/b1/connectors/c1/state", "",
       {{"Content-Type", "application/json"}, {"Transfer-Encoding", "chunked"}}, "SetActiveConnectorState", kAbsent,
       BodyOf<State>},
      {"PUT", "/core/kafka/connect/b1/connectors/c1/state", "", {{"Content-Length", "0"}},
       "SetActiveConnectorState", "{}", BodyOf<State>},
  });
}

// Covers bodies with nested lists and maps. They show two treatments of unknown members: "unknown"
// in the offset reset is dropped because that body is a record, while "note" inside a params value
// survives because that value is kept as free-form JSON.
TEST_F(KafkaRequestsTest, ConsumerGroupMessageAndNodeBodies) {
  using Reset = ResetConsumerGroupOffsetsRequestObject;
  using Share = ShareMessageRequestObject;
  using Send = SendTopicMessagesRequestObject;
  using NodeConfig = UpdateKafkaNodeConfigByNameRequestObject;
  // Requests list their members out of order on purpose of the comparison: the wanted text has
  // them in the writer's order, inside nested records too. An optional member that was not sent is
  // left out, so the second partitionsOffsets entry comes back as {"partition":3}.
  RunAll({
      {"POST", "/core/kafka/consumer-groups/b1/grp-1/offsets",
       R"({"topic":"orders","resetType":"OFFSET","unknown":[1],"resetToTimestamp":1700000000000,)"
       R"("partitionsOffsets":[{"partition":0,"offset":42},{"partition":3}],"partitions":[0,3]})",
       kKafkaRequestJson, "ResetConsumerGroupOffsets",
       R"({"partitions":[0,3],"partitionsOffsets":[{"offset":42,"partition":0},{"partition":3}],)"
       R"("resetToTimestamp":1700000000000,"resetType":"OFFSET","topic":"orders"})",
       BodyOf<Reset>,
       [](const ScriptedStrictServer& s) {
         const auto& rq = s.Last<Reset>();
         EXPECT_EQ(rq.BrokerName, "b1");
         // The id comes from the path segment between the broker and "offsets"; the body has no
         // say in it.
         EXPECT_EQ(rq.Id, "grp-1");
         EXPECT_EQ(rq.Body->resetType.str(), "OFFSET");
         // Milliseconds since 1970 need 64 bits: 1700000000000 is far above 2147483647.
         EXPECT_EQ(rq.Body->resetToTimestamp, 1700000000000);
         // Guards the index 1 used below. A failing ASSERT returns from this lambda only, so the
         // remaining checks of the row are skipped instead of reading past the end.
         ASSERT_EQ(rq.Body->partitionsOffsets->size(), 2u);
         EXPECT_EQ((*rq.Body->partitionsOffsets)[1].partition, 3);
         // An entry without an offset must stay without one. Reading it as 0 would turn "no offset
         // given" into a request for the start of the partition.
         EXPECT_FALSE((*rq.Body->partitionsOffsets)[1].offset.has_value());
         EXPECT_EQ((*rq.Body->partitions)[1], 3);
       }},
      // Required members missing stay at zero and are written back.
      {"POST", "/core/kafka/consumer-groups/b1/grp-1/offsets", "{}", kKafkaRequestJson, "ResetConsumerGroupOffsets",
       R"({"resetType":"","topic":""})", BodyOf<Reset>},
      {"POST", "/core/kafka/consumer-groups/b1/grp-1/offsets", "\t", kKafkaRequestJson, "ResetConsumerGroupOffsets", kAbsent,
       BodyOf<Reset>},
      // The facade does not implement sharing, but the body is decoded first.
      {"POST", "/core/kafka/messages/share",
       R"({"link":"http://h/topics/orders?a=1&b=2","comment":"look",)"
       R"("userDtos":[{"surname":"Lee","smallImageLink":"/i/7.png","name":"Ann","login":"ann","id":7}]})",
       kKafkaRequestJson, "ShareMessage",
       R"({"comment":"look","link":"http://h/topics/orders?a=1\u0026b=2",)"
       R"("userDtos":[{"id":7,"login":"ann","name":"Ann","smallImageLink":"/i/7.png","surname":"Lee"}]})",
       BodyOf<Share>},
      {"POST", "/core/kafka/messages/c1/orders",
       R"({"valueSerde":"JSON","type":"KAFKA","topic":"orders","partition":2,"key":"k1","keySerde":"String",)"
       R"("iteration":3,"interval":"1s","headers":{"trace":"t1","app":"zevu"},"content":"{\"id\":1}",)"
       R"("params":[{"key":"n","value":{"type":"RANDOM_LONG","to":9,"from":1,"note":"kept"}}]})",
       kKafkaRequestJson, "SendTopicMessages",
       R"({"content":"{\"id\":1}","headers":{"app":"zevu","trace":"t1"},"interval":"1s","iteration":3,)"
       R"("key":"k1","keySerde":"String",)"
       R"("params":[{"key":"n","value":{"from":1,"note":"kept","to":9,"type":"RANDOM_LONG"}}],)"
       R"("partition":2,"topic":"orders","type":"KAFKA","valueSerde":"JSON"})",
       BodyOf<Send>,
       [](const ScriptedStrictServer& s) {
         // The topic appears both in the path and in the body. TopicName is the path value, while
         // the body's own "topic" is checked through the text written back.
         const auto& rq = s.Last<Send>();
         EXPECT_EQ(rq.ClusterName, "c1");
         EXPECT_EQ(rq.TopicName, "orders");
         EXPECT_EQ(rq.Body->partition, 2);
         EXPECT_EQ(rq.Body->type.str(), "KAFKA");
         EXPECT_EQ(rq.Body->headers->at("trace"), "t1");
       }},
      // partition and type are always written, also when not sent.
      {"POST", "/core/kafka/messages/c1/orders", R"({"content":"x"})", kKafkaRequestJson, "SendTopicMessages",
       R"({"content":"x","partition":0,"type":""})", BodyOf<Send>},
      {"PUT", "/core/kafka/nodes/b1/3/configs/log.retention.ms", R"({"value":"86400000"})", kKafkaRequestJson,
       "UpdateKafkaNodeConfigByName", R"({"value":"86400000"})", BodyOf<NodeConfig>,
       [](const ScriptedStrictServer& s) {
         const auto& rq = s.Last<NodeConfig>();
         EXPECT_EQ(rq.BrokerName, "b1");
         // The node id is bound as a number, unlike the consumer group id above, which stays text.
         EXPECT_EQ(rq.Id, 3);
         // The dots belong to the name; the path segment is not split at them.
         EXPECT_EQ(rq.Name, "log.retention.ms");
       }},
      // The configuration name takes the rest of the path.
      {"PUT", "/core/kafka/nodes/b1/3/configs/a/b", "{}", kKafkaRequestJson, "UpdateKafkaNodeConfigByName", "{}",
       BodyOf<NodeConfig>, [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<NodeConfig>().Name, "a/b"); }},
  });
}

// Covers the three schema registry bodies. A schema is itself text with quotes in it, so these
// rows also show that escaped quotes survive decoding and writing. For "{}", schema and schemaType
// come back as empty strings, while normalize and references, which are optional, are left out.
TEST_F(KafkaRequestsTest, SchemaRegistryBodies) {
  using Customize = CustomizeSubjectConfigRequestObject;
  using NewVersion = CreateSubjectVersionRequestObject;
  using Compat = CheckCompatibilityModesAgainstRequestObject;
  RunAll({
      {"PUT", "/core/kafka/sr/b1/subjects/orders-value/config", R"({"compatibility":"FULL_TRANSITIVE"})", kKafkaRequestJson,
       "CustomizeSubjectConfig", R"({"compatibility":"FULL_TRANSITIVE"})", BodyOf<Customize>,
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<Customize>().SubjectName, "orders-value"); }},
      {"PUT", "/core/kafka/sr/b1/subjects/orders-value/config", "  ", kKafkaRequestJson, "CustomizeSubjectConfig", kAbsent,
       BodyOf<Customize>},
      {"POST", "/core/kafka/sr/b1/subjects/orders-value/versions",
       R"({"schemaType":"AVRO","schema":"{\"type\":\"string\"}","references":[{"version":2,"subject":"s","name":"r"}],"normalize":true})",
       kKafkaRequestJson, "CreateSubjectVersion",
       R"({"normalize":true,"references":[{"name":"r","subject":"s","version":2}],)"
       R"("schema":"{\"type\":\"string\"}","schemaType":"AVRO"})",
       BodyOf<NewVersion>},
      {"POST", "/core/kafka/sr/b1/subjects/orders-value/versions", "{}", kKafkaRequestJson, "CreateSubjectVersion",
       R"({"schema":"","schemaType":""})", BodyOf<NewVersion>},
      {"POST", "/core/kafka/sr/b1/subjects/orders-value/versions/4/compatibility",
       R"({"schema":"syntax = \"proto3\";","schemaType":"PROTOBUF"})", kKafkaRequestJson, "CheckCompatibilityModesAgainst",
       R"({"schema":"syntax = \"proto3\";","schemaType":"PROTOBUF"})", BodyOf<Compat>,
       [](const ScriptedStrictServer& s) {
         // The version is the number in the path, between "versions" and "compatibility". The body
         // carries only the schema to compare.
         EXPECT_EQ(s.Last<Compat>().Version, 4);
         EXPECT_EQ(s.Last<Compat>().Body->schemaType.str(), "PROTOBUF");
       }},
  });
}

// Covers the ksqlDB and topic bodies, mostly through what happens to members that are missing: an
// optional one such as ksql is left out, a required number becomes 0, a required string becomes ""
// and the configs map of UpdateTopic becomes null.
TEST_F(KafkaRequestsTest, KsqlAndTopicBodies) {
  using Query = ExecuteQueryRequestObject;
  using Statement = ExecuteStatementRequestObject;
  using Create = CreateTopicRequestObject;
  using Update = UpdateTopicRequestObject;
  using Increase = IncreaseTopicPartitionsRequestObject;
  using Replication = ChangeReplicationFactorRequestObject;
  // Two rows show what decoding leaves aside. "streamsProperties" is accepted but not written
  // back, and in the statement row decoding stops after the first JSON value, so the second object
  // in the same body has no effect. In the CreateTopic text configs comes last, after
  // replicationFactor: member order is that of the writer, not alphabetical.
  RunAll({
      {"POST", "/core/ksqldb/k1/query", R"({"ksql":"SELECT * FROM orders EMIT CHANGES;","streamsProperties":{}})",
       kKafkaRequestJson, "ExecuteQuery", R"({"ksql":"SELECT * FROM orders EMIT CHANGES;"})", BodyOf<Query>,
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<Query>().BrokerName, "k1"); }},
      // No body whatever the media type: present, ksql absent.
      {"POST", "/core/ksqldb/k1/query", "", {{"Content-Length", "0"}, {"Content-Type", "text/plain"}},
       "ExecuteQuery", "{}", BodyOf<Query>},
      {"POST", "/core/ksqldb/k1/query", "{}", kKafkaRequestJson, "ExecuteQuery", "{}", BodyOf<Query>},
      {"POST", "/core/ksqldb/k1/statement", R"({"ksql":"SHOW STREAMS;"} {"ksql":"ignored"})", kKafkaRequestJson,
       "ExecuteStatement", R"({"ksql":"SHOW STREAMS;"})", BodyOf<Statement>},
      {"POST", "/core/topics/c1",
       R"({"replicationFactor":3,"partitions":6,"name":"orders","configs":{"retention.ms":"604800000","cleanup.policy":"compact"}})",
       kKafkaRequestJson, "CreateTopic",
       R"({"name":"orders","partitions":6,"replicationFactor":3,)"
       R"("configs":{"cleanup.policy":"compact","retention.ms":"604800000"}})",
       BodyOf<Create>,
       [](const ScriptedStrictServer& s) {
         EXPECT_EQ(s.Last<Create>().ClusterName, "c1");
         // The text written back already shows 6; this reads the decoded member itself, as a
         // handler would.
         EXPECT_EQ(s.Last<Create>().Body->partitions, 6);
       }},
      {"POST", "/core/topics/c1", "{}", kKafkaRequestJson, "CreateTopic", R"({"name":"","partitions":0})", BodyOf<Create>},
      {"PATCH", "/core/topics/c1/orders", R"({"configs":{"retention.ms":"1000","max.message.bytes":"1048588"}})",
       kKafkaRequestJson, "UpdateTopic", R"({"configs":{"max.message.bytes":"1048588","retention.ms":"1000"}})",
       BodyOf<Update>, [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<Update>().TopicName, "orders"); }},
      // A missing map is no map: written as null.
      {"PATCH", "/core/topics/c1/orders", "{}", kKafkaRequestJson, "UpdateTopic", R"({"configs":null})", BodyOf<Update>},
      {"PATCH", "/core/topics/c1/orders", "\n", kKafkaRequestJson, "UpdateTopic", kAbsent, BodyOf<Update>},
      {"PATCH", "/core/topics/c1/orders", "", {{"Content-Length", "0"}}, "UpdateTopic", R"({"configs":null})",
       BodyOf<Update>},
      {"PATCH", "/core/topics/c1/orders/partitions", R"({"totalPartitionsCount":12})", kKafkaRequestJson,
       "IncreaseTopicPartitions", R"({"totalPartitionsCount":12})", BodyOf<Increase>,
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<Increase>().Body->totalPartitionsCount, 12); }},
      {"PATCH", "/core/topics/c1/orders/partitions", "{}", kKafkaRequestJson, "IncreaseTopicPartitions",
       R"({"totalPartitionsCount":0})", BodyOf<Increase>},
      {"PATCH", "/core/topics/c1/orders/partitions", " ", kKafkaRequestJson, "IncreaseTopicPartitions", kAbsent,
       BodyOf<Increase>},
      {"PATCH", "/core/topics/c1/orders/replications", R"({"totalReplicationFactor":3})", kKafkaRequestJson,
       "ChangeReplicationFactor", R"({"totalReplicationFactor":3})", BodyOf<Replication>},
      {"PATCH", "/core/topics/c1/orders/replications", "  ", kKafkaRequestJson, "ChangeReplicationFactor", kAbsent,
       BodyOf<Replication>},
  });
}

// The three operations the facade leaves unimplemented answer 500 once
// their body has decoded.
TEST_F(KafkaRequestsTest, UnimplementedOperationsAnswer500AfterDecoding) {
  // A local row type with the same short name as testing::Case, which is why the lambda below has
  // to spell out the namespace.
  struct Case {
    std::string method, target, body, operation;
  };
  // The replication rows come last because the code after the table reads that request back. Put
  // rows for other operations above them.
  const Case cases[] = {
      {"POST", "/core/kafka/messages/share", R"({"comment":"c"})", "ShareMessage"},
      {"GET", "/core/kafka/messages/c1/orders/2/9000000000?keySerde=String", "", "GetTopicMessage"},
      {"GET", "/core/topics/c1/names", "", "GetTopicNamesByClusterName"},
      {"PATCH", "/core/topics/c1/orders/replications", R"({"totalReplicationFactor":3})", "ChangeReplicationFactor"},
      {"PATCH", "/core/topics/c1/orders/replications", "", "ChangeReplicationFactor"},
  };
  RunTable(cases, [](const Case& c) {
    // An empty body means a plain call with neither content nor headers, as the GET rows need. The
    // last PATCH row takes this route too, and still has to reach the operation and answer 500
    // instead of failing in the binder.
    return testing::Case{.call = c.body.empty() ? Call{c.method, c.target} : BodyCall(c.method, c.target, c.body),
                         .op = c.operation,
                         .status = 500,
                         .body = Err("unimplemented")};
  });
  // Read before the next request is served, while the table's last request is still the latest
  // one. Although the answer was 500, the path value had been bound.
  const auto& rq = server_.Last<ChangeReplicationFactorRequestObject>();
  EXPECT_EQ(rq.TopicName, "orders");
  // Sends the message request once more, so that it is the latest one when its path and query
  // values are read below.
  Get("/core/kafka/messages/c1/orders/2/9000000000?keySerde=String");
  const auto& msg = server_.Last<GetTopicMessageRequestObject>();
  EXPECT_EQ(msg.Partition, 2);
  // 9000000000 does not fit in 32 bits; a narrower type on the way from the path would change it.
  EXPECT_EQ(msg.Offset, 9000000000);
  EXPECT_EQ(msg.Params.KeySerde, "String");
  // Only keySerde was in the query, so valueSerde must be absent, not an empty string.
  EXPECT_FALSE(msg.Params.ValueSerde.has_value());
}

// Path and query values of body-less operations.
TEST_F(KafkaRequestsTest, PathAndQueryValues) {
  // Here target comes before method, the reverse of the other row types in these tests. Both are
  // strings, so a row copied from another table compiles with the two swapped.
  struct Case {
    std::string target, method, operation;
    Check check;
  };
  // Each row sends no body and checks how text from the URL becomes typed values: numbers for ids
  // and page sizes, text for names, lists for repeated keys.
  const Case cases[] = {
      {"/core/kafka/configs/b1/7", "GET", "GetKafkaBrokerConfig",
       [](const ScriptedStrictServer& s) {
         EXPECT_EQ(s.Last<GetKafkaBrokerConfigRequestObject>().BrokerName, "b1");
         EXPECT_EQ(s.Last<GetKafkaBrokerConfigRequestObject>().Id, 7);
       }},
      {"/core/kafka/connect/b1/connectors/c1/tasks/2/restart", "GET", "RestartActiveConnectorTask",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<RestartActiveConnectorTaskRequestObject>().TaskId, 2); }},
      {"/core/kafka/consumer-groups/b1/paged?states=STABLE&states=EMPTY&orderBy=NAME&sortOrder=DESC&perPage=20",
       "GET", "GetConsumerGroupsPage",
       [](const ScriptedStrictServer& s) {
         const auto& p = s.Last<GetConsumerGroupsPageRequestObject>().Params;
         // Both ASSERTs must come before the reads: one guards the dereference of States, the
         // other the index 1. They leave this lambda only, so the other rows still run.
         ASSERT_TRUE(p.States.has_value());
         ASSERT_EQ(p.States->size(), 2u);
         // The key "states" is sent twice, and the values form a list in the order of the query:
         // STABLE at 0, EMPTY at 1.
         EXPECT_EQ((*p.States)[1].str(), "EMPTY");
         EXPECT_EQ(p.OrderBy->str(), "NAME");
         EXPECT_EQ(p.PerPage, 20);
         // perPage was sent without page, and the binder must not fill in a page number of its
         // own.
         EXPECT_FALSE(p.Page.has_value());
       }},
      // The group id is text.
      {"/core/kafka/consumer-groups/b1/42", "DELETE", "DeleteConsumerGroup",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<DeleteConsumerGroupRequestObject>().Id, "42"); }},
      {"/core/kafka/messages/c1/orders?partitions=0&partitions=2", "DELETE", "DeleteTopicMessages",
       [](const ScriptedStrictServer& s) {
         const auto& p = s.Last<DeleteTopicMessagesRequestObject>().Params;
         ASSERT_TRUE(p.Partitions.has_value());
         // Partition 0 has to survive as a real entry: "partitions=0&partitions=2" gives {0, 2}.
         EXPECT_EQ(*p.Partitions, (std::vector<int64_t>{0, 2}));
       }},
      // The search text comes under "q"; a "search" key is ignored.
      {"/core/kafka/messages/c1/orders?q=abc&search=zzz&limit=5&seekDirection=TAILING", "GET", "GetTopicMessages",
       [](const ScriptedStrictServer& s) {
         const auto& p = s.Last<GetTopicMessagesRequestObject>().Params;
         EXPECT_EQ(p.Q, "abc");
         EXPECT_EQ(p.Limit, 5);
         EXPECT_EQ(p.SeekDirection->str(), "TAILING");
       }},
      {"/core/kafka/messages/c1/orders/serdes?use=SERIALIZE", "GET", "GetSerdes",
       [](const ScriptedStrictServer& s) {
         EXPECT_EQ(s.Last<GetSerdesRequestObject>().Params.Use.str(), "SERIALIZE");
       }},
      {"/core/ksqldb/queries/k1/CSAS_1", "DELETE", "DeleteQuery",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<DeleteQueryRequestObject>().QueryId, "CSAS_1"); }},
      {"/core/ksqldb/queries/k1/CSAS_1", "GET", "GetQuery",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<GetQueryRequestObject>().QueryName, "CSAS_1"); }},
      {"/core/ksqldb/queries/k1", "GET", "GetQueries",
       [](const ScriptedStrictServer& s) {
         const auto& p = s.Last<GetQueriesRequestObject>().Params;
         // One check for four parameters: it fails when any of them is present, without saying
         // which.
         EXPECT_FALSE(p.Page || p.PerPage || p.Search || p.SortOrder);
       }},
      {"/core/ksqldb/streams/k1/a/b", "GET", "GetStream",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<GetStreamRequestObject>().StreamName, "a/b"); }},
      {"/core/topics/c1?page=2&perPage=50&showInternal=true&orderBy=SIZE&onlyFavorites=false", "GET", "GetTopics",
       [](const ScriptedStrictServer& s) {
         // Parameter names are matched in the interface's spelling: showInternal in the query
         // fills ShowInternal.
         const auto& p = s.Last<GetTopicsRequestObject>().Params;
         EXPECT_EQ(p.Page, 2);
         EXPECT_EQ(p.ShowInternal, true);
         EXPECT_EQ(p.OrderBy->str(), "SIZE");
         // An explicit false has to arrive as a value. A test of mere presence would not tell it
         // from true.
         EXPECT_EQ(p.OnlyFavorites, false);
       }},
      {"/core/topics/c1/orders/clone?newTopicName=orders-copy", "POST", "CloneTopic",
       [](const ScriptedStrictServer& s) {
         EXPECT_EQ(s.Last<CloneTopicRequestObject>().Params.NewTopicName, "orders-copy");
       }},
  };
  RunTable(cases, [](const Case& c) {
    return testing::Case{.call = {c.method, c.target}, .op = c.operation, .check = c.check};
  });

  // Run on its own because the table above is for requests that reach an operation. Here
  // newTopicName is required and missing, so the binder answers 400 itself and no operation is
  // called.
  Run({.call = {"POST", "/core/topics/c1/orders/clone"},
       .op = std::string(kNoOperation),
       .status = 400,
       .body = Err("Invalid format for parameter newTopicName: query parameter 'newTopicName' is required")});
}

// Every JSON body of these areas: a syntax error, a member of the wrong
// type, the wrong media type, content cut short and white space only.
TEST_F(KafkaRequestsTest, MalformedBodies) {
  // One operation with a JSON body. The errors common to all of them are written once in the loop
  // below; only the type mismatch depends on the body's members and is given here.
  struct Op {
    std::string method, target;
    bool optional;  // white space only leaves the body absent instead of failing
    // An empty mismatch adds no such row. Otherwise the message holds the text after "Unmarshal
    // type error: expected=", with kType in front.
    std::string mismatch, mismatch_message;
  };
  const std::string kType = "Unmarshal type error: expected=";
  // The offset counts bytes up to the end of the offending value. In {"state":true} the brace, the
  // name and the colon take 9 bytes and true takes 4, which gives 13. The field is a path of
  // member names without list indexes, so the partition of an entry in partitionsOffsets is
  // partitionsOffsets.partition. Enum members report the name of their type, not string.
  const Op ops[] = {
      // Every member of these two bodies is a map value: see MismatchesInsideMapsAndSharedRecords.
      {"POST", "/core/kafka/connect/b1/connectors/c1", true, "", ""},
      {"PUT", "/core/kafka/connect/b1/connectors/c1/config", true, "", ""},
      {"PUT", "/core/kafka/connect/b1/connectors/c1/state", true, R"({"state":true})",
       kType + "SetActiveConnectorStateJSONBodyState, got=bool, field=state, offset=13"},
      {"POST", "/core/kafka/consumer-groups/b1/g1/offsets", true,
       R"({"topic":"orders","partitionsOffsets":[{"partition":"0"}]})",
       kType + "int64, got=string, field=partitionsOffsets.partition, offset=55"},
      {"POST", "/core/kafka/messages/share", false, R"({"link":"l","comment":5})",
       kType + "string, got=number, field=comment, offset=23"},
      {"POST", "/core/kafka/messages/c1/orders", false, R"({"key":"k","partition":"1"})",
       kType + "int64, got=string, field=partition, offset=26"},
      {"PUT", "/core/kafka/nodes/b1/1/configs/retention.ms", true, R"({"value":86400000})",
       kType + "string, got=number, field=value, offset=17"},
      {"PUT", "/core/kafka/sr/b1/subjects/s1/config", true, R"({"compatibility":false})",
       kType + "KafkaSrCompatibilityModeEnum, got=bool, field=compatibility, offset=22"},
      {"POST", "/core/kafka/sr/b1/subjects/s1/versions", true,
       R"({"schema":"s","references":[{"name":"r","version":"2"}]})",
       kType + "int64, got=string, field=references.version, offset=53"},
      {"POST", "/core/kafka/sr/b1/subjects/s1/versions/1/compatibility", true,
       R"({"schema":"s","references":[{"name":1}]})", kType + "string, got=number, field=references.name, offset=37"},
      {"POST", "/core/ksqldb/k1/query", false, R"({"ksql":5})", kType + "string, got=number, field=ksql, offset=9"},
      {"POST", "/core/ksqldb/k1/statement", false, R"({"ksql":true})",
       kType + "string, got=bool, field=ksql, offset=12"},
      {"POST", "/core/topics/c1", false, R"({"name":"orders","partitions":"6"})",
       kType + "int64, got=string, field=partitions, offset=33"},
      {"PATCH", "/core/topics/c1/t1", true, "", ""},
      {"PATCH", "/core/topics/c1/t1/partitions", true, R"({"totalPartitionsCount":"12"})",
       kType + "int64, got=string, field=totalPartitionsCount, offset=28"},
      {"PATCH", "/core/topics/c1/t1/replications", true, R"({"totalReplicationFactor":"3"})",
       kType + "int64, got=string, field=totalReplicationFactor, offset=29"},
  };
  struct Bad {
    std::string body, content_type;
    int status;
    std::string message;
  };
  // Every operation gets the same set of bad requests, so a new operation needs only a row in ops.
  for (const auto& op : ops) {
    // The first body breaks off at byte 14, the closing brace after the comma. The three 415 rows
    // send well-formed JSON, so only the media type can be the cause: another type, another letter
    // case or none at all. The last row ends inside the object, which reads as "unexpected EOF".
    const Bad bad[] = {
        {R"({"topic":"t",})", "application/json", 400,
         "Syntax error: offset=14, error=invalid character '}' looking for beginning of object key string"},
        {R"({"a":1})", "text/plain", 415, "Unsupported Media Type"},
        {R"({"a":1})", "Application/JSON", 415, "Unsupported Media Type"},
        {R"({"a":1})", "", 415, "Unsupported Media Type"},
        {R"({"a":)", "application/json", 400, "unexpected EOF"},
    };
    std::vector<Bad> all(std::begin(bad), std::end(bad));
    // The mismatch is sent twice. With "; charset=utf-8" the same decoding error must come back,
    // which shows that a media type parameter is accepted: a refusal would have been 415.
    if (!op.mismatch.empty()) {
      all.push_back({op.mismatch, "application/json", 400, op.mismatch_message});
      all.push_back({op.mismatch, "application/json; charset=utf-8", 400, op.mismatch_message});
    }
    // The trace names the operation, media type and body, because the same bodies return for each
    // operation and a failure could not be placed without them.
    RunTable(all, [&op](const Bad& b) {
      return testing::Case{.call = BodyCall(op.method, op.target, b.body, b.content_type),
                           .op = std::string(kNoOperation),
                           .status = b.status,
                           .body = Err(b.message),
                           .trace = op.method + " " + op.target + " " + b.content_type + " " + b.body};
    });
    // White space only.
    if (op.optional) {
      // White space alone must still reach the operation, whichever it is for this row; what the
      // body then looks like is checked by the "<absent>" rows of the earlier tests.
      Run({.call = BodyCall(op.method, op.target, " \r\n\t"), .op = std::string(testing::kAnyOperation)});
    } else {
      // Where the body is required, the same content fails with "EOF", since the input ended
      // before a value began. "unexpected EOF" above is for input that ends inside a value.
      Run({.call = BodyCall(op.method, op.target, " \r\n\t"),
           .op = std::string(kNoOperation),
           .status = 400,
           .body = Err("EOF")});
    }
  }
}

// A member of the wrong type inside a map or inside a record shared with
// other areas: the path names the record members from the outermost body
// (map keys are not members) and the offset counts from the start of the
// body.
TEST_F(KafkaRequestsTest, MismatchesInsideMapsAndSharedRecords) {
  const std::string kType = "Unmarshal type error: expected=";
  struct Case {
    std::string method, target, body, message;
  };
  // When the whole body is a map, no record member leads to the value and the field is empty:
  // {"tasks.max":2} gives "field=, offset=14". Under configs the path stops at the map: in
  // {"configs":{"retention.ms":604800000}} the number ends at byte 36, and the key retention.ms is
  // not named. If configs is itself a string, the expected type is the map and not its values.
  const Case cases[] = {
      {"POST", "/core/kafka/connect/b1/connectors/c1", R"({"tasks.max":2})",
       kType + "string, got=number, field=, offset=14"},
      {"PUT", "/core/kafka/connect/b1/connectors/c1/config", R"({"name":"c1","tasks.max":true})",
       kType + "string, got=bool, field=, offset=29"},
      {"PATCH", "/core/topics/c1/t1", R"({"configs":{"retention.ms":604800000}})",
       kType + "string, got=number, field=configs, offset=36"},
      {"PATCH", "/core/topics/c1/t1", R"({"configs":"retention.ms=1"})",
       kType + "map[string]string, got=string, field=configs, offset=27"},
      {"POST", "/core/kafka/messages/share", R"({"comment":"c","userDtos":[{"id":"7","login":"ann"}]})",
       kType + "int64, got=string, field=userDtos.id, offset=36"},
      {"POST", "/core/kafka/messages/c1/orders", R"({"partition":1,"params":[{"key":5}]})",
       kType + "string, got=number, field=params.key, offset=33"},
  };
  RunTable(cases, [](const Case& c) {
    return testing::Case{.call = BodyCall(c.method, c.target, c.body),
                         .op = std::string(kNoOperation),
                         .status = 400,
                         .body = Err(c.message)};
  });
}

// This operation takes the body as a stream, so the binder checks only the Content-Type and its
// boundary. The first half shows what the handler gets, the second half which media types are
// turned away.
TEST_F(KafkaRequestsTest, ImportMessagesTakesTheMultipartStream) {
  const std::string parts =
      "--zb\r\nContent-Disposition: form-data; name=\"file\"; filename=\"m.json\"\r\n\r\n[{\"key\":\"k\"}]\r\n--zb--\r\n";
  // The boundary may be quoted or bare, and multipart/mixed is accepted as well, although the
  // refusal text below speaks of multipart/form-data only.
  for (const std::string ct : {"multipart/form-data; boundary=zb", "multipart/mixed; boundary=\"zb\""}) {
    SCOPED_TRACE(ct);
    auto x = Serve({"POST", "/core/kafka/messages/c1/orders/all?partition=3", parts, {{"Content-Type", ct}}});
    // Stops the test before the request object is read as an ImportMessagesRequestObject when some
    // other operation, or none, was reached. It leaves the whole test, so the rows below don't run
    // either.
    ASSERT_EQ(server_.last_operation, "ImportMessages");
    const auto& rq = server_.Last<ImportMessagesRequestObject>();
    EXPECT_EQ(rq.ClusterName, "c1");
    EXPECT_EQ(rq.TopicName, "orders");
    EXPECT_EQ(rq.Params.Partition, 3);
    // The quotes in the second Content-Type are not part of the value: both forms give zb.
    EXPECT_EQ(rq.Body.boundary, "zb");
    // The stream arrives byte for byte, with the boundary lines and part headers still in it.
    // Splitting it into parts is left to the handler.
    EXPECT_EQ(rq.Body.Data(), parts);
  }
  struct Case {
    std::string content_type, message;
    int status;
  };
  // A type that isn't multipart, or none at all, is 415. With the right type but no boundary the
  // parts can't be told apart, and that is a 400.
  const Case bad[] = {
      {"application/json", "request Content-Type isn't multipart/form-data", 415},
      {"", "request Content-Type isn't multipart/form-data", 415},
      {"multipart/form-data", "no multipart boundary param in Content-Type", 400},
  };
  RunTable(bad, [](const Case& c) {
    return testing::Case{.call = BodyCall("POST", "/core/kafka/messages/c1/orders/all", "{}", c.content_type),
                         .op = std::string(kNoOperation),
                         .status = c.status,
                         .body = Err(c.message)};
  });
}

}  // namespace
}  // namespace zevu::api
