// Redis operations of the interface: request objects built from path, query
// and body, responses written by their writers, and malformed bodies refused
// before the operation runs.
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "api/gen/redis/types.h"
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
using testing::kNoOperation;
using testing::ToJson;

// Adds nothing to the harness. It gives these tests their own suite name, while `server_`, `Get`
// and `RunTable` used below are inherited from `ApiHarness`.
class RedisApiTest : public ApiHarness {};

// A request that reaches its operation: the operation named, and checks on
// the request object it got.
struct RedisReach {
  std::string method;
  // Path and query exactly as they are sent, so percent escapes are still in place here and are
  // decoded only in the values that a check compares.
  std::string target;
  std::string body;  // sent as application/json when not empty
  std::string op;
  // Receives the scripted server, from which `Last` gives the request object recorded for the
  // named operation. The type passed to `Last` has to belong to the operation in `op`.
  Check check;
};

// Each row checks a body in two ways: writing it back with `ToJson` pins the whole record,
// including what was dropped or left absent, and reading single members pins their decoded values.
TEST_F(RedisApiTest, BodiesReachTheOperationDecoded) {
  const std::vector<RedisReach> rows = {
      // Members in declared order, unknown members dropped, the parameter
      // value (a union) kept whole with its keys in ascending order, text
      // HTML-escaped when written.
      {"POST", "/core/redis/channels/local/news",
       R"({"params":[{"value":{"value":"v1","type":"STRING"},"key":"k1"},)"
       R"({"key":"n","value":{"type":"RANDOM_LONG","to":9,"from":1}}],)"
       R"("interval":"PT1S","iteration":3,"message":"hello <b>","receivers":2})",
       "PublishRedisChannelMessage",
       [](const ScriptedStrictServer& s) {
         // The type argument picks which operation's request is read. The reference is used only
         // within this check, while the server is in scope.
         const auto& r = s.Last<PublishRedisChannelMessageRequestObject>();
         EXPECT_EQ(r.BrokerName, "local");
         EXPECT_EQ(r.ChannelName, "news");
         // ASSERT_TRUE returns from the lambda when it fails, so the dereferences of Body below
         // are not reached with an absent body.
         ASSERT_TRUE(r.Body.has_value());
         EXPECT_EQ(ToJson(*r.Body),
                   R"({"message":"hello \u003cb\u003e","iteration":3,"interval":"PT1S",)"
                   R"("params":[{"key":"k1","value":{"type":"STRING","value":"v1"}},)"
                   R"({"key":"n","value":{"from":1,"to":9,"type":"RANDOM_LONG"}}]})");
         EXPECT_EQ(r.Body->message, "hello <b>");
         EXPECT_EQ(r.Body->iteration, 3);
         ASSERT_TRUE(r.Body->params.has_value());
         // The size is asserted before element 1 is read, since indexing past the end would be
         // undefined behaviour rather than a test failure.
         ASSERT_EQ(r.Body->params->size(), 2u);
         EXPECT_EQ((*r.Body->params)[1].key, "n");
         ASSERT_TRUE((*r.Body->params)[1].value.has_value());
         // The `type` of the union can be read straight from it, without first choosing which kind
         // of parameter it holds. This is how a caller can tell RANDOM_LONG with from and to apart
         // from STRING with value.
         EXPECT_EQ((*r.Body->params)[1].value->type, "RANDOM_LONG");
       }},
      // The channel name is the rest of the path.
      {"POST", "/core/redis/channels/local/news/eu?x=1", R"({"message":"m"})", "PublishRedisChannelMessage",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<PublishRedisChannelMessageRequestObject>();
         // The slash stays inside the name and the query is cut off first: `news/eu?x=1` gives
         // `news/eu`. The parameter `x` is not one the operation knows, and it does not cause a
         // refusal.
         EXPECT_EQ(r.ChannelName, "news/eu");
         // Members missing from the body stay missing when it is written back. There is no
         // `"iteration":0` and no `"params":[]`, which keeps absent distinct from zero and from
         // empty.
         EXPECT_EQ(ToJson(*r.Body), R"({"message":"m"})");
       }},
      // The message to append: map keys sorted, an empty list kept as [],
      // the Unix time in milliseconds as a 64-bit integer, "type" always written.
      {"POST", "/core/redis/messages/local/stream_orders/group",
       R"({"type":"REDIS","timestamp":1734567890123,"payload":"{\"id\":7}","params":[],)"
       R"("iteration":1,"interval":"PT0.5S","headers":{"trace":"a1","content-type":"json"},"extra":1})",
       "SendRedisMessage",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<SendRedisMessageRequestObject>();
         EXPECT_EQ(r.BrokerName, "local");
         EXPECT_EQ(r.StreamName, "stream_orders");
         EXPECT_EQ(r.GroupName, "group");
         ASSERT_TRUE(r.Body.has_value());
         // The input member `extra` is gone, while `"params":[]` survives because the list was
         // present. Header keys are sorted, so content-type comes before trace although trace was
         // sent first. The quotes inside payload stay escaped, because payload is text that
         // happens to hold JSON and is not parsed any further.
         EXPECT_EQ(ToJson(*r.Body),
                   R"({"headers":{"content-type":"json","trace":"a1"},"interval":"PT0.5S","iteration":1,)"
                   R"("params":[],"payload":"{\"id\":7}","timestamp":1734567890123,"type":"REDIS"})");
         // The value needs more than 32 bits, so a narrower integer anywhere on the way would
         // change it.
         EXPECT_EQ(r.Body->timestamp, 1734567890123);
         EXPECT_EQ(r.Body->type, "REDIS");
         ASSERT_TRUE(r.Body->headers.has_value());
         EXPECT_EQ(r.Body->headers->at("trace"), "a1");
       }},
      // Keys match without regard to case; null leaves a member absent.
      {"POST", "/core/redis/messages/local/stream_orders/group",
       R"({"PAYLOAD":"x","Type":"REDIS","headers":null,"iteration":null})", "SendRedisMessage",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<SendRedisMessageRequestObject>();
         // Names are written in their declared spelling whatever case they arrived in: `PAYLOAD`
         // comes back as `payload` and `Type` as `type`.
         EXPECT_EQ(ToJson(*r.Body), R"({"payload":"x","type":"REDIS"})");
         // Checks that null gave no map at all. An empty map would be a present value, as an empty
         // list is in the row before.
         EXPECT_FALSE(r.Body->headers.has_value());
       }},
  };
  // Status and response body are not named in the Case, so these rows state expectations only
  // about the operation and the request it received.
  RunTable(rows, [](const RedisReach& r) {
    return Case{.call = BodyCall(r.method, r.target, r.body), .op = r.op, .check = r.check};
  });
}

