// NATS JetStream operations of the interface: request objects built from
// path, query and body, responses written by their writers, and malformed
// bodies refused before the operation runs.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "api/gen/nats/types.h"
#include "api/tests/harness.h"

namespace zevu::api {
namespace {

using testing::ApiHarness;
using testing::BodyCall;
using testing::Call;
using testing::Case;
using testing::Check;
using testing::Err;
using testing::FromJson;
using testing::kAnyOperation;
using testing::kNoOperation;
using testing::ToJson;

// Sends HTTP requests to the server and checks both ends: the request object an operation
// receives, and the status, content type and bytes that come back. Request tests fill NatsReach
// rows, whose check fetches the last request object by its type and often writes it back to JSON.
// Response tests fill NatsAnswer rows, whose script stores a response under the operation's name.
// A small lambda turns each row into a Case for RunTable. Responses and flags live in server_ and
// must be set before the request they serve; GoogleTest builds a new fixture for each TEST_F, so
// they do not carry over to the next test.
class NatsApiTest : public ApiHarness {};

// One request and what the operation should have received from it. Rows are written positionally,
// so the order of these members must not change without changing the tables.
struct NatsReach {
  std::string method;
  std::string target;
  std::string body;  // sent as application/json when not empty
  std::string op;
  // Runs assertions on the recorded request. An ASSERT inside it returns from this lambda only, so
  // it protects the dereferences that follow it in the same check and nothing outside.
  Check check;
};

// Each body is compared in two ways: as a whole, by writing the decoded record back to JSON, and
// member by member for a few fields. The text comparison catches lost members and wrong order; the
// direct reads catch a key decoded into the wrong member and written back from there, which a
// round trip alone would not show.
TEST_F(NatsApiTest, BodiesReachTheOperationDecoded) {
  const std::vector<NatsReach> rows = {
      // The consumer configuration in its declared order (not alphabetical),
      // durations as text, unknown members dropped.
      {"POST", "/core/nats/consumers/b1",
       R"({"streamName":"orders","name":"c1","config":{"memStorage":false,"headersOnly":true,"numReplicas":1,)"
       R"("maxBytes":1048576,"maxBatch":10,"maxPullWaiting":512,"maxAckPending":1000,"bitsPerSecond":0,)"
       R"("maxDeliver":5,"inactiveThreshold":"PT5M","maxExpires":"PT30S","ackWait":"PT30S",)"
       R"("startTime":"2024-12-18T10:00:00Z","startSequence":42,"replayPolicy":"instant","ackPolicy":"explicit",)"
       R"("deliverPolicy":"by_start_sequence","filterSubject":"orders.>","description":"d","name":"c1",)"
       R"("durable":"c1","flowControl":true}})",
       "CreateNatsConsumer",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<CreateNatsConsumerRequestObject>();
         EXPECT_EQ(r.BrokerName, "b1");
         ASSERT_TRUE(r.Body.has_value());
         EXPECT_EQ(ToJson(*r.Body),
                   R"({"config":{"durable":"c1","name":"c1","description":"d","filterSubject":"orders.\u003e",)"
                   R"("deliverPolicy":"by_start_sequence","ackPolicy":"explicit","replayPolicy":"instant",)"
                   R"("startSequence":42,"startTime":"2024-12-18T10:00:00Z","ackWait":"PT30S","maxExpires":"PT30S",)"
                   R"("inactiveThreshold":"PT5M","maxDeliver":5,"bitsPerSecond":0,"maxAckPending":1000,)"
                   R"("maxPullWaiting":512,"maxBatch":10,"maxBytes":1048576,"numReplicas":1,"headersOnly":true,)"
                   R"("memStorage":false},"name":"c1","streamName":"orders"})");
         // config is optional in its own right, so it needs its own guard before the arrow
         // dereferences below, even though the body is already known to be present.
         ASSERT_TRUE(r.Body->config.has_value());
         EXPECT_EQ(r.Body->config->ackWait, "PT30S");
         EXPECT_EQ(r.Body->config->deliverPolicy, "by_start_sequence");
         EXPECT_EQ(r.Body->config->startSequence, 42);
         // false was sent explicitly and is also written in the text above, so a present false
         // must not be treated as a missing member.
         EXPECT_EQ(r.Body->config->memStorage, false);
       }},
      // Enumeration texts arrive as sent, never checked against their values.
      {"POST", "/core/nats/consumers/b1", R"({"config":{"deliverPolicy":"sideways","ackPolicy":""},"streamName":"s"})",
       "CreateNatsConsumer",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<CreateNatsConsumerRequestObject>();
         // Only what was sent comes back: the empty ackPolicy is kept as an empty text, while
         // config members that were not sent are left out. Empty and absent therefore stay
         // distinct.
         EXPECT_EQ(ToJson(*r.Body), R"({"config":{"deliverPolicy":"sideways","ackPolicy":""},"streamName":"s"})");
         EXPECT_EQ(r.Body->config->deliverPolicy, "sideways");
       }},
      {"POST", "/core/nats/messages/b1/orders/o", R"({"type":"nats"})", "SendNatsMessage",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<SendNatsMessageRequestObject>().Body->type, "nats"); }},
      // Subject from the path (the rest of it), reply subject from the query,
      // message from the body: three independent inputs.
      {"POST", "/core/nats/messages/b1/orders/orders.created?replyTo=inbox.1",
       R"({"type":"NATS","payload":"{\"n\":1}","params":[{"key":"id","value":{"type":"RANDOM_UUID"}}],)"
       R"("iteration":2,"interval":"PT1S","headers":{"Nats-Msg-Id":"m1","A":"b"}})",
       "SendNatsMessage",
       [](const ScriptedStrictServer& s) {
         // The segment after the broker is the stream and everything behind it is the subject, so
         // orders/orders.created splits into orders and orders.created. The query string is cut
         // off before the subject is taken.
         const auto& r = s.Last<SendNatsMessageRequestObject>();
         EXPECT_EQ(r.StreamName, "orders");
         EXPECT_EQ(r.SubjectName, "orders.created");
         EXPECT_EQ(r.Params.ReplyTo, "inbox.1");
         ASSERT_TRUE(r.Body.has_value());
         // Headers are written sorted by key: Nats-Msg-Id is sent before A but comes back after
         // it. The params value is a nested object that passes through unchanged, and the payload
         // stays a text with its inner quotes escaped, not a parsed object.
         EXPECT_EQ(ToJson(*r.Body),
                   R"({"headers":{"A":"b","Nats-Msg-Id":"m1"},"interval":"PT1S","iteration":2,)"
                   R"("params":[{"key":"id","value":{"type":"RANDOM_UUID"}}],"payload":"{\"n\":1}","type":"NATS"})");
         EXPECT_EQ(r.Body->type, "NATS");
         EXPECT_EQ(r.Body->iteration, 2);
       }},
      {"POST", "/core/nats/messages/b1/orders/eu/orders", R"({"type":"NATS"})", "SendNatsMessage",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<SendNatsMessageRequestObject>();
         // The subject may span several segments and keeps its slash: after b1 and orders, the
         // remaining path is eu/orders. A route that matched a single segment would not reach this
         // operation.
         EXPECT_EQ(r.SubjectName, "eu/orders");
         // Without replyTo in the query the parameter is unset, not an empty text.
         EXPECT_FALSE(r.Params.ReplyTo.has_value());
       }},
      // A create body: its name first, then the whole configuration with
      // nested records and lists in declared order.
      {"POST", "/core/nats/streams/b1",
       R"({"config":{"sources":[{"startTime":"2024-12-01T00:00:00.5Z","startSeq":3,"filterSubject":"eu.>",)"
       R"("name":"src1"}],"mirror":{"name":"m"},"consumerLimits":{"maxAckPending":100,"inactiveThreshold":"PT1H"},)"
       R"("subjectTransform":{"destination":"b.>","source":"a.>"},)"
       R"("rePublish":{"headersOnly":false,"destination":"out.>","source":">"},)"
       R"("placement":{"tags":["ssd","eu"],"cluster":"c1"},"sealed":false,"mirrorDirect":false,"allowDirect":true,)"
       R"("allowRollup":false,"denyPurge":false,"denyDelete":false,"discardNewPerSubject":false,"noAck":false,)"
       R"("duplicateWindow":"PT2M","maxAge":"P7D","firstSeq":1,"replicas":3,"maxMsgsPerSubject":-1,)"
       R"("maxMsgSize":-1,"maxBytes":-1,"maxMsgs":-1,"maxConsumers":-1,"compression":"s2","storageType":"file",)"
       R"("discardPolicy":"old","retentionPolicy":"limits","subjects":["orders.*"],"description":"Orders",)"
       R"("name":"ignored"},"name":"orders"})",
       "CreateNatsStream",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<CreateNatsStreamRequestObject>();
         ASSERT_TRUE(r.Body.has_value());
         // The expected text pins the order at each level, including the records inside placement,
         // rePublish, subjectTransform, consumerLimits and sources. For example, placement is sent
         // as tags then cluster and must come back as cluster then tags. Adding or moving a member
         // of these records changes this text.
         EXPECT_EQ(ToJson(*r.Body),
                   R"({"name":"orders","config":{"name":"ignored","description":"Orders","subjects":["orders.*"],)"
                   R"("retentionPolicy":"limits","discardPolicy":"old","storageType":"file","compression":"s2",)"
                   R"("maxConsumers":-1,"maxMsgs":-1,"maxBytes":-1,"maxMsgSize":-1,"maxMsgsPerSubject":-1,)"
                   R"("replicas":3,"firstSeq":1,"maxAge":"P7D","duplicateWindow":"PT2M","noAck":false,)"
                   R"("discardNewPerSubject":false,"denyDelete":false,"denyPurge":false,"allowRollup":false,)"
                   R"("allowDirect":true,"mirrorDirect":false,"sealed":false,)"
                   R"("placement":{"cluster":"c1","tags":["ssd","eu"]},)"
                   R"("rePublish":{"source":"\u003e","destination":"out.\u003e","headersOnly":false},)"
                   R"("subjectTransform":{"source":"a.\u003e","destination":"b.\u003e"},)"
                   R"("consumerLimits":{"inactiveThreshold":"PT1H","maxAckPending":100},"mirror":{"name":"m"},)"
                   R"("sources":[{"name":"src1","filterSubject":"eu.\u003e","startSeq":3,)"
                   R"("startTime":"2024-12-01T00:00:00.5Z"}]}})");
         // The body carries two names, and neither overwrites the other: the outer one is orders,
         // while config keeps its own text, ignored, as the JSON above shows.
         EXPECT_EQ(r.Body->name, "orders");
         ASSERT_TRUE(r.Body->config.has_value());
         EXPECT_EQ(r.Body->config->maxAge, "P7D");
         // Negative limits must arrive as sent; -1 is neither refused nor turned into an absent
         // value.
         EXPECT_EQ(r.Body->config->maxMsgs, -1);
         ASSERT_TRUE(r.Body->config->sources.has_value());
         EXPECT_EQ((*r.Body->config->sources)[0].startSeq, 3);
         ASSERT_TRUE(r.Body->config->placement.has_value());
         // List elements keep the order in which they were sent, ssd before eu, unlike header
         // keys, which are sorted.
         EXPECT_EQ(r.Body->config->placement->tags, (std::vector<std::string>{"ssd", "eu"}));
       }},
      // The update body is the configuration itself; the name comes from the
      // path. A maximum message size beyond 32 bits stays whole.
      {"PUT", "/core/nats/streams/b1/orders",
       R"({"maxAge":"PT1H","maxMsgSize":2147483648,"subjects":["orders.>"]})", "UpdateNatsStream",
       [](const ScriptedStrictServer& s) {
         // The stream name is read from the path because this body has no outer record to hold
         // one: its members are the configuration members themselves, with no config key around
         // them.
         const auto& r = s.Last<UpdateNatsStreamRequestObject>();
         EXPECT_EQ(r.StreamName, "orders");
         ASSERT_TRUE(r.Body.has_value());
         EXPECT_EQ(ToJson(*r.Body), R"({"subjects":["orders.\u003e"],"maxMsgSize":2147483648,"maxAge":"PT1H"})");
         // 2147483648 is 2 to the power of 31, one more than the largest signed 32-bit value,
         // 2147483647. Storing it in a 32-bit int would wrap or fail; the same number in the JSON
         // above shows that writing it is not narrowed either.
         EXPECT_EQ(r.Body->maxMsgSize, 2147483648);
       }},
  };
  // Only the call, the operation and the check are set here; the other Case members keep their
  // defaults. The three-argument BodyCall relies on its default content type, which has to be the
  // JSON one for the operation to be reached.
  RunTable(rows, [](const NatsReach& r) {
    return Case{.call = BodyCall(r.method, r.target, r.body), .op = r.op, .check = r.check};
  });
}

