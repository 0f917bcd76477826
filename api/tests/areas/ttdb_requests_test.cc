// Request side of the Tarantool, etcd, database-connection, credentials,
// ad-hoc SQL and PostgreSQL operations: bodies decode into their request
// objects next to the path and query values, malformed bodies are answered
// by the binder before the facade is reached, and the routes of these areas
// pick the operation and the path values the binding gives.
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>

#include "api/gen/credentials/types.h"
#include "api/gen/databases/types.h"
#include "api/gen/etcd/types.h"
#include "api/gen/postgresql/types.h"
#include "api/gen/sql/types.h"
#include "api/gen/tarantool/types.h"
#include "api/tests/harness.h"

namespace zevu::api {
namespace {

using testing::ApiHarness;
using testing::BodyCall;
using testing::Check;
using testing::Err;
using testing::kNoOperation;
using testing::SeenIs;
using testing::ToJson;

using TtdbRequestBodyText = std::function<std::string(const ScriptedStrictServer&)>;

// The last request's body written back as JSON ("<absent>" when the
// request object holds none).
template <class R>
TtdbRequestBodyText TtdbRequestTextOf() {
  // The lambda captures nothing: R is fixed when the template is instantiated, which lets rows
  // with different request types share one column type. The server arrives as an argument when the
  // check runs, so the text is taken from the request that has just been recorded and not from the
  // moment the table was built.
  return [](const ScriptedStrictServer& s) -> std::string {
    // Body is read through a reference and tested as an optional before it is dereferenced,
    // because a request object may hold no body at all.
    const auto& body = s.Last<R>().Body;
    // The placeholder is not valid JSON, so it can't equal the wanted text of a row. A missing
    // body therefore fails even where the row wants the empty state, such as "{}" or "[]", and the
    // two cases stay apart.
    return body ? ToJson(*body) : std::string("<absent>");
  };
}

// Adds nothing to the harness. It gives the three tests below a common suite name, while server_
// and RunTable come from ApiHarness.
class TtdbRequestTest : public ApiHarness {};

// One request that must reach its operation, with what the operation should have seen. Rows are
// filled by position, so a new member placed in the middle shifts the values of the existing rows.
struct TtdbRequestBodyCase {
  std::string method, target, body;  // an empty body goes with Content-Length 0
  // Name of the operation the route must pick. It has to agree with the request type given to
  // TtdbRequestTextOf in the same row, and no type check ties the two together.
  std::string operation;
  // Turns the recorded body back into text to be compared with want, which covers the whole body
  // in one comparison, including the members that must be missing from it.
  TtdbRequestBodyText text;
  std::string want;  // the body as the model writes it
  // Looks at what the text can't show: path values, query values and the decoded C++ values. It is
  // nullptr where the body text is all there is to compare.
  Check check;
};

// Valid bodies of every operation of these areas that takes one: members in
// declared order, unknown members dropped, null as absent, always-written
// members present even when not sent; path and query values bound beside.
TEST_F(TtdbRequestTest, BodiesReachTheOperationDecoded) {
  // The sent and wanted texts differ on purpose in many rows. A null value is dropped like one
  // that was not sent, so {"key":"app/a","value":null} comes back as {"key":"app/a"}. Maps of free
  // values have no declared order and come back sorted by key, so {"zip":"75001","city":"Paris"}
  // is wanted with city first. A change to the order or presence rules of a model shows up here.
  const TtdbRequestBodyCase cases[] = {
      // etcd: list bodies on DELETE, records on POST and PUT.
      {"DELETE", "/core/etcd/keys/b1", R"(["app/a", "app/<b>"])", "DeleteKeyValues",
       TtdbRequestTextOf<DeleteKeyValuesRequestObject>(), R"(["app/a","app/\u003cb\u003e"])",
       [](const auto& s) {
         // The checks are generic lambdas, so the type of s depends on a template parameter. The
         // word template is needed for the compiler to read the angle bracket after Last as an
         // argument list and not as a comparison.
         const auto& r = s.template Last<DeleteKeyValuesRequestObject>();
         // The broker name is the path segment after "keys"; the list of keys comes from the body
         // alone.
         EXPECT_EQ(r.BrokerName, "b1");
         EXPECT_EQ(r.Body->at(1), "app/<b>");
       }},
      {"POST", "/core/etcd/keys/b1", R"({"value":"v1","ttl":60,"key":"app/a","extra":true})", "CreateKeyValue",
       TtdbRequestTextOf<CreateKeyValueRequestObject>(), R"({"key":"app/a","ttl":60,"value":"v1"})",
       [](const auto& s) { EXPECT_EQ(s.template Last<CreateKeyValueRequestObject>().Body->ttl, 60); }},
      {"PUT", "/core/etcd/keys/b2", R"({"key":"app/a","value":null})", "UpdateKeyValue",
       TtdbRequestTextOf<UpdateKeyValueRequestObject>(), R"({"key":"app/a"})",
       [](const auto& s) { EXPECT_EQ(s.template Last<UpdateKeyValueRequestObject>().BrokerName, "b2"); }},
      {"DELETE", "/core/etcd/leases/b1?keepKeys=true", "[7587862345, 9223372036854775807]", "DeleteLeases",
       TtdbRequestTextOf<DeleteLeasesRequestObject>(), "[7587862345,9223372036854775807]",
       [](const auto& s) {
         // This operation gets its input from three places: the broker from the path, keepKeys
         // from the query and the lease ids from the body. The checks below cover the query and
         // the body.
         const auto& r = s.template Last<DeleteLeasesRequestObject>();
         // The query text "true" has to arrive as a boolean. A later row sends keepKeys=false with
         // an empty body, so both values are covered.
         EXPECT_EQ(r.Params.KeepKeys, true);
         // 9223372036854775807 is the largest 64-bit signed value. Passing it through a double
         // would round it up to 9223372036854775808, which no longer fits, so this fails if ids
         // are ever parsed as floating point.
         EXPECT_EQ(r.Body->at(1), std::numeric_limits<int64_t>::max());
       }},
      {"POST", "/core/etcd/leases/b1", R"({"ttl":300,"keys":[{"keyName":"app/a"},{}]})", "CreateLease",
       TtdbRequestTextOf<CreateLeaseRequestObject>(), R"({"keys":[{"keyName":"app/a"},{}],"ttl":300})",
       [](const auto& s) { EXPECT_EQ(s.template Last<CreateLeaseRequestObject>().Body->ttl, 300); }},
      {"DELETE", "/core/etcd/roles/b1", R"(["reader","writer"])", "DeleteRoles", TtdbRequestTextOf<DeleteRolesRequestObject>(),
       R"(["reader","writer"])", nullptr},
      // Enumeration texts are kept as sent, known or not.
      {"POST", "/core/etcd/roles/b1",
       R"({"name":"reader","access":[{"key":"app/","permission":"READ","prefix":true},{"permission":"SUPER","key":""}]})",
       "CreateRole", TtdbRequestTextOf<CreateRoleRequestObject>(),
       R"({"access":[{"key":"app/","permission":"READ","prefix":true},{"key":"","permission":"SUPER"}],"name":"reader"})",
       [](const auto& s) {
         // "SUPER" stands beside the ordinary "READ" to show that decoding does not refuse or
         // replace a permission text it has no name for. Judging the value is left to whatever
         // handles the request after the binder.
         EXPECT_EQ(s.template Last<CreateRoleRequestObject>().Body->access->at(1).permission.str(), "SUPER");
       }},
      {"PUT", "/core/etcd/roles/b1", R"({"name":"reader","access":[{"permission":"WRITE"}]})", "UpdateRole",
       TtdbRequestTextOf<UpdateRoleRequestObject>(), R"({"access":[{"key":"","permission":"WRITE"}],"name":"reader"})", nullptr},
      {"DELETE", "/core/etcd/users/b1", R"(["alice"])", "DeleteEtcdUsers", TtdbRequestTextOf<DeleteEtcdUsersRequestObject>(),
       R"(["alice"])", nullptr},
      {"POST", "/core/etcd/users/b1", R"({"userName":"alice","password":"s3cret","roles":["reader","writer"]})",
       "AddEtcdUser", TtdbRequestTextOf<AddEtcdUserRequestObject>(),
       R"({"password":"s3cret","roles":["reader","writer"],"userName":"alice"})",
       [](const auto& s) { EXPECT_EQ(s.template Last<AddEtcdUserRequestObject>().Body->roles->size(), 2u); }},
      {"PUT", "/core/etcd/users/b1", R"({"userName":"bob","noPassword":true,"roles":[]})", "UpdateEtcdUser",
       TtdbRequestTextOf<UpdateEtcdUserRequestObject>(), R"({"noPassword":true,"roles":[],"userName":"bob"})", nullptr},
      {"DELETE", "/core/etcd/watchers/b1", R"(["w1","w2"])", "DeleteWatchers", TtdbRequestTextOf<DeleteWatchersRequestObject>(),
       R"(["w1","w2"])", nullptr},
      {"POST", "/core/etcd/watchers/b1",
       R"({"name":"w1","key":"app/","prefix":true,"actions":[{"event":"PUSH","action":"PUT"},{"action":"DELETE","event":"NOTIFICATION_CENTER"}]})",
       "CreateWatcher", TtdbRequestTextOf<CreateWatcherRequestObject>(),
       R"({"actions":[{"action":"PUT","event":"PUSH"},{"action":"DELETE","event":"NOTIFICATION_CENTER"}],"key":"app/","name":"w1","prefix":true})",
       [](const auto& s) {
         // The second action sends its members in the opposite order from the first. Both are
         // matched by name, so event still holds the event text here and the wanted text has
         // action in front of it in both elements.
         EXPECT_EQ(s.template Last<CreateWatcherRequestObject>().Body->actions->at(1).event->str(),
                   "NOTIFICATION_CENTER");
       }},
      {"PUT", "/core/etcd/watchers/b1", R"({"key":"app/x","name":"w1"})", "UpdateWatcher",
       TtdbRequestTextOf<UpdateWatcherRequestObject>(), R"({"key":"app/x","name":"w1"})", nullptr},

      // Tarantool: maps of free values, a DELETE with a body.
      {"POST", "/core/tarantool/b1/queues/orders?type=UTUBE",
       R"({"options":{"temporary":true,"if_not_exists":true,"ttl":60}})", "CreateTarantoolQueue",
       TtdbRequestTextOf<CreateTarantoolQueueRequestObject>(), R"({"options":{"if_not_exists":true,"temporary":true,"ttl":60}})",
       [](const auto& s) {
         // The queue is named by the path and its type by the query, while the body carries just
         // the options. None of the three is copied into another, as the wanted body text shows by
         // holding options alone.
         const auto& r = s.template Last<CreateTarantoolQueueRequestObject>();
         EXPECT_EQ(r.BrokerName, "b1");
         // The path is b1/queues/orders, so the broker stands before the literal segment and the
         // queue name after it.
         EXPECT_EQ(r.QueueName, "orders");
         // A fatal assertion, because the next line dereferences the optional. It leaves the
         // lambda at once when the type is missing, which also requires the lambda to return void.
         ASSERT_TRUE(r.Params.Type.has_value());
         // The type is an enumeration kept as text, so str() gives back what the query held.
         EXPECT_EQ(r.Params.Type->str(), "UTUBE");
       }},
      {"POST", "/core/tarantool/b1/spaces/users",
       R"({"temporary":false,"ifNotExists":true,"fieldDefs":[{"name":"id","type":"UNSIGNED","nullable":false},{"nullable":true,"name":"email","type":"STRING"}],"engine":"VINYL"})",
       "CreateSpace", TtdbRequestTextOf<CreateSpaceRequestObject>(),
       R"({"engine":"VINYL","fieldDefs":[{"name":"id","nullable":false,"type":"UNSIGNED"},{"name":"email","nullable":true,"type":"STRING"}],"ifNotExists":true,"temporary":false})",
       [](const auto& s) {
         // The body sends temporary first and engine last, and the wanted text has them the other
         // way round. The checks below read decoded members, which don't depend on either order.
         const auto& r = s.template Last<CreateSpaceRequestObject>();
         EXPECT_EQ(r.SpaceName, "users");
         // Element 1 is the email field, whose nullable flag is true while that of id is false.
         // Checking the second element shows that the flags stay with their own field.
         EXPECT_EQ(r.Body->fieldDefs->at(1).nullable, true);
         EXPECT_EQ(r.Body->engine->str(), "VINYL");
       }},
      // The query is offered to the body too, which holds no query keys.
      {"DELETE", "/core/tarantool/b1/spaces/users/tuples?index=secondary", R"({"index":"primary","value":{"id":42}})",
       "DeleteTuple", TtdbRequestTextOf<DeleteTupleRequestObject>(), R"({"index":"primary","value":{"id":42}})",
       [](const auto& s) { EXPECT_EQ(s.template Last<DeleteTupleRequestObject>().SpaceName, "users"); }},
      {"DELETE", "/core/tarantool/b1/spaces/users/tuples?index=secondary", R"({"value":{"id":42}})", "DeleteTuple",
       TtdbRequestTextOf<DeleteTupleRequestObject>(), R"({"value":{"id":42}})", nullptr},
      {"POST", "/core/tarantool/b1/spaces/users/tuples",
       R"({"values":[{"value":42},{"value":"alice"},{"zip":"75001","city":"Paris"}]})", "InsertTuple",
       TtdbRequestTextOf<InsertTupleRequestObject>(), R"({"values":[{"value":42},{"value":"alice"},{"city":"Paris","zip":"75001"}]})",
       [](const auto& s) { EXPECT_EQ(s.template Last<InsertTupleRequestObject>().Body->values->size(), 3u); }},
      {"POST", "/core/tarantool/b1/orders/tasks", R"({"options":{"pri":1,"delay":5},"data":"{\"id\":1}"})",
       "CreateQueueTask", TtdbRequestTextOf<CreateQueueTaskRequestObject>(), R"({"data":"{\"id\":1}","options":{"delay":5,"pri":1}})",
       [](const auto& s) {
         // The queue name here is the segment before "tasks", since this route has no "queues"
         // segment, unlike the one that creates a queue.
         const auto& r = s.template Last<CreateQueueTaskRequestObject>();
         EXPECT_EQ(r.QueueName, "orders");
         // The data member is text that happens to hold JSON. One level of escaping is removed,
         // leaving the eight characters {"id":1}, and the content is not parsed into an object.
         // The wanted text has the escapes back because the writer adds them again.
         EXPECT_EQ(r.Body->data, "{\"id\":1}");
       }},

