// Responses of the Kafka, ksqlDB and topic operations as they reach the
// client: status, Content-Type and the body byte for byte.
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "api/gen/kafka/types.h"
#include "api/gen/ksqldb/types.h"
#include "api/gen/topics/types.h"
#include "api/tests/harness.h"
#include "libs/common/model/gen/KafkaMetric.h"
#include "libs/common/model/gen/KafkaNode.h"
#include "libs/common/model/gen/Topic.h"
#include "libs/common/model/gen/TopicAnalysisProgress.h"

namespace zevu::api {
namespace {

using testing::ApiHarness;
using testing::Err;
using testing::FromJson;

using testing::kAnyOperation;
using testing::Script;

// Scripts `value` as the answer of `operation`.
template <class ResponseObject, class Value>
Script KafkaResponseAnswer(std::string operation, Value value) {
  // The lambda keeps its own copies of the operation name and the value, so a row can be built
  // first and run later, when the arguments of this call are gone. Each run builds a new
  // ResponseObject from the kept value and assigns it under the operation's name, replacing an
  // entry already there. The name is a plain string key: a misspelt one still compiles and merely
  // fills another slot. ResponseObject has to be spelled out by the caller because no parameter
  // mentions it, while Value is deduced from the argument.
  return [operation, value](ScriptedStrictServer& s) { s.script[operation] = ResponseObject(value); };
}
// A JSON list answer read from `text`.
template <class ResponseObject, class Response>
Script KafkaResponseListAnswer(std::string operation, std::string_view text) {
  // A default Response has no list yet, and that state is an answer of its own: rows that pass a
  // default list response expect "null" on the wire. This helper is for the other state, where the
  // body holds a list read from text.
  Response r;
  // The target type is taken from the member itself, so the helper follows whatever list type,
  // wrapper included, the generated response declares. The text is read here, while the row is
  // being built, and not when the script runs.
  r.body = FromJson<decltype(r.body)>(text);
  // Only ResponseObject is named; Value is deduced as Response. Both are needed because the
  // server's script stores the operation's common answer type, while the JSON has to be read into
  // the particular 200 response that this type can hold.
  return KafkaResponseAnswer<ResponseObject>(std::move(operation), r);
}

// One row: the request to send, the script that fixes the operation's answer, and the response
// expected back. Rows are brace lists without field names, so the order of the members is part of
// their meaning. Method, target and body are all strings, as are content_type and want, so
// swapping two of them here would still compile while every row silently changed its meaning.
struct KafkaResponseCase {
  // The body also decides the request's Content-Type in RunAll. An empty one adds no header, one
  // that starts with '-' is taken as a multipart form with boundary b, and anything else is taken
  // as JSON. A JSON text never needs this distinction made by hand, since the bodies used here
  // start with '{'.
  std::string method, target, body;
  Script script;
  int status;
  // The expected bytes include the newline that ends each JSON answer, even "null" and "{}". A raw
  // string literal cannot spell that newline as an escape, so rows append an ordinary "\n"
  // literal, which the compiler joins to the raw one. Answers without a body use "" for both
  // fields.
  std::string content_type, want;
};

// Adds two things to the harness: RunAll, which turns short rows into full test cases, and
// OnlyScript, which makes each case start from an empty script. The tables depend on the second,
// because several of them script the same operation twice with different answers, such as
// GetKafkaNodes with a list and then with nothing.
class KafkaResponsesTest : public ApiHarness {
 protected:
  // Hands the rows to RunTable together with a function that converts one row into a
  // testing::Case. The row's script is wrapped by OnlyScript on the way, so the result of a row
  // does not depend on its position in the table, and rows can be added, removed or moved freely.
  void RunAll(const std::vector<KafkaResponseCase>& cases) {
    // The lambda captures nothing. It can still call OnlyScript because that member is static;
    // making OnlyScript an ordinary member would require capturing this here and in the table of
    // non-finite floats.
    RunTable(cases, [](const KafkaResponseCase& c) {
      std::map<std::string, std::string> h;
      // The emptiness test comes first so that requests without a body, such as the POST that
      // recreates a topic, add no header at all rather than claim to be JSON. The multipart branch
      // serves the ImportMessages row: its body "--b--" followed by CRLF is the closing delimiter
      // for boundary b, that is, a form with no parts. Changing the boundary here means changing
      // that body too.
      if (!c.body.empty())
        h["Content-Type"] = c.body[0] == '-' ? "multipart/form-data; boundary=b" : "application/json";
      // A row has no field for the operation's name, which sits inside its script, so op is the
      // same constant for every case. What ties a row to its operation is the pair of target and
      // scripted name, and the two must be kept in step by hand. Designated initializers must
      // follow the order in which Case declares its members, so a new one has to be inserted at
      // its declared place.
      return testing::Case{.call = {c.method, c.target, c.body, h},
                           .op = std::string(kAnyOperation),
                           .status = c.status,
                           .content_type = c.content_type,
                           .body = c.want,
                           .script = OnlyScript(c.script)};
    });
  }
  // `script` alone: what earlier rows scripted is dropped.
  static Script OnlyScript(Script script) {
    // The script is moved into the lambda, which then owns it and does not refer back to the table
    // row. The parameter is taken by value, so the row's const script is copied once on the call
    // and that copy is moved.
    return [script = std::move(script)](ScriptedStrictServer& s) {
      // Clearing has to come before the row's own script runs; the other way round it would wipe
      // the answer just installed. Without it, an answer left by an earlier row could still be
      // found under its operation's name and hide a request that reached the wrong operation.
      s.script.clear();
      // For scripts made by KafkaResponseAnswer this leaves exactly one entry in the map, the
      // answer of the row being run.
      script(s);
    };
  }
};

// The expected header value is the bare media type, with no charset parameter. Rows copy this
// string while a test body runs, which is after the file's globals have been initialized, so the
// order of initialization does not matter to them.
const std::string kKafkaResponseJson = "application/json";

TEST_F(KafkaResponsesTest, ClusterAndConnectAnswers) {
  // The "{}" elements show which members are written even when unset: a broker keeps name and
  // status, a broker config keeps five members with "" or false, and a connector keeps none. An
  // unset list answer is "null", whereas an unset connector config is "{}", because it is a map.
  // Map keys sort by byte value, so "Z" comes before "connector.class". The connector record keeps
  // its own order of name, config, tasks, type, yet the config map inside it is still sorted.
  RunAll({
      {"GET", "/core/kafka/brokers", "",
       KafkaResponseListAnswer<GetKafkaBrokersResponseObject, GetKafkaBrokers200JSONResponse>(
           "GetKafkaBrokers",
           R"([{"version":"3.7.0","topicCount":4,"status":"online","readOnly":false,"onlinePartitionCount":12,)"
           R"("name":"prod","lastError":{"stackTrace":"at x","message":"timeout <5s>"},)"
           R"("features":["KAFKA_CONNECT","SCHEMA_REGISTRY"]},{}])"),
       200, kKafkaResponseJson,
       R"([{"features":["KAFKA_CONNECT","SCHEMA_REGISTRY"],"lastError":{"message":"timeout \u003c5s\u003e",)"
       R"("stackTrace":"at x"},"name":"prod","onlinePartitionCount":12,"readOnly":false,"status":"online",)"
       R"("topicCount":4,"version":"3.7.0"},{"name":"","status":""}])"
       "\n"},
      {"GET", "/core/kafka/configs/b1/1", "",
       KafkaResponseListAnswer<GetKafkaBrokerConfigResponseObject, GetKafkaBrokerConfig200JSONResponse>(
           "GetKafkaBrokerConfig",
           R"([{"value":"","source":"STATIC_BROKER_CONFIG","name":"ssl.key.password","isSensitive":true,"isReadOnly":false},)"
           R"({"synonyms":[{"name":"log.retention.hours","source":"DEFAULT_CONFIG","value":"168"}],)"
           R"("name":"log.retention.ms","isReadOnly":true,"isSensitive":false,"source":"DEFAULT_CONFIG","value":"604800000"},{}])"),
       200, kKafkaResponseJson,
       R"([{"isReadOnly":false,"isSensitive":true,"name":"ssl.key.password","source":"STATIC_BROKER_CONFIG","value":""},)"
       R"({"isReadOnly":true,"isSensitive":false,"name":"log.retention.ms","source":"DEFAULT_CONFIG",)"
       R"("synonyms":[{"name":"log.retention.hours","source":"DEFAULT_CONFIG","value":"168"}],"value":"604800000"},)"
       R"({"isReadOnly":false,"isSensitive":false,"name":"","source":"","value":""}])"
       "\n"},
      {"GET", "/core/kafka/connect/b1/connector-plugins", "",
       KafkaResponseListAnswer<GetPossibleConnectorsResponseObject, GetPossibleConnectors200JSONResponse>(
           "GetPossibleConnectors", R"([{"type":"SOURCE","className":"io.debezium.PostgresConnector"}])"),
       200, kKafkaResponseJson, R"([{"className":"io.debezium.PostgresConnector","type":"SOURCE"}])" "\n"},
      {"GET", "/core/kafka/connect/b1/connector-plugins", "",
       KafkaResponseAnswer<GetPossibleConnectorsResponseObject>("GetPossibleConnectors", GetPossibleConnectors200JSONResponse{}),
       200, kKafkaResponseJson, "null\n"},
      {"GET", "/core/kafka/connect/b1/connector-plugins/p1/config", "",
       KafkaResponseListAnswer<GetConnectorConfigDefinitionResponseObject, GetConnectorConfigDefinition200JSONResponse>(
           "GetConnectorConfigDefinition",
           R"([{"group":"Common","fields":[{"width":"MEDIUM","type":"STRING","required":true,"order":1,"name":"name",)"
           R"("importance":"HIGH","documentation":"Globally unique name","display_name":"Connector name",)"
           R"("dependents":[],"default_value":""}]}])"),
       200, kKafkaResponseJson,
       R"([{"fields":[{"default_value":"","dependents":[],"display_name":"Connector name",)"
       R"("documentation":"Globally unique name","importance":"HIGH","name":"name","order":1,"required":true,)"
       R"("type":"STRING","width":"MEDIUM"}],"group":"Common"}])"
       "\n"},
      {"GET", "/core/kafka/connect/b1/connectors", "",
       KafkaResponseAnswer<GetActiveConnectorsResponseObject>(
           "GetActiveConnectors",
           FromJson<GetActiveConnectors200JSONResponse>(
               R"({"pageCount":1,"connectors":[{"type":"SINK","topics":["orders"],"tasksCount":2,"status":"RUNNING",)"
               R"("name":"jdbc","className":"JdbcSink"}]})")),
       200, kKafkaResponseJson,
       R"({"connectors":[{"className":"JdbcSink","name":"jdbc","status":"RUNNING","tasksCount":2,)"
       R"("topics":["orders"],"type":"SINK"}],"pageCount":1})"
       "\n"},
      {"GET", "/core/kafka/connect/b1/connectors/jdbc", "",
       KafkaResponseAnswer<GetActiveConnectorResponseObject>("GetActiveConnector", GetActiveConnector200JSONResponse{}), 200,
       kKafkaResponseJson, "{}\n"},
      {"GET", "/core/kafka/connect/b1/connectors/jdbc", "",
       KafkaResponseAnswer<GetActiveConnectorResponseObject>(
           "GetActiveConnector",
           FromJson<GetActiveConnector200JSONResponse>(R"({"status":"PAUSED","name":"jdbc","className":"c"})")),
       200, kKafkaResponseJson, R"({"className":"c","name":"jdbc","status":"PAUSED"})" "\n"},
      // The connector record keeps its own member order, not key order.
      {"POST", "/core/kafka/connect/b1/connectors/jdbc", R"({"a":"1"})",
       KafkaResponseAnswer<CreateActiveConnectorResponseObject>(
           "CreateActiveConnector",
           FromJson<ConnectorWireResponse>(
               R"({"type":"SINK","tasks":[{"task":0,"connector":"jdbc"}],)"
               R"("config":{"tasks.max":"1","connector.class":"X"},"name":"jdbc"})")),
       200, kKafkaResponseJson,
       R"({"name":"jdbc","config":{"connector.class":"X","tasks.max":"1"},"tasks":[{"connector":"jdbc","task":0}],"type":"SINK"})"
       "\n"},
      {"PUT", "/core/kafka/connect/b1/connectors/jdbc/config", "{}",
       KafkaResponseAnswer<SetActiveConnectorConfigResponseObject>("SetActiveConnectorConfig", ConnectorWireResponse{}), 200,
       kKafkaResponseJson, "{}\n"},
      {"GET", "/core/kafka/connect/b1/connectors/jdbc/config", "",
       KafkaResponseAnswer<GetActiveConnectorConfigResponseObject>(
           "GetActiveConnectorConfig",
           ConnectorConfigFlatResponse{
               .body = {{"tasks.max", "1"}, {"connector.class", "X"}, {"name", "a<b>&c"}, {"Z", ""}}}),
       200, kKafkaResponseJson, R"({"Z":"","connector.class":"X","name":"a\u003cb\u003e\u0026c","tasks.max":"1"})" "\n"},
      {"GET", "/core/kafka/connect/b1/connectors/jdbc/config", "",
       KafkaResponseAnswer<GetActiveConnectorConfigResponseObject>("GetActiveConnectorConfig", ConnectorConfigFlatResponse{}),
       200, kKafkaResponseJson, "{}\n"},
      {"GET", "/core/kafka/connect/b1/connectors/jdbc/tasks", "",
       KafkaResponseAnswer<GetActiveConnectorTasksResponseObject>(
           "GetActiveConnectorTasks",
           FromJson<GetActiveConnectorTasks200JSONResponse>(
               R"({"tasks":[{"worker_id":"w:8083","trace":"java.lang.Exception <x>","state":"FAILED","id":0}],"pageCount":1})")),
       200, kKafkaResponseJson,
       R"({"pageCount":1,"tasks":[{"id":0,"state":"FAILED","trace":"java.lang.Exception \u003cx\u003e","worker_id":"w:8083"}]})"
       "\n"},
      {"GET", "/core/kafka/b1/stats", "",
       KafkaResponseAnswer<GetKafkaBrokerStatsResponseObject>(
           "GetKafkaBrokerStats",
           FromJson<GetKafkaBrokerStats200JSONResponse>(
               R"({"version":"3.7","underReplicatedPartitionCount":0,"outOfSyncReplicasCount":0,)"
               R"("onlinePartitionCount":24,"offlinePartitionCount":0,"inSyncReplicasCount":72,)"
               R"("diskUsage":[{"brokerId":1,"segmentCount":3,"segmentSize":1024}],"brokerCount":3,"activeControllers":1})")),
       200, kKafkaResponseJson,
       R"({"activeControllers":1,"brokerCount":3,"diskUsage":[{"brokerId":1,"segmentCount":3,"segmentSize":1024}],)"
       R"("inSyncReplicasCount":72,"offlinePartitionCount":0,"onlinePartitionCount":24,"outOfSyncReplicasCount":0,)"
       R"("underReplicatedPartitionCount":0,"version":"3.7"})"
       "\n"},
  });
}

// Absent and zero are different things in these answers. A group read with "coordinator":{} writes
// {"id":0} for it, since the coordinator is present and its id is a required member; the next
// group has no coordinator and the key is missing altogether. In the same way a default
// GetConsumerGroup answer has no "partitions" key, while an empty partition inside a list still
// writes its number 0 and topic "".
TEST_F(KafkaResponsesTest, ConsumerGroupMessageAndNodeAnswers) {
  // The message row checks several value forms at once. Its time loses trailing zeros in the
  // fraction, .500 becoming .5, but keeps its +02:00 offset instead of being turned into UTC. Its
  // offset 9000000000 is above 4294967295, so it would not survive a 32-bit integer. Headers and
  // the free-form deserialize properties are sorted at every level, and the null stored under "a"
  // is written, not dropped. An unset time appears as year 1 in UTC.
  RunAll({
      {"GET", "/core/kafka/consumer-groups/b1/paged", "",
       KafkaResponseAnswer<GetConsumerGroupsPageResponseObject>(
           "GetConsumerGroupsPage",
           FromJson<GetConsumerGroupsPage200JSONResponse>(
               R"({"pageCount":3,"consumerGroups":[{"topics":1,"state":"STABLE","simple":false,"partitionAssignor":"range",)"
               R"("messagesBehind":10,"members":2,"groupId":"g1",)"
               R"("coordinator":{"port":9092,"id":1,"host":"k1","bytesOutPerSec":0.5,"bytesInPerSec":0.1}}]})")),
       200, kKafkaResponseJson,
       R"({"consumerGroups":[{"coordinator":{"bytesInPerSec":0.1,"bytesOutPerSec":0.5,"host":"k1","id":1,"port":9092},)"
       R"("groupId":"g1","members":2,"messagesBehind":10,"partitionAssignor":"range","simple":false,"state":"STABLE",)"
       R"("topics":1}],"pageCount":3})"
       "\n"},
      {"GET", "/core/kafka/consumer-groups/b1/topics/orders", "",
       KafkaResponseListAnswer<GetTopicConsumerGroupsResponseObject, GetTopicConsumerGroups200JSONResponse>(
           "GetTopicConsumerGroups", R"([{"coordinator":{}},{"groupId":"g2"}])"),
       200, kKafkaResponseJson, R"([{"coordinator":{"id":0},"groupId":""},{"groupId":"g2"}])" "\n"},
      {"GET", "/core/kafka/consumer-groups/b1/g1", "",
       KafkaResponseAnswer<GetConsumerGroupResponseObject>(
           "GetConsumerGroup",
           FromJson<GetConsumerGroup200JSONResponse>(
               R"({"partitions":[{"topic":"orders","partition":0,"messagesBehind":5,"host":"/10.0.0.1","endOffset":105,)"
               R"("currentOffset":100,"consumerId":"c-1"},{}],"groupId":"g1"})")),
       200, kKafkaResponseJson,
       R"({"groupId":"g1","partitions":[{"consumerId":"c-1","currentOffset":100,"endOffset":105,"host":"/10.0.0.1",)"
       R"("messagesBehind":5,"partition":0,"topic":"orders"},{"partition":0,"topic":""}]})"
       "\n"},
      {"GET", "/core/kafka/consumer-groups/b1/g1", "",
       KafkaResponseAnswer<GetConsumerGroupResponseObject>("GetConsumerGroup", GetConsumerGroup200JSONResponse{}), 200, kKafkaResponseJson,
       R"({"groupId":""})" "\n"},
      {"GET", "/core/kafka/messages/c1/orders", "",
       KafkaResponseAnswer<GetTopicMessagesResponseObject>(
           "GetTopicMessages",
           FromJson<GetTopicMessages200JSONResponse>(
               R"({"metadata":{"messagesConsumed":2,"isCancelled":false,"filterApplyErrors":0,"elapsedMs":15,"bytesConsumed":120},)"
               R"("items":[{"valueSize":7,"timestamp":"2024-05-06T07:08:09.500+02:00","partition":2,"offset":9000000000,)"
               R"("keySize":1,"keyDeserializeProperties":{"schema":{"b":[1],"a":null}},"key":"k","headersSize":4,)"
               R"("headers":{"z":"1","a":"2"},"content":"{\"a\":1}"}],"hasNext":true})")),
       200, kKafkaResponseJson,
       R"({"hasNext":true,"items":[{"content":"{\"a\":1}","headers":{"a":"2","z":"1"},"headersSize":4,"key":"k",)"
       R"("keyDeserializeProperties":{"schema":{"a":null,"b":[1]}},"keySize":1,"offset":9000000000,"partition":2,)"
       R"("timestamp":"2024-05-06T07:08:09.5+02:00","valueSize":7}],)"
       R"("metadata":{"bytesConsumed":120,"elapsedMs":15,"filterApplyErrors":0,"isCancelled":false,"messagesConsumed":2}})"
       "\n"},
      // The same record for the whole-topic listing; a message always
      // carries its offset, partition and time.
      {"GET", "/core/kafka/messages/c1/orders/all", "",
       KafkaResponseAnswer<GetAllTopicMessagesResponseObject>(
           "GetAllTopicMessages", FromJson<GetAllTopicMessages200JSONResponse>(R"({"items":[{}],"hasNext":false})")),
       200, kKafkaResponseJson, R"({"hasNext":false,"items":[{"offset":0,"partition":0,"timestamp":"0001-01-01T00:00:00Z"}]})" "\n"},
      {"GET", "/core/kafka/messages/c1/orders/serdes?use=DESERIALIZE", "",
       KafkaResponseAnswer<GetSerdesResponseObject>(
           "GetSerdes",
           FromJson<GetSerdes200JSONResponse>(
               R"({"value":[{"name":"String","description":"UTF-8 String","preferred":true}],)"
               R"("key":[{"schema":"{}","name":"Avro","additionalProperties":{"subjects":{"value":"orders-value","key":"orders-key"},"a":{}},"description":"d"}]})")),
       200, kKafkaResponseJson,
       R"({"key":[{"additionalProperties":{"a":{},"subjects":{"key":"orders-key","value":"orders-value"}},)"
       R"("description":"d","name":"Avro","schema":"{}"}],"value":[{"description":"UTF-8 String","name":"String","preferred":true}]})"
       "\n"},
      // 32-bit floats in their shortest form.
      {"GET", "/core/kafka/nodes/b1", "",
       KafkaResponseListAnswer<GetKafkaNodesResponseObject, GetKafkaNodes200JSONResponse>(
           "GetKafkaNodes", R"([{"port":9092,"id":1,"host":"k1","bytesOutPerSec":123.45,"bytesInPerSec":0.1},{}])"),
       200, kKafkaResponseJson, R"([{"bytesInPerSec":0.1,"bytesOutPerSec":123.45,"host":"k1","id":1,"port":9092},{"id":0}])" "\n"},
      {"GET", "/core/kafka/nodes/b1", "",
       KafkaResponseAnswer<GetKafkaNodesResponseObject>("GetKafkaNodes", GetKafkaNodes200JSONResponse{}), 200, kKafkaResponseJson, "null\n"},
      {"GET", "/core/kafka/nodes/b1/logdirs", "",
       KafkaResponseAnswer<GetAllKafkaNodesLogdirsResponseObject>("GetAllKafkaNodesLogdirs", GetAllKafkaNodesLogdirs200JSONResponse{}),
       200, kKafkaResponseJson, "null\n"},
      {"GET", "/core/kafka/nodes/b1/logdirs?nodes=1", "",
       KafkaResponseListAnswer<GetAllKafkaNodesLogdirsResponseObject, GetAllKafkaNodesLogdirs200JSONResponse>(
           "GetAllKafkaNodesLogdirs", R"([{"topics":[{"name":"t","partitions":[]}],"name":"/var/lib/kafka","error":"NONE"}])"),
       200, kKafkaResponseJson, R"([{"error":"NONE","name":"/var/lib/kafka","topics":[{"name":"t","partitions":[]}]}])" "\n"},
      // Metric labels are a JSON object held as text.
      {"GET", "/core/kafka/nodes/b1/1/metrics", "",
       KafkaResponseAnswer<GetKafkaNodeMetricsResponseObject>(
           "GetKafkaNodeMetrics",
           FromJson<GetKafkaNodeMetrics200JSONResponse>(
               R"({"segmentSize":1024,"segmentCount":3,"metrics":[{"value":1.5,"name":"bytesin_total","labels":"{\"topic\":\"orders\"}"}]})")),
       200, kKafkaResponseJson,
       R"({"metrics":[{"labels":"{\"topic\":\"orders\"}","name":"bytesin_total","value":1.5}],"segmentCount":3,"segmentSize":1024})"
       "\n"},
  });
}