// What counts as empty is the declared length, not blank content. A body of length 0 reaches the
// operation, whereas a single newline, in the malformed table below, is decoded as JSON and
// refused with 400 and EOF.
TEST_F(NatsApiTest, EmptyBodyReachesTheOperationAsAnEmptyRecord) {
  // Declared length 0: the body is present in its empty state, required
  // members written at their zero value.
  const std::vector<NatsReach> rows = {
      {"POST", "/core/nats/consumers/b1", "", "CreateNatsConsumer",
       [](const ScriptedStrictServer& s) {
         const auto& b = s.Last<CreateNatsConsumerRequestObject>().Body;
         ASSERT_TRUE(b.has_value());
         // Nothing is required in a consumer body, so its empty state writes no keys at all, not
         // even an empty config.
         EXPECT_EQ(ToJson(*b), "{}");
       }},
      {"POST", "/core/nats/messages/b1/orders/orders.created", "", "SendNatsMessage",
       [](const ScriptedStrictServer& s) {
         const auto& b = s.Last<SendNatsMessageRequestObject>().Body;
         ASSERT_TRUE(b.has_value());
         // type is a required member, so it has no absent state and is written as an empty text
         // even though the request never carried it. The operation cannot tell this from a body
         // that sent an empty type.
         EXPECT_EQ(ToJson(*b), R"({"type":""})");
       }},
      {"POST", "/core/nats/streams/b1", "", "CreateNatsStream",
       [](const ScriptedStrictServer& s) {
         const auto& b = s.Last<CreateNatsStreamRequestObject>().Body;
         ASSERT_TRUE(b.has_value());
         // The required name is written empty, while the optional config is left out altogether
         // instead of appearing as an empty object.
         EXPECT_EQ(ToJson(*b), R"({"name":""})");
       }},
      {"PUT", "/core/nats/streams/b1/orders", "", "UpdateNatsStream",
       [](const ScriptedStrictServer& s) {
         const auto& b = s.Last<UpdateNatsStreamRequestObject>().Body;
         ASSERT_TRUE(b.has_value());
         // The update body is the bare configuration, which has no required member; the empty name
         // seen for a create does not appear here.
         EXPECT_EQ(ToJson(*b), "{}");
       }},
  };
  // The call is built by hand so that Content-Length: 0 is stated and no Content-Type is named.
  // Elsewhere a body with an empty content type gets 415, so the zero length must be recognised
  // before the content type is judged.
  RunTable(rows, [](const NatsReach& r) {
    return Case{.call = {r.method, r.target, "", {{"Content-Length", "0"}}}, .op = r.op, .check = r.check};
  });
}