TEST_F(RedisApiTest, EmptyBodyReachesTheOperationAsAnEmptyRecord) {
  // Declared length 0 and no Content-Type: the body is present and empty;
  // the required broker family of a message is written even when empty.
  const RedisReach rows[] = {
      {"POST", "/core/redis/channels/local/news", "", "PublishRedisChannelMessage",
       [](const ScriptedStrictServer& s) {
         const auto& b = s.Last<PublishRedisChannelMessageRequestObject>().Body;
         // The body must be present even though no bytes were sent, so an operation can read its
         // members without first telling an empty body from a missing one.
         ASSERT_TRUE(b.has_value());
         EXPECT_EQ(ToJson(*b), "{}");
       }},
      {"POST", "/core/redis/messages/local/stream_orders/group", "", "SendRedisMessage",
       [](const ScriptedStrictServer& s) {
         const auto& b = s.Last<SendRedisMessageRequestObject>().Body;
         ASSERT_TRUE(b.has_value());
         // `type` is not optional in this record, so it is written as empty text where an optional
         // member would be left out. The publish record above has only optional members and gives
         // `{}`.
         EXPECT_EQ(ToJson(*b), R"({"type":""})");
       }},
  };
  RunTable(rows, [](const RedisReach& r) {
    // The call is built by hand instead of with `BodyCall`, because the row needs exactly one
    // header, the declared length, and no Content-Type. A body that is not empty gets 415 without
    // a content type, as the next test shows, so the exemption holds for zero length only.
    return Case{.call = {r.method, r.target, "", {{"Content-Length", "0"}}}, .op = r.op, .check = r.check};
  });
}

TEST_F(RedisApiTest, MalformedBodiesAreRefusedBeforeTheOperation) {
  struct Row {
    // `content_type` is a column of its own because it decides the outcome before the JSON is
    // looked at: valid JSON sent as text/plain, or with an empty type, is refused with 415.
    std::string target, body, content_type;
    int status;
    std::string message;
  };
  const std::string publish = "/core/redis/channels/local/news";
  const std::string send = "/core/redis/messages/local/stream_orders/group";
  // The two kinds of offset count differently. A syntax error gives the position of the offending
  // byte, counted from 1: in `{"message":"hi",}` the comma is byte 16 and the brace byte 17. A
  // type error gives the last byte of the wrong value: `"3"` fills bytes 29 to 31, so the offset
  // is 31, and `true` in the params row fills 34 to 37. A body of blanks only is not an empty body
  // and ends in EOF, while one cut off inside the object ends in unexpected EOF.
  const Row rows[] = {
      {publish, R"({"message":"hi",})", "application/json", 400,
       "Syntax error: offset=17, error=invalid character '}' looking for beginning of object key string"},
      {publish, R"({"message":"hi","iteration":"3"})", "application/json", 400,
       "Unmarshal type error: expected=int64, got=string, field=iteration, offset=31"},
      // A member inside a parameter is named by its whole dotted path and the
      // offset counts from the start of the body.
      {publish, R"({"message":"hi","params":[{"key":"a"},{"key":7}]})", "application/json", 400,
       "Unmarshal type error: expected=string, got=number, field=params.key, offset=46"},
      {publish, R"({"message":"hi"})", "text/plain", 415, "Unsupported Media Type"},
      {publish, "  ", "application/json", 400, "EOF"},
      {send, R"({"type":"REDIS" "payload":"x"})", "application/json", 400,
       "Syntax error: offset=17, error=invalid character '\"' after object key:value pair"},
      {send, R"({"type":"REDIS","params":[{"key":true}]})", "application/json", 400,
       "Unmarshal type error: expected=string, got=bool, field=params.key, offset=37"},
      {send, R"({"type":"REDIS","timestamp":"1734567890123"})", "application/json", 400,
       "Unmarshal type error: expected=int64, got=string, field=timestamp, offset=43"},
      {send, R"({"type":"REDIS"})", "", 415, "Unsupported Media Type"},
      {send, R"({"type":"REDIS","payload":"x")", "application/json", 400, "unexpected EOF"},
  };
  RunTable(rows, [](const Row& r) {
    return Case{.call = BodyCall("POST", r.target, r.body, r.content_type),
                .op = std::string(kNoOperation),
                .status = r.status,
                .body = Err(r.message)};
  });
}