// Schemas travel as text inside the JSON, not as nested JSON. The schema "\"string\"" is a string
// whose content includes its own quotes, so the quotes must still be escaped in the answer, and
// the schema "{}" stays a quoted string rather than becoming an object.
TEST_F(KafkaResponsesTest, SchemaRegistryAnswers) {
  // Sorting applies to member names only; elements of a list keep their order, as the version
  // numbers and compatibility modes show. Two operations appear twice to cover both states of
  // their answer. CustomizeSubjectConfig gives "{}" or the stored mode, since its answer is an
  // object, while CheckCompatibilityModesAgainst gives "null" or an array, since its answer is a
  // bare list. A default schema version has no required member and so comes out as "{}".
  RunAll({
      {"GET", "/core/kafka/sr/b1/subjects", "",
       KafkaResponseAnswer<GetAllSubjectsResponseObject>(
           "GetAllSubjects",
           FromJson<GetAllSubjects200JSONResponse>(
               R"({"subjects":[{"subject":"orders-value","schemaType":"AVRO","latestVersion":3,"compatibility":"BACKWARD",)"
               R"("availableVersions":[1,2,3]}],"pageCount":1})")),
       200, kKafkaResponseJson,
       R"({"pageCount":1,"subjects":[{"availableVersions":[1,2,3],"compatibility":"BACKWARD","latestVersion":3,)"
       R"("schemaType":"AVRO","subject":"orders-value"}]})"
       "\n"},
      {"GET", "/core/kafka/sr/b1/subjects/orders-value/config", "",
       KafkaResponseAnswer<GetSubjectConfigResponseObject>(
           "GetSubjectConfig",
           FromJson<GetSubjectConfig200JSONResponse>(
               R"({"versions":[1,2],"versionCount":2,"schemaType":"JSON","schema":"{}","latestVersion":2,"keySchemaId":11,)"
               R"("existingVersionsCount":2,"compatibility":"NONE"})")),
       200, kKafkaResponseJson,
       R"({"compatibility":"NONE","existingVersionsCount":2,"keySchemaId":11,"latestVersion":2,"schema":"{}",)"
       R"("schemaType":"JSON","versionCount":2,"versions":[1,2]})"
       "\n"},
      // Without compatibility the answer is an empty object.
      {"PUT", "/core/kafka/sr/b1/subjects/orders-value/config", R"({"compatibility":"FULL"})",
       KafkaResponseAnswer<CustomizeSubjectConfigResponseObject>("CustomizeSubjectConfig", CustomizeSubjectConfig200JSONResponse{}),
       200, kKafkaResponseJson, "{}\n"},
      {"PUT", "/core/kafka/sr/b1/subjects/orders-value/config", R"({"compatibility":"FULL"})",
       KafkaResponseAnswer<CustomizeSubjectConfigResponseObject>(
           "CustomizeSubjectConfig", FromJson<CustomizeSubjectConfig200JSONResponse>(R"({"compatibility":"FULL"})")),
       200, kKafkaResponseJson, R"({"compatibility":"FULL"})" "\n"},
      {"GET", "/core/kafka/sr/b1/subjects/orders-value/versions", "",
       KafkaResponseAnswer<GetAllSchemasVersionsResponseObject>(
           "GetAllSchemasVersions",
           FromJson<GetAllSchemasVersions200JSONResponse>(
               R"({"versions":[{"version":1,"schemaType":"AVRO","schemaId":7,"schema":"\"string\"",)"
               R"("references":[{"version":1,"subject":"s","name":"n"}],"deleted":false}],"pageCount":1,)"
               R"("latestVersion":1,"existingVersionsCount":1})")),
       200, kKafkaResponseJson,
       R"({"existingVersionsCount":1,"latestVersion":1,"pageCount":1,"versions":[{"deleted":false,)"
       R"("references":[{"name":"n","subject":"s","version":1}],"schema":"\"string\"","schemaId":7,"schemaType":"AVRO","version":1}]})"
       "\n"},
      {"GET", "/core/kafka/sr/b1/subjects/orders-value/versions/1", "",
       KafkaResponseAnswer<GetSchemaForSubjectVersionResponseObject>("GetSchemaForSubjectVersion",
                                                        GetSchemaForSubjectVersion200JSONResponse{}),
       200, kKafkaResponseJson, "{}\n"},
      {"POST", "/core/kafka/sr/b1/subjects/orders-value/versions/1/compatibility", R"({"schema":"s"})",
       KafkaResponseListAnswer<CheckCompatibilityModesAgainstResponseObject, CheckCompatibilityModesAgainst200JSONResponse>(
           "CheckCompatibilityModesAgainst", R"(["BACKWARD","FULL_TRANSITIVE"])"),
       200, kKafkaResponseJson, R"(["BACKWARD","FULL_TRANSITIVE"])" "\n"},
      {"POST", "/core/kafka/sr/b1/subjects/orders-value/versions/1/compatibility", R"({"schema":"s"})",
       KafkaResponseAnswer<CheckCompatibilityModesAgainstResponseObject>("CheckCompatibilityModesAgainst",
                                                            CheckCompatibilityModesAgainst200JSONResponse{}),
       200, kKafkaResponseJson, "null\n"},
      {"GET", "/core/kafka/sr/b1/subjects/orders-value/versions/1/structure", "",
       KafkaResponseAnswer<GetStructureForSubjectVersionResponseObject>(
           "GetStructureForSubjectVersion",
           FromJson<GetStructureForSubjectVersion200JSONResponse>(
               R"({"pageCount":1,"objects":[{"type":"record","name":"Order","fields":[{"type":"long","name":"id","modifiers":["required"]}]}]})")),
       200, kKafkaResponseJson,
       R"({"objects":[{"fields":[{"modifiers":["required"],"name":"id","type":"long"}],"name":"Order","type":"record"}],"pageCount":1})"
       "\n"},
  });
}