// Covers two kinds of refusal: 415 when the content type does not match, and 400 when decoding
// fails. The messages are compared in full, so their wording and offsets are part of what clients
// see, and a change in the decoder's texts breaks this table.
TEST_F(NatsApiTest, MalformedBodiesAreRefusedBeforeTheOperation) {
  struct Row {
    // content_type is sent exactly as written. The match is case-sensitive: Application/JSON is
    // answered with 415 although the body is valid, and so are text/plain and an empty type.
    std::string method, target, body, content_type;
    int status;
    // The bare message; the lambda below wraps it with Err into the full error body. Content that
    // holds only whitespace reports EOF, while an object cut off before its closing brace reports
    // unexpected EOF.
    std::string message;
  };
  // These four targets belong to the operations that read a JSON body. The method matters as well:
  // a PUT to the update target changes the stream, while a POST to the same path is a purge and
  // ignores its content.
  const std::string consumer = "/core/nats/consumers/b1";
  const std::string send = "/core/nats/messages/b1/orders/orders.created";
  const std::string create = "/core/nats/streams/b1";
  const std::string update = "/core/nats/streams/b1/orders";
  // A syntax offset counts bytes up to and including the offending character: in the first row the
  // bracket is byte 48. A type offset points to the end of the offending value: in the second row
  // the text "5" covers bytes 47 to 49, giving 49. The field path joins nested keys with dots and
  // leaves out list positions, so the second element of sources is still reported as
  // sources.filterSubject.
  const Row rows[] = {
      {"POST", consumer, R"({"streamName":"orders","config":{"durable":"c1"]})", "application/json", 400,
       "Syntax error: offset=48, error=invalid character ']' after object key:value pair"},
      {"POST", consumer, R"({"streamName":"orders","config":{"maxDeliver":"5"}})", "application/json", 400,
       "Unmarshal type error: expected=int64, got=string, field=config.maxDeliver, offset=49"},
      {"POST", consumer, R"({"config":{"ackWait":30}})", "application/json", 400,
       "Unmarshal type error: expected=string, got=number, field=config.ackWait, offset=23"},
      {"POST", consumer, R"({"streamName":"orders"})", "text/plain", 415, "Unsupported Media Type"},
      {"POST", send, R"({"type":"NATS","payload":'x'})", "application/json", 400,
       "Syntax error: offset=26, error=invalid character '\\'' looking for beginning of value"},
      {"POST", send, R"({"type":"NATS","params":[{"key":1}]})", "application/json", 400,
       "Unmarshal type error: expected=string, got=number, field=params.key, offset=33"},
      {"POST", send, R"({"type":"NATS"})", "Application/JSON", 415, "Unsupported Media Type"},
      {"POST", send, "\n", "application/json", 400, "EOF"},
      {"POST", create, R"({"name":"orders",,})", "application/json", 400,
       "Syntax error: offset=18, error=invalid character ',' looking for beginning of object key string"},
      {"POST", create, R"({"name":"orders","config":{"placement":{"tags":["ssd",1]}}})", "application/json", 400,
       "Unmarshal type error: expected=string, got=number, field=config.placement.tags, offset=55"},
      {"POST", create, R"({"name":"orders","config":{"maxAge":3600}})", "application/json", 400,
       "Unmarshal type error: expected=string, got=number, field=config.maxAge, offset=40"},
      {"POST", create, R"({"name":"orders"})", "", 415, "Unsupported Media Type"},
      {"PUT", update, R"({"maxMsgs":1e})", "application/json", 400,
       "Syntax error: offset=14, error=invalid character '}' in exponent of numeric literal"},
      {"PUT", update, R"({"mirror":{"startSeq":"1"}})", "application/json", 400,
       "Unmarshal type error: expected=int64, got=string, field=mirror.startSeq, offset=25"},
      {"PUT", update, R"({"sources":[{"name":"s"},{"name":"t","filterSubject":false}]})", "application/json", 400,
       "Unmarshal type error: expected=string, got=bool, field=sources.filterSubject, offset=58"},
      {"PUT", update, R"({"maxMsgs":5})", "text/plain", 415, "Unsupported Media Type"},
      {"PUT", update, R"({"maxMsgs":5)", "application/json", 400, "unexpected EOF"},
  };
  RunTable(rows, [](const Row& r) {
    // Expecting kNoOperation is the point of the test: the right status alone would not show that
    // the operation was kept from running on a half-decoded body.
    return Case{.call = BodyCall(r.method, r.target, r.body, r.content_type),
                .op = std::string(kNoOperation),
                .status = r.status,
                .body = Err(r.message)};
  });
}