// Operations without a body: the route picks the operation and the path and
// query values arrive bound.
TEST_F(RedisApiTest, PathAndQueryValuesReachTheOperation) {
  // Several rows share a path prefix and differ only in method, in the number of segments or in a
  // fixed word such as `all` or `read`. Together they show that the router keeps such neighbours
  // apart, so a changed or added route under the same prefix should be checked against them.
  const std::vector<RedisReach> rows = {
      {"GET", "/core/redis/messages/b1/stream_s/g1/all?search=x&readonly=true&orderBy=OLDEST_FIRST", "",
       "GetAllRedisMessages",
       [](const ScriptedStrictServer& s) {
         // The last segment `all` is a fixed word of the route. The same path without it goes to
         // GetRedisMessages in the next row.
         const auto& r = s.Last<GetAllRedisMessagesRequestObject>();
         EXPECT_EQ(r.StreamName, "stream_s");
         EXPECT_EQ(r.GroupName, "g1");
         EXPECT_EQ(r.Params.Search, "x");
         EXPECT_EQ(r.Params.Readonly, true);
         EXPECT_EQ(r.Params.OrderBy, "OLDEST_FIRST");
         // A query parameter that was not sent stays absent and does not turn into a default date.
         EXPECT_FALSE(r.Params.FromDate.has_value());
       }},
      {"GET", "/core/redis/messages/b1/stream_s/g1?page=2&perPage=5&searchDepth=100", "", "GetRedisMessages",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<GetRedisMessagesRequestObject>();
         EXPECT_EQ(r.Params.Page, 2);
         EXPECT_EQ(r.Params.PerPage, 5);
         EXPECT_EQ(r.Params.SearchDepth, 100);
         EXPECT_FALSE(r.Params.Readonly.has_value());
       }},
      {"GET", "/core/redis/messages/b1/stream_s/g1/c1/1734567890123-0", "", "GetRedisMessage",
       [](const ScriptedStrictServer& s) {
         // Two segments after the group are a consumer and a message id. The id `1734567890123-0`
         // contains a dash, so it is carried as text and not as a number.
         const auto& r = s.Last<GetRedisMessageRequestObject>();
         EXPECT_EQ(r.ConsumerName, "c1");
         EXPECT_EQ(r.Id, "1734567890123-0");
       }},
      {"POST", "/core/redis/messages/b1/stream_s/g1/read/1-0", "", "ReadRedisMessage",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<ReadRedisMessageRequestObject>().MessageId, "1-0"); }},
      // One path, three methods, three operations.
      {"GET", "/core/redis/keys/b1/user:1?sortOrder=DESC", "", "GetRedisChildKeys",
       [](const ScriptedStrictServer& s) {
         // The colon is an ordinary character of the segment, so `user:1` arrives as one key.
         EXPECT_EQ(s.Last<GetRedisChildKeysRequestObject>().Key, "user:1");
         EXPECT_EQ(s.Last<GetRedisChildKeysRequestObject>().Params.SortOrder, "DESC");
       }},
      {"DELETE", "/core/redis/keys/b1/user:1", "", "DeleteRedisKey",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<DeleteRedisKeyRequestObject>().Key, "user:1"); }},
      {"PATCH", "/core/redis/keys/b1/user:1?ttl=60", "", "UpdateRedisTTL",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<UpdateRedisTTLRequestObject>().Params.Ttl, 60); }},
      {"POST", "/core/redis/keys/b1/k/STRING?expiration=10&value=v", "", "AddRedisKey",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<AddRedisKeyRequestObject>();
         EXPECT_EQ(r.Type, "STRING");
         // Expiration is compared with text, unlike the integer ttl of the PATCH row: `10` arrives
         // as the string "10", and turning it into a number is left to the operation.
         EXPECT_EQ(r.Params.Expiration, "10");
         EXPECT_EQ(r.Params.Value, "v");
       }},
      {"POST", "/core/redis/deque/b1/q?value=v", "", "DeleteRedisDequeValue",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<DeleteRedisDequeValueRequestObject>().Params.Value, "v"); }},
      {"DELETE", "/core/redis/deque/b1/q", "", "DeleteRedisDeque",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<DeleteRedisDequeRequestObject>().Key, "q"); }},
      {"POST", "/core/redis/deque/b1/q/RPUSH/v1?expiration=5", "", "AddRedisDequeValue",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<AddRedisDequeValueRequestObject>();
         EXPECT_EQ(r.Command, "RPUSH");
         EXPECT_EQ(r.Value, "v1");
         EXPECT_EQ(r.Params.Expiration, "5");
       }},
      {"POST", "/core/redis/list/b1/l?value=v&index=-1", "", "DeleteRedisListValue",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<DeleteRedisListValueRequestObject>().Params.Index, -1); }},
      {"POST", "/core/redis/map/b1/h?field=f", "", "DeleteRedisMapValue",
       [](const ScriptedStrictServer& s) {
         EXPECT_EQ(s.Last<DeleteRedisMapValueRequestObject>().Params.Field, "f");
         // `field` is required but `value` is optional, so sending the field alone is accepted and
         // leaves the value absent.
         EXPECT_FALSE(s.Last<DeleteRedisMapValueRequestObject>().Params.Value.has_value());
       }},
      {"POST", "/core/redis/map/b1/h/f1/v1", "", "AddRedisMapValue",
       [](const ScriptedStrictServer& s) {
         EXPECT_EQ(s.Last<AddRedisMapValueRequestObject>().Field, "f1");
         EXPECT_EQ(s.Last<AddRedisMapValueRequestObject>().Value, "v1");
       }},
      {"PUT", "/core/redis/value/b1/k/STRING/a%20b", "", "UpdateRedisValue",
       [](const ScriptedStrictServer& s) {
         EXPECT_EQ(s.Last<UpdateRedisValueRequestObject>().Type, "STRING");
         // Path segments are percent-decoded before they are bound: `a%20b` arrives as `a b`.
         EXPECT_EQ(s.Last<UpdateRedisValueRequestObject>().Value, "a b");
       }},
      {"DELETE", "/core/redis/groups/b1/stream_s/g1?forceDelete=true", "", "DeleteRedisGroup",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<DeleteRedisGroupRequestObject>().Params.ForceDelete, true); }},
      {"GET", "/core/redis/streams/b1?onlyFavorites=false&search=or", "", "GetRedisStreams",
       [](const ScriptedStrictServer& s) {
         // The word `false` in the query has to be read as the boolean false. Taking the mere
         // presence of the parameter as true would fail here.
         EXPECT_EQ(s.Last<GetRedisStreamsRequestObject>().Params.OnlyFavorites, false);
         EXPECT_EQ(s.Last<GetRedisStreamsRequestObject>().Params.Search, "or");
       }},
      {"DELETE", "/core/redis/consumers/b1/stream_s/g1/c1", "", "DeleteRedisConsumer",
       [](const ScriptedStrictServer& s) {
         const auto& r = s.Last<DeleteRedisConsumerRequestObject>();
         EXPECT_EQ(r.StreamName, "stream_s");
         EXPECT_EQ(r.GroupName, "g1");
         EXPECT_EQ(r.ConsumerName, "c1");
       }},
  };
  // These calls have neither body nor headers, which is why the `body` column is empty in each row
  // and is not passed on.
  RunTable(rows, [](const RedisReach& r) { return Case{.call = {r.method, r.target}, .op = r.op, .check = r.check}; });
}