// A member that was set is written even when its value is empty. The query result keeps "error":""
// and the query details keep "warnings":[], while the default GetTables answer, where nothing was
// set, is just "{}". The same goes for false: the table row keeps "extended":false. Dropping empty
// values on output would therefore change what clients receive.
TEST_F(KafkaResponsesTest, KsqlAnswers) {
  // GetQuery has two typed answers here, and both go through the same ResponseObject. The 500 one
  // carries neither a body nor a Content-Type, unlike the 500 that comes from a value that cannot
  // be written, which has an error body. Times such as 1700000000000 need more than 32 bits and
  // must come out as plain digits, without an exponent. Values in result rows are strings, so the
  // "1" under a BIGINT column stays quoted.
  RunAll({
      {"GET", "/core/ksqldb/queries/k1", "",
       KafkaResponseAnswer<GetQueriesResponseObject>(
           "GetQueries",
           FromJson<GetQueries200JSONResponse>(
               R"({"warnings":["w <1>"],"pageCount":1,"items":[{"type":"PERSISTENT","topics":["ORDERS"],"state":"RUNNING",)"
               R"("sql":"CREATE STREAM s AS SELECT * FROM o;","sinks":["S"],"id":"CSAS_S_1"}]})")),
       200, kKafkaResponseJson,
       R"({"items":[{"id":"CSAS_S_1","sinks":["S"],"sql":"CREATE STREAM s AS SELECT * FROM o;","state":"RUNNING",)"
       R"("topics":["ORDERS"],"type":"PERSISTENT"}],"pageCount":1,"warnings":["w \u003c1\u003e"]})"
       "\n"},
      {"GET", "/core/ksqldb/queries/k1/CSAS_S_1", "",
       KafkaResponseAnswer<GetQueryResponseObject>(
           "GetQuery",
           FromJson<GetQuery200JSONResponse>(
               R"({"windowedType":"TUMBLING","warnings":[],"type":"PERSISTENT","topology":"t","state":"PAUSED",)"
               R"("sources":["O"],"sinks":["S"],"plan":"p","overriddenProperties":"{}","ksql":"CREATE STREAM s;",)"
               R"("fields":[{"type":"BIGINT","name":"ID"}],"errors":[{"type":"USER","timestamp":1700000000000,"error":"e"}],)"
               R"("consumerGroup":"cg"})")),
       200, kKafkaResponseJson,
       R"({"consumerGroup":"cg","errors":[{"error":"e","timestamp":1700000000000,"type":"USER"}],)"
       R"("fields":[{"name":"ID","type":"BIGINT"}],"ksql":"CREATE STREAM s;","overriddenProperties":"{}","plan":"p",)"
       R"("sinks":["S"],"sources":["O"],"state":"PAUSED","topology":"t","type":"PERSISTENT","warnings":[],"windowedType":"TUMBLING"})"
       "\n"},
      // The second answer of GetQuery: the status alone.
      {"GET", "/core/ksqldb/queries/k1/CSAS_S_1", "",
       KafkaResponseAnswer<GetQueryResponseObject>("GetQuery", GetQuery500Response{}), 500, "", ""},
      {"GET", "/core/ksqldb/streams/k1", "",
       KafkaResponseAnswer<GetStreamsResponseObject>(
           "GetStreams",
           FromJson<GetStreams200JSONResponse>(
               R"({"items":[{"writes":0,"windowedType":"NONE","valueFormat":"JSON","topic":"orders","reads":1,)"
               R"("name":"ORDERS","keyFormat":"KAFKA"}],"pageCount":1})")),
       200, kKafkaResponseJson,
       R"({"items":[{"keyFormat":"KAFKA","name":"ORDERS","reads":1,"topic":"orders","valueFormat":"JSON",)"
       R"("windowedType":"NONE","writes":0}],"pageCount":1})"
       "\n"},
      {"GET", "/core/ksqldb/tables/k1", "", KafkaResponseAnswer<GetTablesResponseObject>("GetTables", GetTables200JSONResponse{}),
       200, kKafkaResponseJson, "{}\n"},
      {"GET", "/core/ksqldb/streams/k1/ORDERS", "",
       KafkaResponseAnswer<GetStreamResponseObject>(
           "GetStream",
           FromJson<GetStream200JSONResponse>(
               R"({"writes":[{"type":"PERSISTENT","topics":["S"],"state":"RUNNING","id":"CSAS_1"}],"warnings":["w"],)"
               R"("type":"STREAM","topic":{"replication":3,"partitions":6,"name":"orders"},"timestamp":"ts","reads":[],)"
               R"("metrics":[{"value":"1.0","name":"messages-per-sec"}],"ksql":"CREATE STREAM o;",)"
               R"("fields":[{"type":"STRING","name":"ID"}],"extended":true,"errors":[{"value":"v","timestamp":17,"name":"n"}],)"
               R"("constrains":["c"]})")),
       200, kKafkaResponseJson,
       R"({"constrains":["c"],"errors":[{"name":"n","timestamp":17,"value":"v"}],"extended":true,)"
       R"("fields":[{"name":"ID","type":"STRING"}],"ksql":"CREATE STREAM o;",)"
       R"("metrics":[{"name":"messages-per-sec","value":"1.0"}],"reads":[],"timestamp":"ts",)"
       R"("topic":{"name":"orders","partitions":6,"replication":3},"type":"STREAM","warnings":["w"],)"
       R"("writes":[{"id":"CSAS_1","state":"RUNNING","topics":["S"],"type":"PERSISTENT"}]})"
       "\n"},
      {"GET", "/core/ksqldb/tables/k1/T1", "",
       KafkaResponseAnswer<GetTableResponseObject>("GetTable",
                                      FromJson<GetTable200JSONResponse>(R"({"type":"TABLE","extended":false})")),
       200, kKafkaResponseJson, R"({"extended":false,"type":"TABLE"})" "\n"},
      {"POST", "/core/ksqldb/k1/query", R"({"ksql":"SELECT * FROM o;"})",
       KafkaResponseAnswer<ExecuteQueryResponseObject>(
           "ExecuteQuery",
           FromJson<ExecuteQuery200JSONResponse>(
               R"({"rows":[{"values":["1","a"]}],"queryType":"PUSH","queryId":"q1","error":"",)"
               R"("columns":[{"columnType":"BIGINT","columnName":"ID"}]})")),
       200, kKafkaResponseJson,
       R"({"columns":[{"columnName":"ID","columnType":"BIGINT"}],"error":"","queryId":"q1","queryType":"PUSH",)"
       R"("rows":[{"values":["1","a"]}]})"
       "\n"},
      {"POST", "/core/ksqldb/k1/statement", R"({"ksql":"SHOW STREAMS;"})",
       KafkaResponseListAnswer<ExecuteStatementResponseObject, ExecuteStatement200JSONResponse>(
           "ExecuteStatement", R"([{"warnings":["w"],"sql":"SHOW STREAMS;","queryId":"","error":"e"}])"),
       200, kKafkaResponseJson, R"([{"error":"e","queryId":"","sql":"SHOW STREAMS;","warnings":["w"]}])" "\n"},
      {"POST", "/core/ksqldb/k1/statement", R"({"ksql":"SHOW STREAMS;"})",
       KafkaResponseAnswer<ExecuteStatementResponseObject>("ExecuteStatement", ExecuteStatement200JSONResponse{}), 200, kKafkaResponseJson,
       "null\n"},
  });
}