// Also settles which route wins when paths overlap. Under the same stream, the segment all selects
// the listing, 42 is bound as a sequence number, and latest matches the number route but fails to
// convert, giving 400.
TEST_F(NatsApiTest, PathAndQueryValuesReachTheOperation) {
  const std::vector<NatsReach> rows = {
      // A purge has no body: content sent with it is not read.
      {"POST", "/core/nats/streams/b1/orders?subjectName=orders.old", "{not json", "PurgeNatsStream",
       [](const ScriptedStrictServer& s) {
         // The update and delete operations share this path, so the method alone selects the
         // purge. Its subject filter comes from the query, not from a further path segment.
         const auto& r = s.Last<PurgeNatsStreamRequestObject>();
         EXPECT_EQ(r.StreamName, "orders");
         EXPECT_EQ(r.Params.SubjectName, "orders.old");
       }},
      {"GET", "/core/nats/messages/b1/orders/all?durableName=d1&fromDate=2024-12-01T00:00:00Z&fromSize=10",
       "", "GetAllNatsMessages",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<GetAllNatsMessagesRequestObject>();
         EXPECT_EQ(r.StreamName, "orders");
         EXPECT_EQ(r.Params.DurableName, "d1");
         // Sizes in the from and to filters stay text, so they are compared with "10" and not 10;
         // searchDepth, page and perPage are numbers.
         EXPECT_EQ(r.Params.FromSize, "10");
         // Only the presence of the date is checked, so this row shows that the timestamp was
         // accepted but not which instant it became. toDate was not sent and must stay unset.
         EXPECT_TRUE(r.Params.FromDate.has_value());
         EXPECT_FALSE(r.Params.ToDate.has_value());
       }},
      {"GET", "/core/nats/messages/b1/orders/42", "", "GetNatsMessage",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<GetNatsMessageRequestObject>().Seq, 42); }},
      {"GET", "/core/nats/messages/b1/orders?searchDepth=100&toSize=5&orderBy=OLDEST_FIRST&subscribeSubject=o.*",
       "", "GetNatsMessages",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<GetNatsMessagesRequestObject>();
         EXPECT_EQ(r.Params.SearchDepth, 100);
         EXPECT_EQ(r.Params.ToSize, "5");
         EXPECT_EQ(r.Params.OrderBy, "OLDEST_FIRST");
         EXPECT_EQ(r.Params.SubscribeSubject, "o.*");
       }},
      {"GET", "/core/nats/streams/get/b1/a/b", "", "GetNatsStream",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<GetNatsStreamRequestObject>().StreamName, "a/b"); }},
      {"GET", "/core/nats/streams/b1?subject=orders.*&onlyFavorites=true&page=2", "", "GetNatsStreams",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<GetNatsStreamsRequestObject>();
         EXPECT_EQ(r.Params.Subject, "orders.*");
         EXPECT_EQ(r.Params.OnlyFavorites, true);
         EXPECT_EQ(r.Params.Page, 2);
       }},
      {"DELETE", "/core/nats/streams/b1/orders?forceDelete=true", "", "DeleteNatsStream",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<DeleteNatsStreamRequestObject>().Params.ForceDelete, true); }},
      {"DELETE", "/core/nats/consumers/b1/orders/c1?forceDelete=false", "", "DeleteNatsConsumer",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<DeleteNatsConsumerRequestObject>();
         EXPECT_EQ(r.ConsumerName, "c1");
         EXPECT_EQ(r.Params.ForceDelete, false);
       }},
      {"GET", "/core/nats/consumers/b1?page=1&perPage=20&search=c&orderBy=NEWEST_FIRST", "", "GetAllNatsConsumers",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<GetAllNatsConsumersRequestObject>();
         EXPECT_EQ(r.Params.PerPage, 20);
         EXPECT_EQ(r.Params.Search, "c");
       }},
      {"GET", "/core/nats/consumers/b1/orders?search=c", "", "GetNatsConsumers",
       [](const ScriptedStrictServer& s) {
         EXPECT_EQ(s.Last<GetNatsConsumersRequestObject>().StreamName, "orders");
         // A paging parameter missing from the query stays unset; no default page number is filled
         // in before the operation sees it.
         EXPECT_FALSE(s.Last<GetNatsConsumersRequestObject>().Params.Page.has_value());
       }},
  };
  RunTable(rows, [](const NatsReach& r) {
    // The purge row is the only one with a body. It is sent as text/plain and is not valid JSON,
    // so an operation that tried to decode it would answer with 415 or 400 instead of being
    // reached.
    return Case{
        .call = BodyCall(r.method, r.target, r.body, r.body.empty() ? "" : "text/plain"), .op = r.op, .check = r.check};
  });

  // A last segment that is not an integer is refused by the binding.
  Run({.call = {"GET", "/core/nats/messages/b1/orders/latest"}, .op = std::string(kNoOperation), .status = 400});
}