// The three bucket operations have no implementation: no response type, and
// every method on the bucket path ends in 500 "unimplemented".
static_assert(std::variant_size_v<DeleteRedisBucketResponseObject> == 1);
// One alternative leaves no room for a response besides the one that stands for unimplemented.
// Declaring a response type for one of these operations makes its variant larger and stops the
// build here, before the test below could expect a stale 500.
static_assert(std::variant_size_v<GetRedisBucketsResponseObject> == 1);
static_assert(std::variant_size_v<AddRedisBucketResponseObject> == 1);

TEST_F(RedisApiTest, BucketOperationsAreUnimplemented) {
  const std::pair<std::string, std::string> rows[] = {
      {"GET", "GetRedisBuckets"}, {"POST", "AddRedisBucket"}, {"DELETE", "DeleteRedisBucket"}};
  // Has to be set before `RunTable`, which makes the calls. Each operation then answers with the
  // first alternative of its response, here the only one there is.
  server_.answer_first_response = true;
  RunTable(rows, [](const auto& row) {
    // The target is the same for each row and only the method changes. `op` names a real
    // operation, so the 500 comes after the request was routed and bound, unlike the refusals
    // elsewhere that expect no operation at all.
    return Case{.call = {row.first, "/core/redis/buckets/b1/a/b?expiration=5", "", {}},
                .op = row.second,
                .status = 500,
                .body = Err("unimplemented")};
  });
}