      // Stored credentials: an inline properties record with an always-written url.
      {"POST", "/core/credentials/db",
       R"({"properties":{"url":"postgres://db:5432/app","password":"pw","login":"app"},"name":"pg-main"})",
       "CreateDbCredentials", TtdbRequestTextOf<CreateDbCredentialsRequestObject>(),
       R"({"name":"pg-main","properties":{"login":"app","password":"pw","url":"postgres://db:5432/app"}})", nullptr},
      {"POST", "/core/credentials/db/share/7", R"({"userDtos":[{"id":3,"login":"ann"},{"id":4}],"comment":"team"})",
       "ShareCredentials", TtdbRequestTextOf<ShareCredentialsRequestObject>(),
       R"({"comment":"team","userDtos":[{"id":3,"login":"ann"},{"id":4}]})",
       [](const auto& s) {
         // The number 7 at the end of the path is kept in Id, apart from the ids of the users in
         // the body.
         const auto& r = s.template Last<ShareCredentialsRequestObject>();
         EXPECT_EQ(r.Id, 7);
         // The second user is sent without a login and comes back without one, so an absent member
         // is not turned into an empty text. Its id 4 also shows that the entries are not mixed
         // up.
         EXPECT_EQ(r.Body->userDtos->at(1).id, 4);
       }},
      // The path value stays in the path field whatever the body holds.
      {"PUT", "/core/credentials/db/12", R"({"id":99,"name":"pg","properties":{}})", "UpdateDbCredentials",
       TtdbRequestTextOf<UpdateDbCredentialsRequestObject>(), R"({"name":"pg","properties":{"url":""}})",
       [](const auto& s) { EXPECT_EQ(s.template Last<UpdateDbCredentialsRequestObject>().CredentialsId, 12); }},

      // Database connections and SQL runs.
      {"POST", "/core/databases/connections",
       R"({"name":"main","driverKey":"postgres","databaseAlias":"pg","configuration":{"host":"db","port":5432,"database":"app","username":"u","password":"p"}})",
       "CreateDatabaseConnection", TtdbRequestTextOf<CreateDatabaseConnectionRequestObject>(),
       R"({"configuration":{"database":"app","host":"db","password":"p","port":5432,"username":"u"},"databaseAlias":"pg","driverKey":"postgres","name":"main"})",
       [](const auto& s) {
         // configuration is reached with a dot because it is a plain member and not an optional.
         // It exists even when the body leaves it out, which is why the row with an empty body
         // further down still writes database, host, port and username.
         EXPECT_EQ(s.template Last<CreateDatabaseConnectionRequestObject>().Body->configuration.port, 5432);
       }},
      {"PUT", "/core/databases/connections/3f2b9c1e-0d6a-4c55-9a43-1f0e2d3c4b5a",
       R"({"id":"other","name":"main","configuration":{"host":"db2"}})", "UpdateDatabaseConnection",
       TtdbRequestTextOf<UpdateDatabaseConnectionRequestObject>(),
       R"({"configuration":{"database":"","host":"db2","port":0,"username":""},"databaseAlias":"","driverKey":"","name":"main"})",
       [](const auto& s) {
         // The body also sends "id":"other", which has no member to go to and is missing from the
         // wanted text. The connection to update is named by the path alone, and the value is kept
         // as text, letter for letter.
         EXPECT_EQ(s.template Last<UpdateDatabaseConnectionRequestObject>().ConnectionId,
                   "3f2b9c1e-0d6a-4c55-9a43-1f0e2d3c4b5a");
       }},
      {"POST", "/core/databases/sql/close", R"({"resultSetId":"rs-9","connectionId":"c-1"})", "CloseDatabaseSql",
       TtdbRequestTextOf<CloseDatabaseSqlRequestObject>(), R"({"connectionId":"c-1","resultSetId":"rs-9"})", nullptr},
      {"POST", "/core/databases/sql/execute",
       R"({"connectionId":"c-1","sql":"select * from t where a < 3 & b > 1","fetchSize":500})", "ExecuteDatabaseSql",
       TtdbRequestTextOf<ExecuteDatabaseSqlRequestObject>(),
       R"({"connectionId":"c-1","fetchSize":500,"sql":"select * from t where a \u003c 3 \u0026 b \u003e 1"})",
       [](const auto& s) {
         // Body is dereferenced once here, so the two checks below read plain members.
         const auto& b = *s.template Last<ExecuteDatabaseSqlRequestObject>().Body;
         EXPECT_EQ(b.fetchSize, 500);
         EXPECT_EQ(b.sql, "select * from t where a < 3 & b > 1");
       }},
      // Content after the first value is not read.
      {"POST", "/core/databases/sql/execute", R"({"connectionId":"c-1","sql":"select 2"} {"sql":"drop table t"})",
       "ExecuteDatabaseSql", TtdbRequestTextOf<ExecuteDatabaseSqlRequestObject>(), R"({"connectionId":"c-1","sql":"select 2"})",
       nullptr},
      {"POST", "/core/databases/sql/fetch", R"({"resultSetId":"rs-9","connectionId":"c-1","fetchSize":2147483647})",
       "FetchDatabaseSql", TtdbRequestTextOf<FetchDatabaseSqlRequestObject>(),
       R"({"connectionId":"c-1","fetchSize":2147483647,"resultSetId":"rs-9"})",
       [](const auto& s) {
         // 2147483647 is the last value a 32-bit signed member can hold, and it has to be
         // accepted. The table of malformed bodies has the other side of the limit: 3000000000 for
         // the same member is answered with a type error.
         EXPECT_EQ(s.template Last<FetchDatabaseSqlRequestObject>().Body->fetchSize,
                   std::numeric_limits<int32_t>::max());
       }},
      // An id past the exact range of a double keeps every digit.
      {"POST", "/core/sql?page=2&perPage=50", R"({"sql":"select 1","credentialId":9007199254740993})",
       "ExecuteSqlAndGetResult", TtdbRequestTextOf<ExecuteSqlAndGetResultRequestObject>(),
       R"({"credentialId":9007199254740993,"sql":"select 1"})",
       [](const auto& s) {
         // Paging comes from the query and the statement from the body, so page and perPage do not
         // appear in the wanted body text.
         const auto& r = s.template Last<ExecuteSqlAndGetResultRequestObject>();
         EXPECT_EQ(r.Params.Page, 2);
         EXPECT_EQ(r.Params.PerPage, 50);
         // 9007199254740993 is 2 to the power of 53, plus 1. A double can't hold it and would give
         // 9007199254740992, one lower, which names another credential.
         EXPECT_EQ(r.Body->credentialId, 9007199254740993);
       }},

      // A declared length of 0: the body is present in its empty state.
      {"DELETE", "/core/etcd/keys/b1", "", "DeleteKeyValues", TtdbRequestTextOf<DeleteKeyValuesRequestObject>(), "[]", nullptr},
      {"DELETE", "/core/etcd/leases/b1?keepKeys=false", "", "DeleteLeases", TtdbRequestTextOf<DeleteLeasesRequestObject>(), "[]",
       [](const auto& s) { EXPECT_EQ(s.template Last<DeleteLeasesRequestObject>().Params.KeepKeys, false); }},
      {"DELETE", "/core/etcd/roles/b1", "", "DeleteRoles", TtdbRequestTextOf<DeleteRolesRequestObject>(), "[]", nullptr},
      {"DELETE", "/core/etcd/users/b1", "", "DeleteEtcdUsers", TtdbRequestTextOf<DeleteEtcdUsersRequestObject>(), "[]", nullptr},
      {"DELETE", "/core/etcd/watchers/b1", "", "DeleteWatchers", TtdbRequestTextOf<DeleteWatchersRequestObject>(), "[]", nullptr},
      {"POST", "/core/etcd/keys/b1", "", "CreateKeyValue", TtdbRequestTextOf<CreateKeyValueRequestObject>(), R"({"key":""})",
       nullptr},
      {"POST", "/core/etcd/leases/b1", "", "CreateLease", TtdbRequestTextOf<CreateLeaseRequestObject>(), R"({"ttl":0})", nullptr},
      {"PUT", "/core/etcd/roles/b1", "", "UpdateRole", TtdbRequestTextOf<UpdateRoleRequestObject>(), R"({"name":""})", nullptr},
      {"POST", "/core/etcd/users/b1", "", "AddEtcdUser", TtdbRequestTextOf<AddEtcdUserRequestObject>(), R"({"userName":""})",
       nullptr},
      {"POST", "/core/etcd/watchers/b1", "", "CreateWatcher", TtdbRequestTextOf<CreateWatcherRequestObject>(),
       R"({"key":"","name":""})", nullptr},
      {"POST", "/core/tarantool/b1/spaces/s1", "", "CreateSpace", TtdbRequestTextOf<CreateSpaceRequestObject>(), "{}", nullptr},
      {"DELETE", "/core/tarantool/b1/spaces/s1/tuples", "", "DeleteTuple", TtdbRequestTextOf<DeleteTupleRequestObject>(), "{}",
       nullptr},
      {"POST", "/core/tarantool/b1/q1/tasks", "", "CreateQueueTask", TtdbRequestTextOf<CreateQueueTaskRequestObject>(), "{}",
       nullptr},
      {"POST", "/core/credentials/db", "", "CreateDbCredentials", TtdbRequestTextOf<CreateDbCredentialsRequestObject>(),
       R"({"name":"","properties":{"url":""}})", nullptr},
      {"POST", "/core/databases/connections", "", "CreateDatabaseConnection",
       TtdbRequestTextOf<CreateDatabaseConnectionRequestObject>(),
       R"({"configuration":{"database":"","host":"","port":0,"username":""},"databaseAlias":"","driverKey":"","name":""})",
       nullptr},
      {"POST", "/core/databases/sql/execute", "", "ExecuteDatabaseSql", TtdbRequestTextOf<ExecuteDatabaseSqlRequestObject>(),
       R"({"connectionId":"","sql":""})", nullptr},
      {"POST", "/core/sql", "", "ExecuteSqlAndGetResult", TtdbRequestTextOf<ExecuteSqlAndGetResultRequestObject>(), "{}",
       nullptr},
  };
  // Turns a row into the harness's own case. The members named here must stay in the order in
  // which Case declares them, as designated initializers require; those left out keep their
  // defaults.
  RunTable(cases, [](const TtdbRequestBodyCase& c) {
    // An empty body is sent with an explicit Content-Length of 0 and no content type, and must
    // still reach the operation with Body present. What is written back then shows the
    // always-written members: CreateLease gives {"ttl":0}, while CreateSpace, whose members are
    // all optional, gives {}. Rows with a body go through BodyCall and its default content type.
    return testing::Case{.call = c.body.empty() ? testing::Call{c.method, c.target, "", {{"Content-Length", "0"}}}
                                                : BodyCall(c.method, c.target, c.body),
                         .op = c.operation,
                         .check = SeenIs(c.text, c.want, c.check)};
  });
}

// One route with two faulty bodies, each paired with the message it must produce. The test below
// expands a row into several requests, so adding an operation takes one row and not one per fault.
struct BadBodyCase {
  // The path and query values are well formed in these rows, for example keepKeys=true on the
  // leases route, so the body is the one thing that can be refused.
  std::string method, target;
  // The offset counts bytes from 1 up to and including the offending character. In ["a" "b"] the
  // second opening quote is byte 6, hence offset=6. A body that simply stops, such as ["r1"
  // without its bracket, has no offending character and is answered with "unexpected EOF" and no
  // offset.
  std::string syntax_body, syntax_message;
  // Valid JSON with a value of the wrong type. The offset is the last byte of that value: in
  // {"key":"k","ttl":"60"} the text "60" fills bytes 18 to 21, hence offset=21. Changing even a
  // space in a body means counting again.
  std::string type_body, type_message;
};

// Every JSON body of these areas: a syntax fault, a member of the wrong
// JSON type and a foreign media type are answered by the binder, and the
// facade is never called.
TEST_F(TtdbRequestTest, MalformedBodiesNeverReachTheOperation) {
  // The field in a type message is the chain of member names without list positions, so a bad key
  // inside the access list is named access.key. An element of a top-level list has no name, and
  // the field stays empty. In [null,5] the null is accepted for a string, and the error is about
  // the 5 at byte 7.
  const BadBodyCase cases[] = {
      {"DELETE", "/core/etcd/keys/b1",
       R"(["a" "b"])", "Syntax error: offset=6, error=invalid character '\"' after array element",
       R"(["a",7])", "Unmarshal type error: expected=string, got=number, field=, offset=6"},
      {"POST", "/core/etcd/keys/b1",
       R"({"key":"k",})", "Syntax error: offset=12, error=invalid character '}' looking for beginning of object key string",
       R"({"key":"k","ttl":"60"})", "Unmarshal type error: expected=int64, got=string, field=ttl, offset=21"},
      {"PUT", "/core/etcd/keys/b1",
       R"({"key" "k"})", "Syntax error: offset=8, error=invalid character '\"' after object key",
       R"({"value":"v","key":1})", "Unmarshal type error: expected=string, got=number, field=key, offset=20"},
      {"DELETE", "/core/etcd/leases/b1?keepKeys=true",
       R"([1,,2])", "Syntax error: offset=4, error=invalid character ',' looking for beginning of value",
       R"([7,"8"])", "Unmarshal type error: expected=int64, got=string, field=, offset=6"},
      {"POST", "/core/etcd/leases/b1",
       R"({"ttl":60x})", "Syntax error: offset=10, error=invalid character 'x' after object key:value pair",
       R"({"ttl":60,"keys":[{"keyName":5}]})", "Unmarshal type error: expected=string, got=number, field=keys.keyName, offset=30"},
      {"DELETE", "/core/etcd/roles/b1",
       R"(["r1")", "unexpected EOF",
       R"([1])", "Unmarshal type error: expected=string, got=number, field=, offset=2"},
      {"POST", "/core/etcd/roles/b1",
       R"({"name":"r","access":[{"prefix":tru}]})", "Syntax error: offset=36, error=invalid character '}' in literal true (expecting 'e')",
       R"({"name":"r","access":[{"key":"a","prefix":"yes"}]})", "Unmarshal type error: expected=bool, got=string, field=access.prefix, offset=47"},
      {"PUT", "/core/etcd/roles/b1",
       R"({"name":"r","access":[{"key":"a"}})", "Syntax error: offset=34, error=invalid character '}' after array element",
       R"({"name":"r","access":[{"key":7}]})", "Unmarshal type error: expected=string, got=number, field=access.key, offset=30"},
      {"DELETE", "/core/etcd/users/b1",
       R"(["u1",)", "unexpected EOF",
       R"([true])", "Unmarshal type error: expected=string, got=bool, field=, offset=5"},
      {"POST", "/core/etcd/users/b1",
       R"({"userName":"u","roles":["a" 1]})", "Syntax error: offset=30, error=invalid character '1' after array element",
       R"({"userName":"u","roles":["a",1]})", "Unmarshal type error: expected=string, got=number, field=roles, offset=30"},
      {"PUT", "/core/etcd/users/b1",
       R"({"userName":"u","noPassword":nul})", "Syntax error: offset=33, error=invalid character '}' in literal null (expecting 'l')",
       R"({"userName":"u","noPassword":"true"})", "Unmarshal type error: expected=bool, got=string, field=noPassword, offset=35"},
      {"DELETE", "/core/etcd/watchers/b1",
       R"([,])", "Syntax error: offset=2, error=invalid character ',' looking for beginning of value",
       R"([null,5])", "Unmarshal type error: expected=string, got=number, field=, offset=7"},
      {"POST", "/core/etcd/watchers/b1",
       R"({"name":"w","key":"k",,})", "Syntax error: offset=23, error=invalid character ',' looking for beginning of object key string",
       R"({"name":"w","key":"k","prefix":1})", "Unmarshal type error: expected=bool, got=number, field=prefix, offset=32"},
      {"PUT", "/core/etcd/watchers/b1",
       R"({"name":"w" :"k"})", "Syntax error: offset=13, error=invalid character ':' after object key:value pair",
       R"({"name":"w","key":true})", "Unmarshal type error: expected=string, got=bool, field=key, offset=22"},
      {"POST", "/core/tarantool/b1/queues/q1?type=FIFO",
       R"({"options":{"ttl":}})", "Syntax error: offset=19, error=invalid character '}' looking for beginning of value",
       R"({"options":5})", "Unmarshal type error: expected=map[string]*, got=number, field=options, offset=12"},
      {"POST", "/core/tarantool/b1/spaces/s1",
       R"({"engine":"memtx" "temporary":true})", "Syntax error: offset=19, error=invalid character '\"' after object key:value pair",
       R"({"engine":"MEMTX","fieldDefs":[{"name":"id","nullable":"no"}]})", "Unmarshal type error: expected=bool, got=string, field=fieldDefs.nullable, offset=59"},
      {"DELETE", "/core/tarantool/b1/spaces/s1/tuples",
       R"({"index":"primary","value":{"id":1})", "unexpected EOF",
       R"({"index":7})", "Unmarshal type error: expected=string, got=number, field=index, offset=10"},
      {"POST", "/core/tarantool/b1/spaces/s1/tuples",
       R"({"values":[{"value":1},]})", "Syntax error: offset=24, error=invalid character ']' looking for beginning of value",
       R"({"values":[5]})", "Unmarshal type error: expected=map[string]*, got=number, field=values, offset=12"},
      {"POST", "/core/tarantool/b1/q1/tasks",
       R"({"data":"x",})", "Syntax error: offset=13, error=invalid character '}' looking for beginning of object key string",
       R"({"data":12})", "Unmarshal type error: expected=string, got=number, field=data, offset=10"},
      {"POST", "/core/credentials/db",
       R"({"name":"pg","properties":{"url":"postgres://h/db"]})", "Syntax error: offset=51, error=invalid character ']' after object key:value pair",
       R"({"name":"pg","properties":{"url":5}})", "Unmarshal type error: expected=string, got=number, field=properties.url, offset=34"},
      {"POST", "/core/credentials/db/share/7",
       R"({"userDtos":[{"id":1}}]})", "Syntax error: offset=22, error=invalid character '}' after array element",
       R"({"userDtos":[{"id":"7"}]})", "Unmarshal type error: expected=int64, got=string, field=userDtos.id, offset=22"},
      {"PUT", "/core/credentials/db/7",
       R"({"name":"pg","properties":)", "unexpected EOF",
       R"({"name":"pg","properties":{"login":false}})", "Unmarshal type error: expected=string, got=bool, field=properties.login, offset=40"},
      {"POST", "/core/databases/connections",
       R"({"name":"main","configuration":{"port":54 32}})", "Syntax error: offset=43, error=invalid character '3' after object key:value pair",
       R"({"configuration":{"port":"5432"}})", "Unmarshal type error: expected=int64, got=string, field=configuration.port, offset=31"},
      {"PUT", "/core/databases/connections/c-1",
       R"({"name":"main","configuration"})", "Syntax error: offset=31, error=invalid character '}' after object key",
       R"({"configuration":{"host":1}})", "Unmarshal type error: expected=string, got=number, field=configuration.host, offset=26"},
      {"POST", "/core/databases/sql/close",
       R"({"connectionId":"c-1","resultSetId":"rs-1")", "unexpected EOF",
       R"({"connectionId":1})", "Unmarshal type error: expected=string, got=number, field=connectionId, offset=17"},
      {"POST", "/core/databases/sql/execute",
       R"({"connectionId":"c-1","sql":"select 1",fetchSize:10})", "Syntax error: offset=40, error=invalid character 'f' looking for beginning of object key string",
       R"({"connectionId":"c","sql":"select 1","fetchSize":"100"})", "Unmarshal type error: expected=int32, got=string, field=fetchSize, offset=54"},
      // A number beyond a 32-bit member is named with its text.
      {"POST", "/core/databases/sql/fetch",
       R"({"connectionId":"c-1" "resultSetId":"rs-1"})", "Syntax error: offset=23, error=invalid character '\"' after object key:value pair",
       R"({"connectionId":"c","resultSetId":"rs","fetchSize":3000000000})", "Unmarshal type error: expected=int32, got=number 3000000000, field=fetchSize, offset=61"},
      {"POST", "/core/sql?page=1&perPage=20",
       R"({"credentialId":3,"sql":"select 1"])", "Syntax error: offset=35, error=invalid character ']' after object key:value pair",
       R"({"credentialId":"3","sql":"select 1"})", "Unmarshal type error: expected=int64, got=string, field=credentialId, offset=19"},
  };
  // One request made from a row: the body, the media type it is sent with and the answer it must
  // get.
  struct Variant {
    // An empty content_type is a case of its own and is expected to be refused just like a foreign
    // one.
    std::string body, content_type;
    // 400 is for a body that can't be decoded, 415 for a media type that is not JSON.
    int status;
    std::string message;
  };
  // The variants are built anew for each row, because their bodies and messages come from it while
  // the media types and the last two messages are the same for all routes.
  for (const auto& c : cases) {
    // The charset parameter in the second variant must not stop the body from being read as JSON.
    // The third and fourth send the same faulty body and expect 415, so the media type has to be
    // judged before the content. Two blanks are a body in which no value begins, answered with
    // "EOF" and not "unexpected EOF". That differs from a declared length of 0, which the test
    // above expects to reach the operation.
    const Variant variants[] = {
        {c.syntax_body, "application/json", 400, c.syntax_message},
        {c.type_body, "application/json; charset=utf-8", 400, c.type_message},
        {c.type_body, "text/plain", 415, "Unsupported Media Type"},
        {c.type_body, "", 415, "Unsupported Media Type"},
        {"  ", "application/json", 400, "EOF"},
    };
    // A map of free values names its element type in the model's own
    // spelling ("*" stands for it); everything around it is fixed.
    RunTable(variants, [&c](const Variant& v) {
      // The answer goes into body_pattern and not body, because some messages contain the "*" that
      // stands for a varying part. The trace names method, target, media type and body, since the
      // variants of a row share one route and a failure could not be told apart by route alone.
      return testing::Case{.call = BodyCall(c.method, c.target, v.body, v.content_type),
                           .op = std::string(kNoOperation),
                           .status = v.status,
                           .body_pattern = Err(v.message),
                           .trace = c.method + " " + c.target + " [" + v.content_type + "] " + v.body};
    });
  }
}

// One request to a route, with the operation it must select and either the values that were bound
// or the exact refusal.
struct RouteCase {
  // The target holds path and query as sent, percent escapes included, so the rows also cover
  // their decoding.
  std::string method, target, body;
  std::string operation;  // empty: refused before the facade
  // 0 is no HTTP status and can't clash with a real one. The rows for PostgreSQL set 500 and still
  // name an operation, so a non-zero status does not by itself mean that the request was refused
  // early.
  int status;             // 0: whatever the scripted server answers
  std::string answer;     // expected body when status is not 0
  // Reads the values bound for the operation. It is nullptr for refused requests, which leave no
  // request object to look at, and for routes where the choice of operation is the whole point.
  Check check;
};

// Path and query values of the operations without a body, the routes whose
// shapes meet, the last path value that takes the rest of the path, and the
// PostgreSQL operations that the facade leaves unimplemented.
TEST_F(TtdbRequestTest, RoutesBindTheirValues) {
  // The common start of the messages for a path value that is not a whole number. A row adds the
  // parameter name before it and the quoted value after it, so leaseId "abc" ends in: parsing
  // "abc": invalid syntax.
  const std::string kInt = "error binding string parameter: strconv.ParseInt: parsing ";
  // A last path value takes the rest of the path even when it is a number. For verify/5/6 the
  // value is therefore "5/6", and the answer is 400 from the number parser, not 404. A path that
  // fits no route, such as the lease path ending in "keepalive", does give 404, because the route
  // spells that segment "keeaplive".
  const RouteCase cases[] = {
      // A body sent to an operation that has none is not read.
      {"GET", "/core/etcd/keys/b1?page=2&limit=10&search=app&showWatchers=true", "{not json", "GetKeyValues", 0, "",
       [](const auto& s) {
         // The body of this request is not valid JSON, so reaching the operation at all shows that
         // it was left alone. The query has one number pair, a text and a boolean, and all are
         // converted from text.
         const auto& p = s.template Last<GetKeyValuesRequestObject>().Params;
         EXPECT_EQ(p.Page, 2);
         EXPECT_EQ(p.Limit, 10);
         EXPECT_EQ(p.Search, "app");
         EXPECT_EQ(p.ShowWatchers, true);
       }},
      {"DELETE", "/core/etcd/keys/b1/app%2Fa", "{", "DeleteKeyValue", 0, "",
       [](const auto& s) { EXPECT_EQ(s.template Last<DeleteKeyValueRequestObject>().KeyName, "app/a"); }},
      // An etcd key holding "/" reaches the operation whole.
      {"GET", "/core/etcd/keys/b1/app/config/db", "", "GetKeyValue", 0, "",
       [](const auto& s) {
         // The broker ends at the first slash and the key takes the remaining "app/config/db" with
         // its two slashes. The row before it sends a slash as %2F, which is decoded to the same
         // plain character, so both spellings can name a nested key.
         const auto& r = s.template Last<GetKeyValueRequestObject>();
         EXPECT_EQ(r.BrokerName, "b1");
         EXPECT_EQ(r.KeyName, "app/config/db");
       }},
      {"GET", "/core/etcd/leases/b1?page=1&perPage=20&search=7&idOrder=DESC", "", "GetLeases", 0, "",
       [](const auto& s) {
         // The order is an enumeration held in an optional, so it is dereferenced before its text
         // is read; the row sends idOrder to make sure it is there.
         EXPECT_EQ(s.template Last<GetLeasesRequestObject>().Params.IdOrder->str(), "DESC");
       }},
      {"PUT", "/core/etcd/leases/b1/7587862345/keeaplive", "x", "KeepAliveLease", 0, "",
       [](const auto& s) { EXPECT_EQ(s.template Last<KeepAliveLeaseRequestObject>().LeaseId, 7587862345); }},
      {"PUT", "/core/etcd/leases/b1/abc/keeaplive", "", "", 400,
       Err("Invalid format for parameter leaseId: " + kInt + "\"abc\": invalid syntax"), nullptr},
      {"PUT", "/core/etcd/leases/b1/7/keepalive", "", "", 404, Err("Not Found"), nullptr},
      {"GET", "/core/etcd/users/b1?nameOrder=ASC&perPage=5", "", "GetEtcdUsers", 0, "",
       [](const auto& s) {
         // The query gives nameOrder and perPage in that order and leaves out page. Values are
         // found by name, so a gap does not shift the others.
         const auto& p = s.template Last<GetEtcdUsersRequestObject>().Params;
         EXPECT_EQ(p.NameOrder->str(), "ASC");
         EXPECT_EQ(p.PerPage, 5);
         // A parameter that was not sent stays empty and is not turned into 0, so the operation
         // can tell "no page given" from a page number and choose its own default.
         EXPECT_FALSE(p.Page.has_value());
       }},
      {"DELETE", "/core/etcd/users/b1/alice", "", "DeleteEtcdUser", 0, "",
       [](const auto& s) { EXPECT_EQ(s.template Last<DeleteEtcdUserRequestObject>().UserName, "alice"); }},
      {"GET", "/core/etcd/watchers/b1/w%201", "", "GetWatcher", 0, "",
       [](const auto& s) { EXPECT_EQ(s.template Last<GetWatcherRequestObject>().WatcherName, "w 1"); }},

      // A path segment written as text wins over a parameter in its place.
      {"GET", "/core/tarantool/b1/queues/tasks", "", "GetTarantoolQueue", 0, "",
       [](const auto& s) { EXPECT_EQ(s.template Last<GetTarantoolQueueRequestObject>().QueueName, "tasks"); }},
      {"POST", "/core/tarantool/b1/queues/tasks", "{}", "CreateTarantoolQueue", 0, "",
       [](const auto& s) {
         // The path b1/queues/tasks fits two shapes: a queue called "tasks", or the tasks of a
         // queue called "queues". The literal "queues" wins, so the operation is
         // CreateTarantoolQueue and not CreateQueueTask. The GET row before it settles the same
         // clash for reading.
         const auto& r = s.template Last<CreateTarantoolQueueRequestObject>();
         EXPECT_EQ(r.QueueName, "tasks");
         // The type parameter may be left out: the same operation is called with type=UTUBE in the
         // body test and without it here, and both get through.
         EXPECT_FALSE(r.Params.Type.has_value());
       }},
      {"GET", "/core/tarantool/b1/spaces/tasks", "", "GetSpace", 0, "",
       [](const auto& s) { EXPECT_EQ(s.template Last<GetSpaceRequestObject>().SpaceName, "tasks"); }},
      {"GET", "/core/tarantool/b1/q1/tasks?orderBy=NEWEST_FIRST&status=READY&page=3", "", "GetQueueTasks", 0, "",
       [](const auto& s) {
         // "q1" matches none of the literal segments that may stand in this place, so the path
         // falls to the route with a queue parameter and is read as the tasks of that queue.
         const auto& r = s.template Last<GetQueueTasksRequestObject>();
         EXPECT_EQ(r.QueueName, "q1");
         // Order and status are both enumerations carried as text. Checking each against its own
         // value shows that neither was bound to the other's member.
         EXPECT_EQ(r.Params.OrderBy->str(), "NEWEST_FIRST");
         EXPECT_EQ(r.Params.Status->str(), "READY");
         EXPECT_EQ(r.Params.Page, 3);
       }},
      {"GET", "/core/tarantool/b1/queues?type=FIFO_TTL&onlyFavorites=true", "", "GetQueues", 0, "",
       [](const auto& s) {
         // The path ends at "queues", so this lists queues, and type acts as a query value of the
         // listing. It is an enumeration, while onlyFavorites is converted to a boolean.
         const auto& p = s.template Last<GetQueuesRequestObject>().Params;
         EXPECT_EQ(p.Type->str(), "FIFO_TTL");
         EXPECT_EQ(p.OnlyFavorites, true);
       }},
      {"GET", "/core/tarantool/b1/spaces?showInternal=false", "", "GetAllSpaces", 0, "",
       [](const auto& s) { EXPECT_EQ(s.template Last<GetAllSpacesRequestObject>().Params.ShowInternal, false); }},
      {"GET", "/core/tarantool/b1/spaces/users/tuples?orderBy=OLDEST_FIRST&search=ali", "", "GetTuples", 0, "",
       [](const auto& s) {
         // The space name stands between "spaces" and "tuples", so here it takes one segment and
         // not the rest of the path.
         const auto& r = s.template Last<GetTuplesRequestObject>();
         EXPECT_EQ(r.SpaceName, "users");
         EXPECT_EQ(r.Params.Search, "ali");
       }},
      {"PATCH", "/core/tarantool/b1/q1/tasks/42/bury", "", "BuryQueueTask", 0, "",
       [](const auto& s) { EXPECT_EQ(s.template Last<BuryQueueTaskRequestObject>().TaskId, 42); }},
      {"PATCH", "/core/tarantool/b1/q1/tasks/-1/acknowledge", "", "AcknowledgeQueueTask", 0, "",
       [](const auto& s) { EXPECT_EQ(s.template Last<AcknowledgeQueueTaskRequestObject>().TaskId, -1); }},
      {"DELETE", "/core/tarantool/b1/q1/tasks/x1", "", "", 400,
       Err("Invalid format for parameter taskId: " + kInt + "\"x1\": invalid syntax"), nullptr},
      {"GET", "/core/tarantool/brokers/b1/review", "", "GetServerInfo", 0, "",
       [](const auto& s) { EXPECT_EQ(s.template Last<GetServerInfoRequestObject>().BrokerName, "b1"); }},

      // Credentials and connections.
      {"GET", "/core/credentials/db?search=pg&page=2&perPage=5", "", "GetAllDbCredentials", 0, "",
       [](const auto& s) {
         // The search value stays text, while page and perPage are converted to numbers.
         const auto& p = s.template Last<GetAllDbCredentialsRequestObject>().Params;
         EXPECT_EQ(p.Search, "pg");
         EXPECT_EQ(p.PerPage, 5);
       }},
      {"GET", "/core/credentials/db/verify/5", "", "VerifyDbCredentials", 0, "",
       [](const auto& s) { EXPECT_EQ(s.template Last<VerifyDbCredentialsRequestObject>().CredentialsId, 5); }},
      {"GET", "/core/credentials/db/verify/5/6", "", "", 400,
       Err("Invalid format for parameter credentialsId: " + kInt + "\"5/6\": invalid syntax"), nullptr},
      {"DELETE", "/core/credentials/db/0", "", "DeleteDbCredentials", 0, "",
       [](const auto& s) { EXPECT_EQ(s.template Last<DeleteDbCredentialsRequestObject>().CredentialsId, 0); }},
      {"GET", "/core/databases/connections", "", "GetDatabaseConnections", 0, "", nullptr},
      {"GET", "/core/databases/drivers", "", "GetDatabaseDrivers", 0, "", nullptr},
      {"GET", "/core/databases/metadata/roles/admin?connectionId=c-1", "", "GetDatabaseMetadataRole", 0, "",
       [](const auto& s) {
         // The role name comes from the path and the connection from the query. The plain roles
         // route without a connectionId is refused with 400 further down, so this parameter is
         // required there.
         const auto& r = s.template Last<GetDatabaseMetadataRoleRequestObject>();
         EXPECT_EQ(r.RoleName, "admin");
         EXPECT_EQ(r.Params.ConnectionId, "c-1");
       }},
      // Query values arrive untrimmed.
      {"GET", "/core/databases/metadata/columns?connectionId=c-1&schema=%20public&table=orders", "",
       "GetDatabaseMetadataColumns", 0, "",
       [](const auto& s) {
         // All three parameters are present here. The row after this one drops table, and the
         // request is then refused with a message naming that parameter before an operation is
         // chosen.
         const auto& p = s.template Last<GetDatabaseMetadataColumnsRequestObject>().Params;
         // %20 is decoded to a space and the space is kept, so a schema name that starts with a
         // blank can be asked for. Trimming it would look up a different schema.
         EXPECT_EQ(p.Schema, " public");
         EXPECT_EQ(p.Table, "orders");
       }},
      {"GET", "/core/databases/metadata/columns?connectionId=c-1&schema=public", "", "", 400,
       Err("Invalid format for parameter table: query parameter 'table' is required"), nullptr},
      {"GET", "/core/databases/metadata/roles", "", "", 400,
       Err("Invalid format for parameter connectionId: query parameter 'connectionId' is required"), nullptr},
      {"GET", "/core/databases/metadata/sequences?schema=public&connectionId=c-2", "", "GetDatabaseMetadataSequences",
       0, "",
       [](const auto& s) {
         // The query puts schema before connectionId, and the value is still found by its name. A
         // second connection id is used, so a fixed or left-over "c-1" would not pass.
         EXPECT_EQ(s.template Last<GetDatabaseMetadataSequencesRequestObject>().Params.ConnectionId, "c-2");
       }},
      {"DELETE", "/core/databases/connections/c-1", "", "DeleteDatabaseConnection", 0, "",
       [](const auto& s) {
         // "c-1" is accepted here, while the body test uses a long hexadecimal id for the same
         // kind of path value. Connection ids are plain text to the binding, with no required
         // format.
         EXPECT_EQ(s.template Last<DeleteDatabaseConnectionRequestObject>().ConnectionId, "c-1");
       }},

      // PostgreSQL browsing: bound, then the facade's stub answers 500.
      {"GET", "/core/postgresql/7/roles", "", "GetPSQLRoles", 500, Err("unimplemented"),
       [](const auto& s) { EXPECT_EQ(s.template Last<GetPSQLRolesRequestObject>().CredentialsId, 7); }},
      {"GET", "/core/postgresql/7/databases", "", "GetPSQLDatabases", 500, Err("unimplemented"), nullptr},
      {"GET", "/core/postgresql/7/roles/app_rw", "", "GetPSQLRole", 500, Err("unimplemented"),
       [](const auto& s) { EXPECT_EQ(s.template Last<GetPSQLRoleRequestObject>().RoleName, "app_rw"); }},
      {"GET", "/core/postgresql/7/app/indexes/idx_orders", "", "GetPSQLIndex", 500, Err("unimplemented"),
       [](const auto& s) {
         // The request is recorded before the stub answers, so the bound values can be checked
         // although the client gets a 500. In 7/app/indexes/idx_orders the segment before
         // "indexes" is the database and the one after it the index.
         const auto& r = s.template Last<GetPSQLIndexRequestObject>();
         EXPECT_EQ(r.DatabaseName, "app");
         EXPECT_EQ(r.IndexName, "idx_orders");
       }},
      {"GET", "/core/postgresql/7/app/schemas", "", "GetPSQLSchemas", 500, Err("unimplemented"), nullptr},
      {"GET", "/core/postgresql/7/app/orders/constraints/orders_pkey", "", "GetPSQLConstraint", 500,
       Err("unimplemented"),
       [](const auto& s) {
         // Four values come out of one path, 7/app/orders/constraints/orders_pkey, where
         // "constraints" is the only fixed segment after the credentials id. Checking all of them
         // shows that none has moved into its neighbour's place.
         const auto& r = s.template Last<GetPSQLConstraintRequestObject>();
         // The credentials id is converted to a number. The last row sends "pg" in this place and
         // gets 400 in the form built from kInt.
         EXPECT_EQ(r.CredentialsId, 7);
         EXPECT_EQ(r.DatabaseName, "app");
         EXPECT_EQ(r.TableName, "orders");
         EXPECT_EQ(r.ConstraintName, "orders_pkey");
       }},
      {"GET", "/core/postgresql/pg/roles", "", "", 400,
       Err("Invalid format for parameter credentialsId: " + kInt + "\"pg\": invalid syntax"), nullptr},
  };
  // Has to be set before the table runs, because rows with status 0 script no response of their
  // own and take whatever the server then answers.
  server_.answer_first_response = true;
  // Unlike the table of malformed bodies, an expected answer here is compared as exact text, so
  // these messages have no varying part.
  RunTable(cases, [](const RouteCase& c) {
    // A request without a body gets an empty content type, the others are marked as JSON. With
    // status 0 the body is nullopt and is not compared. The explicit std::optional<std::string> is
    // needed because a plain string and std::nullopt have no common type for the conditional.
    return testing::Case{.call = BodyCall(c.method, c.target, c.body, c.body.empty() ? "" : "application/json"),
                         .op = c.operation,
                         .status = c.status,
                         .body = c.status != 0 ? std::optional<std::string>(c.answer) : std::nullopt,
                         .check = c.check};
  });
}

}  // namespace
}  // namespace zevu::api