// One request, the response its operation is made to give, and the exact bytes expected back. The
// script belongs to the row because the response type differs from one operation to the next.
struct NatsAnswer {
  std::string method;
  std::string target;
  testing::Script script;
  std::string body;  // expected, with the trailing newline
};

// Builds a script that parses json into the concrete Response and stores it, wrapped in the
// operation's response type Object, under the name op. Neither type can be deduced from the
// arguments, so callers name both. The name must match the operation that the row's method and
// path select.
template <class Object, class Response>
testing::Script NatsScripted(std::string op, std::string json) {
  // The lambda owns its strings because it runs after this function has returned; capturing the
  // parameters by reference would leave it dangling. Parsing happens when the script runs, not
  // when the table is built.
  return [op = std::move(op), json = std::move(json)](ScriptedStrictServer& s) {
    s.script[op] = Object(FromJson<Response>(json));
  };
}

// The input and output constants describe the same record with its members in different orders, so
// the expected text can only come from the writer's own order. The nine fractional digits of
// created must survive reading and writing without being rounded.
const char kConsumerIn[] =
    R"({"type":"pull","streamName":"orders","numWaiting":0,"numRedelivered":0,"numPending":12,"numAckPending":1,)"
    R"("name":"c1","created":"2024-12-18T10:00:00.123456789Z","config":{"memStorage":false,"headersOnly":false,)"
    R"("ackWait":"PT30S","ackPolicy":"explicit","durable":"c1"}})";