TEST_F(RedisApiTest, UnboundQueryValuesAreRefusedBeforeTheOperation) {
  // Two reasons for refusal are covered: a required parameter that is missing, and a value that
  // does not parse. `fromDate` belongs to the second kind. Leaving it out is accepted in the tests
  // above, but once given it has to be a date.
  const std::pair<std::string, std::string> rows[] = {
      {"PATCH", "/core/redis/keys/b1/k"},          // ttl is required
      {"PATCH", "/core/redis/keys/b1/k?ttl=soon"},  // and an integer
      {"POST", "/core/redis/map/b1/h?value=v"},     // field is required
      {"GET", "/core/redis/messages/b1/s/g?fromDate=yesterday"},
  };
  RunTable(rows, [](const auto& row) {
    // Only the status is stated, because the wording of these errors is not part of what this test
    // fixes.
    return Case{.call = {row.first, row.second, "", {}}, .op = std::string(kNoOperation), .status = 400};
  });
}

// A response value written by its writer.
struct RedisAnswer {
  std::string method;
  std::string target;
  // Runs against the server to put the answer in place for the operation that the row's request
  // will reach.
  testing::Script script;
  std::string body;  // expected, with the trailing newline
};

// `Object` is the response variant of the operation and `Response` the alternative to fill, so the
// two have to belong together. `op` must be the exact operation name, since that is the key under
// which the server looks for its answer.
template <class Object, class Response>
testing::Script RedisScripted(std::string op, std::string json) {
  // The closure owns both strings, because it outlives this call and sits in the table until its
  // row runs. The JSON is parsed only then, so a mistake in it shows up in the row it belongs to
  // and not while the table is built.
  return [op = std::move(op), json = std::move(json)](ScriptedStrictServer& s) {
    s.script[op] = Object(FromJson<Response>(json));
  };
}