// The expected status follows the scripted response type: creating, recreating and cloning a topic
// answer 201, while updating it and increasing its partitions answer 200. Required members show up
// in the default answers: a recreated topic still writes "name":"", and the partition increase
// writes an empty topicName with a count of 0.
TEST_F(KafkaResponsesTest, TopicAnswers) {
  // Not every record here is sorted by key. Analysis answers keep a fixed order, so progress
  // starts with startedAt and ends with bytesScanned, and keySize writes sum before avg. Topic
  // configs go name, value, isReadOnly, isSensitive, source, and an empty one writes only its
  // name, unlike a broker config. In the topic details an empty partition writes offsetMax,
  // offsetMin and partition as 0 but leaves out leader. Partition 2147483647 is the largest signed
  // 32-bit value.
  RunAll({
      {"GET", "/core/topics/c1", "",
       KafkaResponseAnswer<GetTopicsResponseObject>(
           "GetTopics",
           FromJson<GetTopics200JSONResponse>(
               R"({"topics":[{"underReplicatedPartitions":0,"segmentSize":0,"segmentCount":0,"replicationFactor":3,)"
               R"("replicas":18,"partitionCount":6,"name":"orders","messageCount":1000,"isFavorite":true,"internal":false,)"
               R"("inSyncReplicas":18,"cleanUpPolicy":"DELETE","bytesOutPerSec":0.25,"bytesInPerSec":0.1}],"pageCount":1})")),
       200, kKafkaResponseJson,
       R"({"pageCount":1,"topics":[{"bytesInPerSec":0.1,"bytesOutPerSec":0.25,"cleanUpPolicy":"DELETE",)"
       R"("inSyncReplicas":18,"internal":false,"isFavorite":true,"messageCount":1000,"name":"orders","partitionCount":6,)"
       R"("replicas":18,"replicationFactor":3,"segmentCount":0,"segmentSize":0,"underReplicatedPartitions":0}]})"
       "\n"},
      {"GET", "/core/topics/c1", "",
       KafkaResponseAnswer<GetTopicsResponseObject>("GetTopics",
                                       FromJson<GetTopics200JSONResponse>(R"({"topics":[],"pageCount":0})")),
       200, kKafkaResponseJson, R"({"pageCount":0,"topics":[]})" "\n"},
      {"POST", "/core/topics/c1", R"({"name":"t","partitions":1})",
       KafkaResponseAnswer<CreateTopicResponseObject>(
           "CreateTopic", FromJson<CreateTopic201JSONResponse>(R"({"partitionCount":1,"name":"t"})")),
       201, kKafkaResponseJson, R"({"name":"t","partitionCount":1})" "\n"},
      {"POST", "/core/topics/c1/t", "",
       KafkaResponseAnswer<RecreateTopicResponseObject>("RecreateTopic", RecreateTopic201JSONResponse{}), 201, kKafkaResponseJson,
       R"({"name":""})" "\n"},
      {"POST", "/core/topics/c1/t/clone?newTopicName=t2", "",
       KafkaResponseAnswer<CloneTopicResponseObject>("CloneTopic", FromJson<CloneTopic201JSONResponse>(R"({"name":"t2"})")), 201,
       kKafkaResponseJson, R"({"name":"t2"})" "\n"},
      {"PATCH", "/core/topics/c1/t", R"({"configs":{}})",
       KafkaResponseAnswer<UpdateTopicResponseObject>("UpdateTopic",
                                         FromJson<UpdateTopic200JSONResponse>(R"({"name":"t","internal":true})")),
       200, kKafkaResponseJson, R"({"internal":true,"name":"t"})" "\n"},
      // A partition always carries its offsets and number; the two serde
      // keys stand in key order among the topic's members.
      {"GET", "/core/topics/c1/orders", "",
       KafkaResponseAnswer<GetTopicDetailsResponseObject>(
           "GetTopicDetails",
           FromJson<GetTopicDetails200JSONResponse>(
               R"({"valueSerde":"v","keySerde":"k","name":"orders","partitions":[{"replicas":[{"leader":true,"inSync":true,"broker":1},)"
               R"({"broker":2}],"partition":0,"offsetMin":0,"offsetMax":100,"leader":1},{}],"partitionCount":2,)"
               R"("internal":false,"bytesInPerSec":1.5})")),
       200, kKafkaResponseJson,
       R"({"bytesInPerSec":1.5,"internal":false,"keySerde":"k","name":"orders","partitionCount":2,)"
       R"("partitions":[{"leader":1,"offsetMax":100,"offsetMin":0,"partition":0,"replicas":[{"broker":1,"inSync":true,"leader":true},)"
       R"({"broker":2}]},{"offsetMax":0,"offsetMin":0,"partition":0}],"valueSerde":"v"})"
       "\n"},
      {"GET", "/core/topics/c1/orders/analysis", "",
       KafkaResponseAnswer<GetTopicAnalysisResponseObject>(
           "GetTopicAnalysis",
           FromJson<GetTopicAnalysis200JSONResponse>(
               R"({"progress":{"bytesScanned":2048,"msgsScanned":10,"completenessPercent":12.5,"startedAt":1700000000000}})")),
       200, kKafkaResponseJson,
       R"({"progress":{"startedAt":1700000000000,"completenessPercent":12.5,"msgsScanned":10,"bytesScanned":2048}})" "\n"},
      {"GET", "/core/topics/c1/orders/analysis", "",
       KafkaResponseAnswer<GetTopicAnalysisResponseObject>(
           "GetTopicAnalysis",
           FromJson<GetTopicAnalysis200JSONResponse>(
               R"({"result":{"totalStats":{"totalMsgs":10,"keySize":{"sum":30,"avg":3},)"
               R"("hourlyMsgCounts":[{"count":10,"hourStart":1700000000000}]},"startedAt":1,)"
               R"("partitionStats":[{"totalMsgs":10,"partition":2147483647}],"finishedAt":2}})")),
       200, kKafkaResponseJson,
       R"({"result":{"startedAt":1,"finishedAt":2,"totalStats":{"totalMsgs":10,"keySize":{"sum":30,"avg":3},)"
       R"("hourlyMsgCounts":[{"hourStart":1700000000000,"count":10}]},"partitionStats":[{"partition":2147483647,"totalMsgs":10}]}})"
       "\n"},
      {"GET", "/core/topics/c1/orders/config", "",
       KafkaResponseListAnswer<GetTopicConfigsResponseObject, GetTopicConfigs200JSONResponse>(
           "GetTopicConfigs",
           R"([{"value":"delete","source":"DEFAULT_CONFIG","name":"cleanup.policy","isSensitive":false,"isReadOnly":false},{}])"),
       200, kKafkaResponseJson,
       R"([{"name":"cleanup.policy","value":"delete","isReadOnly":false,"isSensitive":false,"source":"DEFAULT_CONFIG"},{"name":""}])"
       "\n"},
      {"GET", "/core/topics/c1/orders/config", "",
       KafkaResponseAnswer<GetTopicConfigsResponseObject>("GetTopicConfigs", GetTopicConfigs200JSONResponse{}), 200, kKafkaResponseJson, "null\n"},
      {"PATCH", "/core/topics/c1/orders/partitions", R"({"totalPartitionsCount":12})",
       KafkaResponseAnswer<IncreaseTopicPartitionsResponseObject>("IncreaseTopicPartitions",
                                                     IncreaseTopicPartitions200JSONResponse{}),
       200, kKafkaResponseJson, R"({"topicName":"","totalPartitionsCount":0})" "\n"},
      {"PATCH", "/core/topics/c1/orders/partitions", R"({"totalPartitionsCount":12})",
       KafkaResponseAnswer<IncreaseTopicPartitionsResponseObject>(
           "IncreaseTopicPartitions",
           FromJson<IncreaseTopicPartitions200JSONResponse>(R"({"totalPartitionsCount":12,"topicName":"orders"})")),
       200, kKafkaResponseJson, R"({"topicName":"orders","totalPartitionsCount":12})" "\n"},
      {"GET", "/core/topics/c1/orders/schema", "",
       KafkaResponseAnswer<GetTopicSchemasResponseObject>(
           "GetTopicSchemas",
           FromJson<GetTopicSchemas200JSONResponse>(R"({"schemaValue":{"version":1},"schemaKey":{"schemaType":"AVRO"}})")),
       200, kKafkaResponseJson, R"({"schemaKey":{"schemaType":"AVRO"},"schemaValue":{"version":1}})" "\n"},
  });
}