const char kConsumerOut[] =
    R"({"config":{"durable":"c1","ackPolicy":"explicit","ackWait":"PT30S","headersOnly":false,"memStorage":false},)"
    R"("created":"2024-12-18T10:00:00.123456789Z","name":"c1","numAckPending":1,"numPending":12,)"
    R"("numRedelivered":0,"numWaiting":0,"streamName":"orders","type":"pull"})";
// Zero and false values, such as deletedCount and favorite, are included on purpose: they are
// present, so the output below must still write them.
const char kStreamIn[] =
    R"({"favorite":false,"createTime":"2024-12-01T08:00:00Z","streamState":{"subjects":["orders.created"],)"
    R"("subjectCount":1,"msgs":7,"lastTime":"2024-12-18T10:00:00Z","lastSeq":7,"firstTime":"2024-12-01T08:00:01Z",)"
    R"("firstSeq":1,"deletedCount":0,"consumerCount":1,"bytesCount":1024},"config":{"sealed":false,)"
    R"("maxConsumers":-1,"subjects":["orders.*"],"name":"orders"},"name":"orders",)"
    R"("timestamp":"2024-12-18T10:00:00Z"})";
// Times are nested at two levels here, inside streamState and beside it, and both are written back
// in the form they were read.
const char kStreamOut[] =
    R"({"name":"orders","config":{"name":"orders","subjects":["orders.*"],"maxConsumers":-1,"sealed":false},)"
    R"("streamState":{"bytesCount":1024,"consumerCount":1,"deletedCount":0,"firstSeq":1,)"
    R"("firstTime":"2024-12-01T08:00:01Z","lastSeq":7,"lastTime":"2024-12-18T10:00:00Z","msgs":7,)"
    R"("subjectCount":1,"subjects":["orders.created"]},"createTime":"2024-12-01T08:00:00Z",)"
    R"("timestamp":"2024-12-18T10:00:00Z","favorite":false})";