// Each answer is read from JSON into its record and written again by the response writer, so the
// expected text shows what the writer does and not what the input looked like. Members are given
// out of order on purpose of comparison: stats, keySpace, base come back as base, keySpace, stats.
TEST_F(RedisApiTest, JsonResponsesAreWrittenAsTheirRecords) {
  // Some values are chosen for their edges. The messageCount 9007199254740993 is 2^53 + 1, which a
  // double cannot hold, so a detour through floating point would end in 992. The idleTime
  // 86400000123 does not fit in 32 bits. The time `10:04:50.120+03:00` is written as
  // `10:04:50.12+03:00`: the trailing zero goes, the zone is not converted to UTC. Each body ends
  // in one newline, kept in a separate literal because a raw string would show `\n` as two
  // characters.
  const std::vector<RedisAnswer> rows = {
      // Maps are written with their keys in ascending byte order.
      {"GET", "/core/redis/brokers/b1/config",
       RedisScripted<GetRedisBrokerConfigResponseObject, GetRedisBrokerConfig200JSONResponse>(
           "GetRedisBrokerConfig",
           R"({"stats":{"total_connections_received":"7","expired_keys":"0"},"keySpace":{},)"
           R"("base":{"redis_version":"7.2.4","os":"Linux <x86_64>"}})"),
       R"({"base":{"os":"Linux \u003cx86_64\u003e","redis_version":"7.2.4"},"keySpace":{},)"
       R"("stats":{"expired_keys":"0","total_connections_received":"7"}})"
       "\n"},
      {"GET", "/core/redis/brokers/b1/review",
       RedisScripted<GetRedisBrokerReviewResponseObject, GetRedisBrokerReview200JSONResponse>(
           "GetRedisBrokerReview",
           R"({"usedMemoryDataSetPerc":"12.5%","usedMemory":"1048576","redisVersion":"7.2.4",)"
           R"("name":"b1","errorStat":"","connectedClients":"3","clusterEnabled":false})"),
       R"({"clusterEnabled":false,"connectedClients":"3","errorStat":"","name":"b1",)"
       R"("redisVersion":"7.2.4","usedMemory":"1048576","usedMemoryDataSetPerc":"12.5%"})"
       "\n"},
      {"GET", "/core/redis/channels/b1",
       RedisScripted<GetRedisChannelsResponseObject, GetRedisChannels200JSONResponse>(
           "GetRedisChannels",
           R"({"pageCount":1,"items":[{"subscriberCount":2,"name":"news","messageCount":9007199254740993,)"
           R"("isFavorite":true}]})"),
       R"({"items":[{"isFavorite":true,"messageCount":9007199254740993,"name":"news","subscriberCount":2}],)"
       R"("pageCount":1})"
       "\n"},
      {"GET", "/core/redis/channels/b1/news",
       RedisScripted<GetRedisChannelSubscribersResponseObject, GetRedisChannelSubscribers200JSONResponse>(
           "GetRedisChannelSubscribers", R"({"subscriberCount":0,"channelName":"news"})"),
       R"({"channelName":"news","subscriberCount":0})"
       "\n"},
      {"GET", "/core/redis/consumers/b1",
       RedisScripted<GetRedisBrokerConsumersResponseObject, GetRedisBrokerConsumers200JSONResponse>(
           "GetRedisBrokerConsumers",
           R"({"items":[{"streamName":"stream_s","pending":4,"name":"c1","idleTime":86400000123,)"
           R"("groupName":"group"}],"pageCount":3})"),
       R"({"items":[{"groupName":"group","idleTime":86400000123,"name":"c1","pending":4,)"
       R"("streamName":"stream_s"}],"pageCount":3})"
       "\n"},
      // A present empty list is [].
      {"GET", "/core/redis/consumers/b1/stream_s/g1",
       RedisScripted<GetRedisConsumersResponseObject, GetRedisConsumers200JSONResponse>("GetRedisConsumers",
                                                                                   R"({"pageCount":0,"items":[]})"),
       "{\"items\":[],\"pageCount\":0}\n"},
      {"GET", "/core/redis/groups/b1/stream_s",
       RedisScripted<GetRedisGroupsResponseObject, GetRedisGroups200JSONResponse>(
           "GetRedisGroups",
           R"({"items":[{"streamName":"stream_s","pending":0,"name":"group","isFavorite":false,"consumers":1}]})"),
       R"({"items":[{"consumers":1,"isFavorite":false,"name":"group","pending":0,"streamName":"stream_s"}]})"
       "\n"},
      {"GET", "/core/redis/keys/b1",
       RedisScripted<GetRedisKeysResponseObject, GetRedisKeys200JSONResponse>(
           "GetRedisKeys", R"({"pageCount":2,"items":[{"shortKey":"user","key":"user","childCount":2}]})"),
       R"({"items":[{"childCount":2,"key":"user","shortKey":"user"}],"pageCount":2})"
       "\n"},
      // Child keys have no page count.
      {"GET", "/core/redis/keys/b1/user",
       RedisScripted<GetRedisChildKeysResponseObject, GetRedisChildKeys200JSONResponse>(
           "GetRedisChildKeys", R"({"items":[{"shortKey":"user:1","key":"1","childCount":0}]})"),
       R"({"items":[{"childCount":0,"key":"1","shortKey":"user:1"}]})"
       "\n"},
      // Times keep their zone and as many fraction digits as they need.
      {"GET", "/core/redis/messages/b1/stream_s/g1",
       RedisScripted<GetRedisMessagesResponseObject, GetRedisMessages200JSONResponse>(
           "GetRedisMessages",
           R"({"items":[{"timestamp":"2024-12-18T10:04:50.120+03:00","streamName":"stream_s","read":false,)"
           R"("payload":"a<b & c>d","id":"1734505490120-0","headers":{"z":"1","a":"2"},"groupName":"g1",)"
           R"("consumerName":"zevu-redis-consumer-1734505490120"}],"hasNext":true})"),
       R"({"hasNext":true,"items":[{"consumerName":"zevu-redis-consumer-1734505490120","groupName":"g1",)"
       R"("headers":{"a":"2","z":"1"},"id":"1734505490120-0","payload":"a\u003cb \u0026 c\u003ed",)"
       R"("read":false,"streamName":"stream_s","timestamp":"2024-12-18T10:04:50.12+03:00"}]})"
       "\n"},
      {"GET", "/core/redis/messages/b1/stream_s/g1/all",
       RedisScripted<GetAllRedisMessagesResponseObject, GetAllRedisMessages200JSONResponse>(
           "GetAllRedisMessages", R"({"items":[],"hasNext":false})"),
       "{\"hasNext\":false,\"items\":[]}\n"},
      {"GET", "/core/redis/messages/b1/stream_s/g1/c1/1-0",
       RedisScripted<GetRedisMessageResponseObject, GetRedisMessage200JSONResponse>(
           "GetRedisMessage", R"({"timestamp":"2024-12-18T07:04:50Z","read":false,"id":"1-0"})"),
       R"({"id":"1-0","read":false,"timestamp":"2024-12-18T07:04:50Z"})"
       "\n"},
      {"GET", "/core/redis/streams/b1",
       RedisScripted<GetRedisStreamsResponseObject, GetRedisStreams200JSONResponse>(
           "GetRedisStreams",
           R"({"pageCount":1,"items":[{"pending":5,"name":"stream_s","length":10,"isFavorite":true,)"
           R"("groupCount":1,"entriesAdded":12}]})"),
       R"({"items":[{"entriesAdded":12,"groupCount":1,"isFavorite":true,"length":10,"name":"stream_s",)"
       R"("pending":5}],"pageCount":1})"
       "\n"},
      {"POST", "/core/redis/channels/b1/news",
       RedisScripted<PublishRedisChannelMessageResponseObject, PublishRedisChannelMessage200JSONResponse>(
           "PublishRedisChannelMessage", R"({"receiversCount":3})"),
       "{\"receiversCount\":3}\n"},
      // The value of a key is written as the JSON value it holds.
      {"GET", "/core/redis/value/b1/greeting",
       RedisScripted<GetRedisValueResponseObject, GetRedisValue200JSONResponse>(
           "GetRedisValue", R"({"value":"hi there","type":"STRING","ttl":5000,"key":"greeting"})"),
       R"({"key":"greeting","ttl":5000,"type":"STRING","value":"hi there"})"
       "\n"},
      {"GET", "/core/redis/value/b1/list",
       RedisScripted<GetRedisValueResponseObject, GetRedisValue200JSONResponse>(
           "GetRedisValue", R"({"value":["a","b"],"type":"LIST","ttl":0,"key":"list"})"),
       R"({"key":"list","ttl":0,"type":"LIST","value":["a","b"]})"
       "\n"},
      {"GET", "/core/redis/value/b1/h",
       RedisScripted<GetRedisValueResponseObject, GetRedisValue200JSONResponse>(
           "GetRedisValue", R"({"value":{"f":"v"},"type":"HASH","key":"h"})"),
       R"({"key":"h","type":"HASH","value":{"f":"v"}})"
       "\n"},
      // Without a value the key is left out.
      {"GET", "/core/redis/value/b1/gone",
       RedisScripted<GetRedisValueResponseObject, GetRedisValue200JSONResponse>("GetRedisValue",
                                                                           R"({"type":"NONE","ttl":0,"key":"gone"})"),
       R"({"key":"gone","ttl":0,"type":"NONE"})"
       "\n"},
  };
  RunTable(rows, [](const RedisAnswer& r) {
    // The POST row publishes a message and is sent with an empty JSON object as its body. The
    // other rows are GET requests and carry none. The operation name is not repeated here, as each
    // script already stores its answer under that name.
    return Case{.call = r.method == "POST" ? BodyCall(r.method, r.target, "{}") : Call{r.method, r.target},
                .op = std::string(testing::kAnyOperation),
                .status = 200,
                .content_type = "application/json",
                .body = r.body,
                .script = r.script};
  });
}