// The empty answers: the status alone, no Content-Type and no body.
TEST_F(KafkaResponsesTest, EmptyAnswers) {
  // Each operation is scripted with its body-less 200 type, so both expectations are "". This
  // differs from the default JSON answers in the other tables, which still send "{}" or "null"
  // with a Content-Type. The requests vary more than the answers: some carry a JSON body, the
  // import carries a multipart one, and the rest carry none. A task restart is a GET although it
  // triggers an action, so its method is not a slip in the table.
  RunAll({
      {"DELETE", "/core/kafka/connect/b1/connectors/c1", "",
       KafkaResponseAnswer<DeleteActiveConnectorResponseObject>("DeleteActiveConnector", DeleteActiveConnector200Response{}), 200,
       "", ""},
      {"DELETE", "/core/kafka/connect/b1/connectors/c1/offsets/reset", "",
       KafkaResponseAnswer<ResetActiveConnectorOffsetsResponseObject>("ResetActiveConnectorOffsets",
                                                         ResetActiveConnectorOffsets200Response{}),
       200, "", ""},
      {"PUT", "/core/kafka/connect/b1/connectors/c1/state", R"({"state":"RESUME"})",
       KafkaResponseAnswer<SetActiveConnectorStateResponseObject>("SetActiveConnectorState", SetActiveConnectorState200Response{}),
       200, "", ""},
      {"GET", "/core/kafka/connect/b1/connectors/c1/tasks/0/restart", "",
       KafkaResponseAnswer<RestartActiveConnectorTaskResponseObject>("RestartActiveConnectorTask",
                                                        RestartActiveConnectorTask200Response{}),
       200, "", ""},
      {"DELETE", "/core/kafka/consumer-groups/b1/g1", "",
       KafkaResponseAnswer<DeleteConsumerGroupResponseObject>("DeleteConsumerGroup", DeleteConsumerGroup200Response{}), 200, "",
       ""},
      {"POST", "/core/kafka/consumer-groups/b1/g1/offsets", R"({"topic":"t","resetType":"EARLIEST"})",
       KafkaResponseAnswer<ResetConsumerGroupOffsetsResponseObject>("ResetConsumerGroupOffsets",
                                                       ResetConsumerGroupOffsets200Response{}),
       200, "", ""},
      {"DELETE", "/core/kafka/messages/c1/orders", "",
       KafkaResponseAnswer<DeleteTopicMessagesResponseObject>("DeleteTopicMessages", DeleteTopicMessages200Response{}), 200, "",
       ""},
      {"POST", "/core/kafka/messages/c1/orders", R"({"content":"x","partition":0,"type":"KAFKA"})",
       KafkaResponseAnswer<SendTopicMessagesResponseObject>("SendTopicMessages", SendTopicMessages200Response{}), 200, "", ""},
      {"POST", "/core/kafka/messages/c1/orders/all", "--b--\r\n",
       KafkaResponseAnswer<ImportMessagesResponseObject>("ImportMessages", ImportMessages200Response{}), 200, "", ""},
      {"PUT", "/core/kafka/nodes/b1/1/configs/log.retention.ms", R"({"value":"1"})",
       KafkaResponseAnswer<UpdateKafkaNodeConfigByNameResponseObject>("UpdateKafkaNodeConfigByName",
                                                         UpdateKafkaNodeConfigByName200Response{}),
       200, "", ""},
      {"DELETE", "/core/kafka/sr/b1/subjects/s1", "",
       KafkaResponseAnswer<DeleteSubjectResponseObject>("DeleteSubject", DeleteSubject200Response{}), 200, "", ""},
      {"DELETE", "/core/kafka/sr/b1/subjects/s1/config", "",
       KafkaResponseAnswer<ResetSubjectConfigResponseObject>("ResetSubjectConfig", ResetSubjectConfig200Response{}), 200, "", ""},
      {"POST", "/core/kafka/sr/b1/subjects/s1/versions", R"({"schema":"s","schemaType":"AVRO"})",
       KafkaResponseAnswer<CreateSubjectVersionResponseObject>("CreateSubjectVersion", CreateSubjectVersion200Response{}), 200, "",
       ""},
      {"DELETE", "/core/kafka/sr/b1/subjects/s1/versions/2", "",
       KafkaResponseAnswer<DeleteSubjectVersionResponseObject>("DeleteSubjectVersion", DeleteSubjectVersion200Response{}), 200, "",
       ""},
      {"DELETE", "/core/ksqldb/queries/k1/q1", "",
       KafkaResponseAnswer<DeleteQueryResponseObject>("DeleteQuery", DeleteQuery200Response{}), 200, "", ""},
      {"PATCH", "/core/ksqldb/queries/k1/q1/pause", "",
       KafkaResponseAnswer<PauseQueryResponseObject>("PauseQuery", PauseQuery200Response{}), 200, "", ""},
      {"PATCH", "/core/ksqldb/queries/k1/q1/resume", "",
       KafkaResponseAnswer<ResumeQueryResponseObject>("ResumeQuery", ResumeQuery200Response{}), 200, "", ""},
      {"DELETE", "/core/ksqldb/streams/k1/S1", "",
       KafkaResponseAnswer<DeleteStreamResponseObject>("DeleteStream", DeleteStream200Response{}), 200, "", ""},
      {"DELETE", "/core/ksqldb/tables/k1/T1", "",
       KafkaResponseAnswer<DeleteTableResponseObject>("DeleteTable", DeleteTable200Response{}), 200, "", ""},
      {"DELETE", "/core/topics/c1/orders", "",
       KafkaResponseAnswer<DeleteTopicResponseObject>("DeleteTopic", DeleteTopic200Response{}), 200, "", ""},
      {"DELETE", "/core/topics/c1/orders/analysis", "",
       KafkaResponseAnswer<CancelTopicAnalysisResponseObject>("CancelTopicAnalysis", CancelTopicAnalysis200Response{}), 200, "",
       ""},
      {"POST", "/core/topics/c1/orders/analysis", "",
       KafkaResponseAnswer<AnalyzeTopicResponseObject>("AnalyzeTopic", AnalyzeTopic200Response{}), 200, "", ""},
  });
}