// Goes from JSON text to a typed response and back to JSON through the server, so a member that
// the reader or the writer does not know would be missing from the body.
TEST_F(NatsApiTest, JsonResponsesAreWrittenAsTheirRecords) {
  // Copied into std::string because the rows join these texts with literals: adding two character
  // arrays or pointers does not compile, while a std::string on one side does.
  const std::string consumer_out = kConsumerOut;
  const std::string stream_out = kStreamOut;
  // The consumer and stream records are expected both alone and inside items, which shows that
  // they are written the same way at either depth. Times keep their offset: 11:00:00.5+01:00 is
  // not converted to 10:00:00.5Z. maxStorage, 10737418240, is ten times 2 to the power of 30 and
  // needs more than 32 bits.
  const std::vector<NatsAnswer> rows = {
      // No cluster and no Go version: both keys left out; false is written.
      {"GET", "/core/nats/brokers/b1/config",
       NatsScripted<GetNatsBrokerConfigResponseObject, GetNatsBrokerConfig200JSONResponse>(
           "GetNatsBrokerConfig",
           R"({"version":"2.10.22","port":4222,"name":"b1","maxPayload":1048576,"authRequired":false})"),
       R"({"authRequired":false,"maxPayload":1048576,"name":"b1","port":4222,"version":"2.10.22"})"
       "\n"},
      {"GET", "/core/nats/brokers/b1/review",
       NatsScripted<GetNatsBrokerReviewResponseObject, GetNatsBrokerReview200JSONResponse>(
           "GetNatsBrokerReview",
           R"({"total":120,"streams":2,"storageMaxStreamBytes":-1,"storage":2048,"name":"b1",)"
           R"("memoryMaxStreamBytes":-1,"memory":0,"maxStreams":-1,"maxStorage":10737418240,"maxMemory":-1,)"
           R"("maxConsumers":-1,"maxAckPending":-1,"errors":3,"domain":"hub","consumers":4})"),
       R"({"consumers":4,"domain":"hub","errors":3,"maxAckPending":-1,"maxConsumers":-1,"maxMemory":-1,)"
       R"("maxStorage":10737418240,"maxStreams":-1,"memory":0,"memoryMaxStreamBytes":-1,"name":"b1",)"
       R"("storage":2048,"storageMaxStreamBytes":-1,"streams":2,"total":120})"
       "\n"},
      {"GET", "/core/nats/consumers/b1",
       NatsScripted<GetAllNatsConsumersResponseObject, GetAllNatsConsumers200JSONResponse>(
           "GetAllNatsConsumers", std::string(R"({"pageCount":1,"items":[)") + kConsumerIn + "]}"),
       R"({"items":[)" + consumer_out + R"(],"pageCount":1})" + "\n"},
      {"POST", "/core/nats/consumers/b1",
       NatsScripted<CreateNatsConsumerResponseObject, CreateNatsConsumer200JSONResponse>("CreateNatsConsumer",
                                                                                     kConsumerIn),
       consumer_out + "\n"},
      {"GET", "/core/nats/consumers/b1/orders",
       NatsScripted<GetNatsConsumersResponseObject, GetNatsConsumers200JSONResponse>("GetNatsConsumers",
                                                                                 R"({"pageCount":0,"items":[]})"),
       "{\"items\":[],\"pageCount\":0}\n"},
      // A read message: an empty payload is still written; text escaped.
      {"GET", "/core/nats/messages/b1/orders",
       NatsScripted<GetNatsMessagesResponseObject, GetNatsMessages200JSONResponse>(
           "GetNatsMessages",
           R"({"pageCount":1,"items":[{"timestamp":"2024-12-18T10:00:00Z","subscriptionSubject":"orders.created",)"
           R"("subject":"orders.created","streamSeq":7,"streamName":"orders","size":15,)"
           R"("replyTo":"$JS.ACK.orders.c1.1.7.3.1734516000000000000.0","payload":"","id":"m1",)"
           R"("headers":{"Nats-Msg-Id":"m1","B":"x&y"},"consumerSeq":3,"consumerName":"c1"}]})"),
       R"({"items":[{"consumerName":"c1","consumerSeq":3,"headers":{"B":"x\u0026y","Nats-Msg-Id":"m1"},)"
       R"("id":"m1","payload":"","replyTo":"$JS.ACK.orders.c1.1.7.3.1734516000000000000.0","size":15,)"
       R"("streamName":"orders","streamSeq":7,"subject":"orders.created","subscriptionSubject":"orders.created",)"
       R"("timestamp":"2024-12-18T10:00:00Z"}],"pageCount":1})"
       "\n"},
      // A page with neither member is {}; a present empty list is [].
      {"GET", "/core/nats/messages/b1/orders/all",
       NatsScripted<GetAllNatsMessagesResponseObject, GetAllNatsMessages200JSONResponse>("GetAllNatsMessages", "{}"),
       "{}\n"},
      {"GET", "/core/nats/messages/b1/orders/all",
       NatsScripted<GetAllNatsMessagesResponseObject, GetAllNatsMessages200JSONResponse>("GetAllNatsMessages",
                                                                                     R"({"pageCount":0,"items":[]})"),
       "{\"items\":[],\"pageCount\":0}\n"},
      {"GET", "/core/nats/messages/b1/orders/7",
       NatsScripted<GetNatsMessageResponseObject, GetNatsMessage200JSONResponse>(
           "GetNatsMessage",
           R"({"timestamp":"2024-12-18T11:00:00.5+01:00","subject":"orders.created","streamSeq":7,)"
           R"("streamName":"orders","size":5,"payload":"<ok/>"})"),
       R"({"payload":"\u003cok/\u003e","size":5,"streamName":"orders","streamSeq":7,"subject":"orders.created",)"
       R"("timestamp":"2024-12-18T11:00:00.5+01:00"})"
       "\n"},
      {"GET", "/core/nats/streams/get/b1/orders",
       NatsScripted<GetNatsStreamResponseObject, GetNatsStream200JSONResponse>("GetNatsStream", kStreamIn),
       stream_out + "\n"},
      {"GET", "/core/nats/streams/b1",
       NatsScripted<GetNatsStreamsResponseObject, GetNatsStreams200JSONResponse>(
           "GetNatsStreams", std::string(R"({"pageCount":1,"items":[)") + kStreamIn + "]}"),
       R"({"items":[)" + stream_out + R"(],"pageCount":1})" + "\n"},
      {"POST", "/core/nats/streams/b1",
       NatsScripted<CreateNatsStreamResponseObject, CreateNatsStream200JSONResponse>("CreateNatsStream", kStreamIn),
       stream_out + "\n"},
      {"PUT", "/core/nats/streams/b1/orders",
       NatsScripted<UpdateNatsStreamResponseObject, UpdateNatsStream200JSONResponse>(
           "UpdateNatsStream", R"({"favorite":true,"config":{"maxAge":"PT1H","duplicateWindow":"PT2M"}})"),
       R"({"config":{"maxAge":"PT1H","duplicateWindow":"PT2M"},"favorite":true})"
       "\n"},
  };
  RunTable(rows, [](const NatsAnswer& r) {
    // The POST and PUT rows reach operations that decode a body, so they send the smallest valid
    // object; otherwise the request could be refused before the scripted response is used. GET
    // rows need none.
    return Case{.call = r.method == "GET" ? Call{r.method, r.target} : BodyCall(r.method, r.target, "{}"),
                .op = std::string(kAnyOperation),
                .status = 200,
                .content_type = "application/json",
                .body = r.body,
                .script = r.script};
  });
}