// Text inside a value of any JSON type is escaped like every other text,
// and the value is written without blanks.
TEST_F(RedisApiTest, AnyValueTextIsEscaped) {
  server_.script["GetRedisValue"] = GetRedisValueResponseObject(FromJson<GetRedisValue200JSONResponse>(
      "{\"value\":[\"<a>\",{\"k\":\"x&y\\u2028\"}],\"type\":\"LIST\",\"key\":\"k\"}"));
  auto x = Get("/core/redis/value/b1/k");
  EXPECT_EQ(x->response().status(), 200);
  // Escaping reaches text at each depth of the value: `<a>` in the outer list, and `&` and the
  // line separator in an object inside it.
  EXPECT_EQ(x->response().body(),
            R"({"key":"k","type":"LIST","value":["\u003ca\u003e",{"k":"x\u0026y\u2028"}]})"
            "\n");
  // and written without blanks, as the rest of the body.
  server_.script["GetRedisValue"] = GetRedisValueResponseObject(
      FromJson<GetRedisValue200JSONResponse>(R"({"value":[ "a" , {"f" : "v"} ],"key":"k"})"));
  // The second script replaced the first under the same operation name, so this request gets the
  // new value. `type` was not set this time and is missing from the body.
  x = Get("/core/redis/value/b1/k");
  EXPECT_EQ(x->response().body(), "{\"key\":\"k\",\"value\":[\"a\",{\"f\":\"v\"}]}\n");
}

// A body that JSON cannot express is never half written: the writer fails
// before the status, and the error handler answers 500 {"error": ...}. A
// value of any type that is not JSON, and a time after the year 9999.
TEST_F(RedisApiTest, UnencodableBodiesAnswer500) {
  auto value = FromJson<GetRedisValue200JSONResponse>(R"({"key":"n","type":"STRING"})");
  // NaN has no JSON form, so it cannot come from the parsed text and is put into the record
  // afterwards.
  value.value = AnyJson(std::numeric_limits<double>::quiet_NaN());
  server_.script["GetRedisValue"] = GetRedisValueResponseObject(value);
  auto message = FromJson<GetRedisMessage200JSONResponse>(R"({"id":"1-0","timestamp":"9999-12-31T23:59:59Z"})");
  // The parsed time is the last second of year 9999. One more second gives the first of year
  // 10000, which no longer fits a four-digit year. Changing the field directly is what gets such a
  // time past the parser.
  message.timestamp->seconds += 1;
  server_.script["GetRedisMessage"] = GetRedisMessageResponseObject(message);
  // Both answers are already in place, so the loop only makes the requests. The trace names the
  // target in a failure, which would otherwise look the same for both.
  for (const std::string target : {"/core/redis/value/b1/n", "/core/redis/messages/b1/s/g/c/1-0"}) {
    SCOPED_TRACE(target);
    auto x = Get(target);
    // A writer that sent the status first would show 200 here, since a status cannot be taken back
    // once it is sent. The record has to be encoded completely before that point.
    EXPECT_EQ(x->response().status(), 500);
    // `rfind` with position 0 can match only at the start, so this tests the prefix. The rest of
    // the message is left open, and the whole body is printed on failure.
    EXPECT_EQ(x->response().body().rfind("{\"error\":", 0), 0u) << x->response().body();
  }
}