// A 32-bit float that is not a number cannot be written: the answer is the
// error, with no part of the body.
TEST_F(KafkaResponsesTest, NonFiniteFloatsAnswer500) {
  // These answers are built in C++ rather than read with FromJson, because JSON has no way to
  // write NaN or an infinity. The values are placed at different depths and in different records,
  // so that the failure is checked wherever a float can sit in an answer.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  GetTopics200JSONResponse topics;
  // The list of topics is optional: emplace() creates it empty and returns a reference to it, to
  // which the topic is then added. The bad value sits inside a list element, so the writer meets
  // it only after the answer has been opened.
  topics.topics.emplace().push_back(Topic{.bytesInPerSec = nan, .name = "orders"});
  GetTopicDetails200JSONResponse details;
  // Here the float is a direct member of the answer. Infinity is reported with its sign, so this
  // one is expected as "+Inf".
  details.bytesOutPerSec = inf;
  GetTopicAnalysis200JSONResponse analysis;
  // The progress record keeps its own member order, in which startedAt comes before
  // completenessPercent, so this covers the float within a record that is not sorted by key.
  analysis.progress.emplace().completenessPercent = nan;
  GetKafkaNodes200JSONResponse nodes;
  // The answer itself is the list here, so it is body that has to be created first. The negated
  // infinity covers the third spelling, "-Inf".
  nodes.body.emplace().push_back(KafkaNode{.bytesInPerSec = -inf});
  GetKafkaNodeMetrics200JSONResponse metrics;
  metrics.metrics.emplace().push_back(KafkaMetric{.value = nan});
  // A smaller row than KafkaResponseCase: every case is a GET without a body and expects 500, so
  // only the target, the script and the message differ. The message is the bare text; Err turns it
  // into the full expected body.
  struct Bad {
    std::string target;
    Script script;
    std::string message;
  };
  // KafkaResponseAnswer takes each answer by value, so the scripts hold copies. Changing one of
  // the locals after this point would not affect the table, so the bad floats have to be set above
  // it.
  const Bad cases[] = {
      {"/core/topics/c1", KafkaResponseAnswer<GetTopicsResponseObject>("GetTopics", topics), "json: unsupported value: NaN"},
      {"/core/topics/c1/orders", KafkaResponseAnswer<GetTopicDetailsResponseObject>("GetTopicDetails", details),
       "json: unsupported value: +Inf"},
      {"/core/topics/c1/orders/analysis", KafkaResponseAnswer<GetTopicAnalysisResponseObject>("GetTopicAnalysis", analysis),
       "json: unsupported value: NaN"},
      {"/core/kafka/nodes/b1", KafkaResponseAnswer<GetKafkaNodesResponseObject>("GetKafkaNodes", nodes),
       "json: unsupported value: -Inf"},
      {"/core/kafka/nodes/b1/1/metrics", KafkaResponseAnswer<GetKafkaNodeMetricsResponseObject>("GetKafkaNodeMetrics", metrics),
       "json: unsupported value: NaN"},
  };
  RunTable(cases, [](const Bad& c) {
    // The whole body is compared with the error text, which is what shows that no part of the
    // answer was sent: bytes such as an opening "{" written before the float was reached would
    // make the comparison fail. This implies that an answer must be fully written out before its
    // status and body are committed. OnlyScript is needed here as well, so that each case sees
    // only its own answer.
    return testing::Case{.call = {"GET", c.target},
                         .op = std::string(kAnyOperation),
                         .status = 500,
                         .body = Err(c.message),
                         .script = OnlyScript(c.script)};
  });
}

// An operation error reaches the central error handler unchanged.
TEST_F(KafkaResponsesTest, HandlerErrorsReachTheErrorHandler) {
  // An HttpError is stored in the slot that otherwise holds a typed response. The 404 is not one
  // of the GetQuery answers used in the ksqlDB table, so it can reach the client only by way of
  // the error. The entry is set directly, without OnlyScript, because this test makes a single
  // request.
  server_.script["GetQuery"] = HttpError(404, "query CSAS_9 not found");
  auto x = Get("/core/ksqldb/queries/k1/CSAS_9");
  // Both checks are EXPECT rather than ASSERT, so a wrong status does not hide the body, which
  // usually tells more about what went wrong.
  EXPECT_EQ(x->response().status(), 404);
  // The message must arrive word for word, with the query's name still in it; replacing it with a
  // general text for the status would fail here.
  EXPECT_EQ(x->response().body(), Err("query CSAS_9 not found"));
}

}  // namespace
}  // namespace zevu::api