// A time after the year 9999 cannot be written as RFC 3339: the writer
// fails before the status and the error handler answers 500.
TEST_F(NatsApiTest, TimeBeyondYear9999Answers500) {
  // Starts from the last second that still has a four-digit year, because a later time could not
  // be given as RFC 3339 text in this JSON.
  auto stream = FromJson<GetNatsStream200JSONResponse>(
      R"({"name":"s","streamState":{"firstTime":"9999-12-31T23:59:59Z"}})");
  // Moves the parsed time to 10000-01-01T00:00:00Z by changing its seconds directly. Both
  // dereferences rely on the JSON above having set streamState and firstTime.
  stream.streamState->firstTime->seconds += 1;
  // Stored without NatsScripted, which can only build responses from JSON text and so could not
  // carry the changed time.
  server_.script["GetNatsStream"] = GetNatsStreamResponseObject(stream);
  auto x = Get("/core/nats/streams/get/b1/s");
  // Getting 500 here depends on the body being produced before the status is sent; if 200 went out
  // first, the failure could no longer change it.
  EXPECT_EQ(x->response().status(), 500);
  // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
  // message is left open, and the body is printed if the prefix is wrong.
  EXPECT_EQ(x->response().body().rfind("{\"error\":", 0), 0u) << x->response().body();
}

// A response value made with nothing set: every member of these records is
// optional, so each body is {}; the four operations without a body answer
// 200 with neither Content-Type nor body.
TEST_F(NatsApiTest, DefaultResponsesOfEveryOperation) {
  struct Row {
    std::string method, target;
    // Chooses both expectations together: true means a JSON content type and an empty object,
    // false means an empty content type and an empty body.
    bool json;
  };
  // Twelve rows answer with JSON and four do not: the two deletes, the message send and the purge.
  // Purge and update share a path but differ in this flag, so a request sent to the wrong one of
  // the two would show.
  const Row rows[] = {
      {"GET", "/core/nats/brokers/b1/config", true},
      {"GET", "/core/nats/brokers/b1/review", true},
      {"GET", "/core/nats/consumers/b1", true},
      {"POST", "/core/nats/consumers/b1", true},
      {"GET", "/core/nats/consumers/b1/s", true},
      {"DELETE", "/core/nats/consumers/b1/s/c", false},
      {"GET", "/core/nats/messages/b1/s", true},
      {"GET", "/core/nats/messages/b1/s/all", true},
      {"GET", "/core/nats/messages/b1/s/1", true},
      {"POST", "/core/nats/messages/b1/s/subj", false},
      {"GET", "/core/nats/streams/get/b1/s", true},
      {"GET", "/core/nats/streams/b1", true},
      {"POST", "/core/nats/streams/b1", true},
      {"DELETE", "/core/nats/streams/b1/s", false},
      {"POST", "/core/nats/streams/b1/s", false},
      {"PUT", "/core/nats/streams/b1/s", true},
  };
  // No row has a script of its own, so this flag is what supplies the answers. It must be set
  // before RunTable and stays on for the whole table.
  server_.answer_first_response = true;
  RunTable(rows, [](const Row& r) {
    // Even the POST and PUT rows give no body or content type and still expect 200. The newline
    // after the empty object is written by the JSON responses only; the others must be completely
    // empty.
    return Case{.call = {r.method, r.target},
                .op = std::string(kAnyOperation),
                .status = 200,
                .content_type = r.json ? "application/json" : "",
                .body = r.json ? "{}\n" : ""};
  });
}

}  // namespace
}  // namespace zevu::api