TEST_F(RedisApiTest, ValueHeldAsNullIsWrittenAsNull) {
  GetRedisValue200JSONResponse r = FromJson<GetRedisValue200JSONResponse>(R"({"key":"z","type":"ZSET"})");
  // Makes the value present without giving it content, and a default `AnyJson` is null. Without
  // this line the member would stay absent and `value` would be left out of the body, as for the
  // key `gone` in the table of JSON responses.
  r.value.emplace();
  server_.script["GetRedisValue"] = GetRedisValueResponseObject(r);
  auto x = Get("/core/redis/value/b1/z");
  EXPECT_EQ(x->response().status(), 200);
  EXPECT_EQ(x->response().body(), "{\"key\":\"z\",\"type\":\"ZSET\",\"value\":null}\n");
}

// A response value made with nothing set: every member of these records is
// optional, so each body is {}; the operations without a body answer 200
// with neither Content-Type nor body.
TEST_F(RedisApiTest, DefaultResponsesOfEveryOperation) {
  struct Row {
    std::string method, target;
    // Decides content type and body together: true expects application/json with `{}` and a
    // newline, false expects both to be empty.
    bool json;
  };
  // Targets carry just enough to be bound: `ttl=1` and `field=f` are there because those
  // parameters are required and the request would otherwise end in 400. The bucket operations are
  // not listed, since they answer 500 and have their own test.
  const Row rows[] = {
      {"GET", "/core/redis/brokers/b1/config", true},
      {"GET", "/core/redis/brokers/b1/review", true},
      {"GET", "/core/redis/channels/b1", true},
      {"GET", "/core/redis/channels/b1/c", true},
      {"POST", "/core/redis/channels/b1/c", true},
      {"GET", "/core/redis/consumers/b1", true},
      {"GET", "/core/redis/consumers/b1/s/g", true},
      {"DELETE", "/core/redis/consumers/b1/s/g/c", false},
      {"POST", "/core/redis/consumers/b1/s/g/c", false},
      {"DELETE", "/core/redis/deque/b1/k", false},
      {"POST", "/core/redis/deque/b1/k", false},
      {"POST", "/core/redis/deque/b1/k/LPUSH/v", false},
      {"GET", "/core/redis/groups/b1/s", true},
      {"DELETE", "/core/redis/groups/b1/s/g", false},
      {"POST", "/core/redis/groups/b1/s/g", false},
      {"GET", "/core/redis/keys/b1", true},
      {"DELETE", "/core/redis/keys/b1/k", false},
      {"GET", "/core/redis/keys/b1/k", true},
      {"PATCH", "/core/redis/keys/b1/k?ttl=1", false},
      {"POST", "/core/redis/keys/b1/k/HASH", false},
      {"DELETE", "/core/redis/list/b1/k", false},
      {"POST", "/core/redis/list/b1/k", false},
      {"POST", "/core/redis/list/b1/k/v", false},
      {"DELETE", "/core/redis/map/b1/k", false},
      {"POST", "/core/redis/map/b1/k?field=f", false},
      {"POST", "/core/redis/map/b1/k/f/v", false},
      {"GET", "/core/redis/messages/b1/s/g", true},
      {"POST", "/core/redis/messages/b1/s/g", false},
      {"GET", "/core/redis/messages/b1/s/g/all", true},
      {"POST", "/core/redis/messages/b1/s/g/read/1-0", false},
      {"GET", "/core/redis/messages/b1/s/g/c/1-0", true},
      {"DELETE", "/core/redis/set/b1/k", false},
      {"POST", "/core/redis/set/b1/k", false},
      {"POST", "/core/redis/set/b1/k/v", false},
      {"GET", "/core/redis/streams/b1", true},
      {"DELETE", "/core/redis/streams/b1/s", false},
      {"POST", "/core/redis/streams/b1/s", false},
      {"GET", "/core/redis/value/b1/k", true},
      {"PUT", "/core/redis/value/b1/k/STRING/v", false},
  };
  // With this set no row needs a script. The first alternative of each response variant has to be
  // its 200 answer, or the status expected below would not hold.
  server_.answer_first_response = true;
  RunTable(rows, [](const Row& r) {
    // The calls have no body, and this includes the POST rows for publishing and sending a
    // message, which still have to reach their operation. An empty `content_type` or `body` is an
    // expectation in itself, namely that nothing is written there.
    return Case{.call = {r.method, r.target},
                .op = std::string(testing::kAnyOperation),
                .status = 200,
                .content_type = r.json ? "application/json" : "",
                .body = r.json ? "{}\n" : ""};
  });
}

}  // namespace
}  // namespace zevu::api
