// Response side of the Tarantool, etcd, database-connection, credentials
// and ad-hoc SQL operations: each response value is written with its status,
// its Content-Type and its body byte for byte (members in declared order,
// map keys sorted, always-written members and lists present, HTML-safe
// escapes, one trailing newline), and empty answers carry neither header
// nor body.
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>

#include "api/gen/credentials/types.h"
#include "api/gen/databases/types.h"
#include "api/gen/etcd/types.h"
#include "api/gen/sql/types.h"
#include "api/gen/tarantool/types.h"
#include "api/tests/harness.h"

namespace zevu::api {
namespace {

using testing::ApiHarness;
using testing::Err;
using testing::FromJson;

using testing::BodyCall;
using testing::kAnyOperation;
using testing::Script;

// Scripts `op` to answer with the response type R read from `json`.
template <class RO, class R>
Script TtdbResponseAnswer(std::string op, std::string json) {
  // The JSON text is stored in the closure and parsed when the script is run, not while the table
  // is being built. A malformed literal therefore shows up when its row runs. Both strings are
  // taken by value and moved into the closure, so the script owns them and stays valid after the
  // temporaries in the table's initializer are gone.
  return [op = std::move(op), json = std::move(json)](ScriptedStrictServer& s) {
    // R fixes which concrete answer is given, and RO is the operation's response type that wraps
    // it. Both have to belong to the operation named by op, but op is a plain string, so the
    // compiler cannot check that match. Many rows list their members in another order than the
    // expected body: {"value":"1","key":"app/a","ttl":0} must come out as key, ttl, value. Such a
    // row passes only if the writer orders members itself and does not echo the input.
    s.script[op] = RO(FromJson<R>(json));
  };
}
// Scripts `op` to answer with a value built in code.
template <class RO, class R>
Script AnswerValue(std::string op, R value) {
  // Serves answers that do not come from JSON text: strings holding invalid UTF-8, and the empty
  // response structs such as DeleteLeases200Response. Callers spell out RO, while R is deduced
  // from the argument. The lambda is not mutable, so the captured value is const and RO is built
  // from it without moving it away; running the script again gives the same answer.
  return [op = std::move(op), value = std::move(value)](ScriptedStrictServer& s) { s.script[op] = RO(value); };
}

// One table row: a request, the answer scripted for it and what must come back. The rows are
// brace-initialized by position as method, target, body, script, status, want, so the field order
// is part of the contract with every table below. Inserting or swapping a field means rewriting
// all the rows, and swapping two strings would still compile.
struct TtdbResponseResponseCase {
  // The target carries the query string where the row has one, as in "/core/sql?page=1". An empty
  // body also means that the request is given no Content-Type, so a request that should send an
  // empty JSON object has to say "{}", as the queue and space creation rows do.
  std::string method, target, body;  // the request
  // Sets the scripted answer for the operation that the method and target lead to. The operation
  // name inside it is not derived from the target, so changing a row to another route means
  // changing the name and both response types with it.
  Script script;
  // Stated on its own and not taken from the response type in the script, so the row checks that
  // the type leads to the right code. CreateDatabaseConnection201JSONResponse must give 201 and
  // CloseDatabaseSql204Response must give 204.
  int status;
  // Compared as exact text, so a body must include its final newline: an empty object is "{}\n",
  // not "{}". Being empty or not also decides the expected Content-Type in ExpectWritten.
  std::string want;  // the response body; empty for the answers without one
};

// Fixture shared by the tests below. From ApiHarness it uses RunTable for the tables, and server_
// and Get for the test that scripts its answer by hand. GoogleTest constructs a new fixture object
// for each TEST_F, so a test should set up the answers it needs itself and not count on another
// test having run first.
class TtdbResponseTest : public ApiHarness {
 protected:
  // Runs the whole table. Protected access is enough because each TEST_F body is compiled as a
  // member of a class derived from this fixture.
  void ExpectWritten(const std::vector<TtdbResponseResponseCase>& cases);
};

// Each answer written with its status, its body and, with a body, the JSON
// Content-Type.
void TtdbResponseTest::ExpectWritten(const std::vector<TtdbResponseResponseCase>& cases) {
  // RunTable gets the local rows together with a lambda that turns one row into the harness's
  // Case. The lambda captures nothing, so what is sent and what is expected depend on the row
  // alone. That matters because several rows share a method and target and differ only in the
  // scripted answer and the expected result.
  RunTable(cases, [](const TtdbResponseResponseCase& c) {
    // Both content types are derived from whether a string is empty, each from its own side. A
    // DELETE row with body ["k"] and want "" sends application/json and expects no Content-Type
    // back; a GET row with body "" and want "{}\n" does the reverse. The operation is left at
    // kAnyOperation because its name is held in the row's script. Designated initializers must
    // follow the declaration order of Case, so keep this order when adding a member.
    return testing::Case{.call = BodyCall(c.method, c.target, c.body, c.body.empty() ? "" : "application/json"),
                         .op = std::string(kAnyOperation),
                         .status = c.status,
                         .content_type = c.want.empty() ? "" : "application/json",
                         .body = c.want,
                         .script = c.script};
  });
}

// Covers the etcd keys, leases, roles, users and watchers. Rows with a body come first and show
// which members are left out when unset and which are written regardless; the rows after them
// cover the operations that answer with a status alone. Several routes appear more than once so
// that an unset list, an empty list and a filled list are told apart.
TEST_F(TtdbResponseTest, EtcdAnswers) {
  // Built in code because JSON text has to be valid Unicode: broken bytes placed in a literal
  // would have to get through the parser before the writer ever saw them. Setting the members
  // directly puts the writer alone under test. The type is the 200 answer of GetKeyValue, which is
  // why its row expects a normal status.
  GetKeyValue200JSONResponse bad_utf8;
  bad_utf8.key = "a\xff" "b";
  bad_utf8.value = "\xc3";
  // Zero and unset are different things here. In the first row the item with "ttl":0 keeps its
  // ttl, while the second item, given only a key, is written with nothing but the key. Likewise
  // "prefix":false is kept when given. Unset lists differ by type: a user without roles gets
  // "roles":null, but a role without access has no access member at all. The lease id 7587862345
  // is larger than 4294967295, the highest unsigned 32-bit value, so it fails if the id is
  // narrowed to 32 bits.
  const std::vector<TtdbResponseResponseCase> cases = {
      {"GET", "/core/etcd/keys/b1", "",
       TtdbResponseAnswer<GetKeyValuesResponseObject, GetKeyValues200JSONResponse>(
           "GetKeyValues", R"({"pageCount":3,"items":[{"value":"1","key":"app/a","ttl":0},{"key":"app/<b>"}]})"),
       200, "{\"items\":[{\"key\":\"app/a\",\"ttl\":0,\"value\":\"1\"},{\"key\":\"app/\\u003cb\\u003e\"}],\"pageCount\":3}\n"},
      // An empty page's list is written as null.
      {"GET", "/core/etcd/keys/b1", "",
       TtdbResponseAnswer<GetKeyValuesResponseObject, GetKeyValues200JSONResponse>("GetKeyValues", "{}"), 200,
       "{\"items\":null}\n"},
      {"GET", "/core/etcd/keys/b1", "",
       TtdbResponseAnswer<GetKeyValuesResponseObject, GetKeyValues200JSONResponse>("GetKeyValues", R"({"items":[]})"), 200,
       "{\"items\":[]}\n"},
      {"POST", "/core/etcd/keys/b1", R"({"key":"k"})",
       TtdbResponseAnswer<CreateKeyValueResponseObject, CreateKeyValue200JSONResponse>("CreateKeyValue", R"({"key":"k"})"), 200,
       "{\"key\":\"k\"}\n"},
      {"PUT", "/core/etcd/keys/b1", R"({"key":"k"})",
       TtdbResponseAnswer<UpdateKeyValueResponseObject, UpdateKeyValue200JSONResponse>(
           "UpdateKeyValue", R"({"value":"v & w","ttl":30,"key":"k"})"),
       200, "{\"key\":\"k\",\"ttl\":30,\"value\":\"v \\u0026 w\"}\n"},
      // Invalid UTF-8 is written as U+FFFD; the answer is still 200.
      {"GET", "/core/etcd/keys/b1/k", "",
       AnswerValue<GetKeyValueResponseObject>("GetKeyValue", bad_utf8), 200,
       "{\"key\":\"a\\ufffdb\",\"value\":\"\\ufffd\"}\n"},
      // The page of leases has its list under "leases", never "items".
      {"GET", "/core/etcd/leases/b1", "",
       TtdbResponseAnswer<GetLeasesResponseObject, GetLeases200JSONResponse>(
           "GetLeases",
           R"({"pageCount":1,"leases":[{"ttl":55,"id":7587862345,"keys":[{"keyName":"app/a"}],"grantedTtl":60},{"id":2,"ttl":-1,"grantedTtl":10,"keys":[]}]})"),
       200,
       "{\"leases\":[{\"grantedTtl\":60,\"id\":7587862345,\"keys\":[{\"keyName\":\"app/a\"}],\"ttl\":55},"
       "{\"grantedTtl\":10,\"id\":2,\"keys\":[],\"ttl\":-1}],\"pageCount\":1}\n"},
      {"GET", "/core/etcd/leases/b1", "",
       TtdbResponseAnswer<GetLeasesResponseObject, GetLeases200JSONResponse>("GetLeases", R"({"pageCount":0})"), 200,
       "{\"leases\":null,\"pageCount\":0}\n"},
      // A permission's key and permission are written even when empty.
      {"GET", "/core/etcd/roles/b1", "",
       TtdbResponseAnswer<GetRolesResponseObject, GetRoles200JSONResponse>(
           "GetRoles",
           R"({"items":[{"name":"r","access":[{},{"prefix":true,"permission":"READWRITE","key":"app/"}]},{"name":"bare"}],"pageCount":1})"),
       200,
       "{\"items\":[{\"access\":[{\"key\":\"\",\"permission\":\"\"},{\"key\":\"app/\",\"permission\":\"READWRITE\","
       "\"prefix\":true}],\"name\":\"r\"},{\"name\":\"bare\"}],\"pageCount\":1}\n"},
      {"POST", "/core/etcd/roles/b1", R"({"name":"r"})",
       TtdbResponseAnswer<CreateRoleResponseObject, CreateRole200JSONResponse>(
           "CreateRole", R"({"name":"r","access":[{"key":"a","permission":"READ"}]})"),
       200, "{\"access\":[{\"key\":\"a\",\"permission\":\"READ\"}],\"name\":\"r\"}\n"},
      {"PUT", "/core/etcd/roles/b1", R"({"name":"r"})",
       TtdbResponseAnswer<UpdateRoleResponseObject, UpdateRole200JSONResponse>("UpdateRole", R"({"access":[],"name":"r"})"), 200,
       "{\"access\":[],\"name\":\"r\"}\n"},
      {"GET", "/core/etcd/roles/b1/r", "",
       TtdbResponseAnswer<GetRoleResponseObject, GetRole200JSONResponse>("GetRole", "{}"), 200, "{\"name\":\"\"}\n"},
      {"GET", "/core/etcd/users/b1", "",
       TtdbResponseAnswer<GetEtcdUsersResponseObject, GetEtcdUsers200JSONResponse>(
           "GetEtcdUsers", R"({"pageCount":2,"items":[{"roles":["root"],"userName":"root"},{"userName":"guest"}]})"),
       200,
       "{\"items\":[{\"roles\":[\"root\"],\"userName\":\"root\"},{\"roles\":null,\"userName\":\"guest\"}],"
       "\"pageCount\":2}\n"},
      {"GET", "/core/etcd/watchers/b1", "",
       TtdbResponseAnswer<GetWatchersResponseObject, GetWatchers200JSONResponse>(
           "GetWatchers",
           R"({"items":[{"prefix":true,"name":"w","key":"app/","actions":[{"event":"PUSH","action":"PUT"}]}],"pageCount":1})"),
       200,
       "{\"items\":[{\"actions\":[{\"action\":\"PUT\",\"event\":\"PUSH\"}],\"key\":\"app/\",\"name\":\"w\","
       "\"prefix\":true}],\"pageCount\":1}\n"},
      {"POST", "/core/etcd/watchers/b1", R"({"name":"w","key":"k"})",
       TtdbResponseAnswer<CreateWatcherResponseObject, CreateWatcher200JSONResponse>("CreateWatcher", R"({"name":"w","key":"k"})"),
       200, "{\"key\":\"k\",\"name\":\"w\"}\n"},
      {"PUT", "/core/etcd/watchers/b1", R"({"name":"w","key":"k"})",
       TtdbResponseAnswer<UpdateWatcherResponseObject, UpdateWatcher200JSONResponse>(
           "UpdateWatcher", R"({"name":"w","key":"k","actions":[{}],"prefix":false})"),
       200, "{\"actions\":[{}],\"key\":\"k\",\"name\":\"w\",\"prefix\":false}\n"},
      {"GET", "/core/etcd/watchers/b1/w", "",
       TtdbResponseAnswer<GetWatcherResponseObject, GetWatcher200JSONResponse>("GetWatcher", R"({"key":"k","name":"w"})"), 200,
       "{\"key\":\"k\",\"name\":\"w\"}\n"},

      // The answers without a body.
      {"DELETE", "/core/etcd/keys/b1", R"(["k"])",
       AnswerValue<DeleteKeyValuesResponseObject>("DeleteKeyValues", DeleteKeyValues200Response{}), 200, ""},
      {"DELETE", "/core/etcd/keys/b1/k", "",
       AnswerValue<DeleteKeyValueResponseObject>("DeleteKeyValue", DeleteKeyValue200Response{}), 200, ""},
      {"DELETE", "/core/etcd/leases/b1", "[1]",
       AnswerValue<DeleteLeasesResponseObject>("DeleteLeases", DeleteLeases200Response{}), 200, ""},
      {"POST", "/core/etcd/leases/b1", R"({"ttl":5})",
       AnswerValue<CreateLeaseResponseObject>("CreateLease", CreateLease200Response{}), 200, ""},
      {"PUT", "/core/etcd/leases/b1/1/keeaplive", "",
       AnswerValue<KeepAliveLeaseResponseObject>("KeepAliveLease", KeepAliveLease200Response{}), 200, ""},
      {"DELETE", "/core/etcd/roles/b1", R"(["r"])",
       AnswerValue<DeleteRolesResponseObject>("DeleteRoles", DeleteRoles200Response{}), 200, ""},
      {"DELETE", "/core/etcd/roles/b1/r", "",
       AnswerValue<DeleteRoleResponseObject>("DeleteRole", DeleteRole200Response{}), 200, ""},
      {"DELETE", "/core/etcd/users/b1", R"(["u"])",
       AnswerValue<DeleteEtcdUsersResponseObject>("DeleteEtcdUsers", DeleteEtcdUsers200Response{}), 200, ""},
      {"POST", "/core/etcd/users/b1", R"({"userName":"u"})",
       AnswerValue<AddEtcdUserResponseObject>("AddEtcdUser", AddEtcdUser200Response{}), 200, ""},
      {"PUT", "/core/etcd/users/b1", R"({"userName":"u"})",
       AnswerValue<UpdateEtcdUserResponseObject>("UpdateEtcdUser", UpdateEtcdUser200Response{}), 200, ""},
      {"DELETE", "/core/etcd/users/b1/u", "",
       AnswerValue<DeleteEtcdUserResponseObject>("DeleteEtcdUser", DeleteEtcdUser200Response{}), 200, ""},
      {"DELETE", "/core/etcd/watchers/b1", R"(["w"])",
       AnswerValue<DeleteWatchersResponseObject>("DeleteWatchers", DeleteWatchers200Response{}), 200, ""},
      {"DELETE", "/core/etcd/watchers/b1/w", "",
       AnswerValue<DeleteWatcherResponseObject>("DeleteWatcher", DeleteWatcher200Response{}), 200, ""},
  };
  // Three rows read the same key page and expect three different bodies, and the lease page is
  // read twice. The table works only if each row's script is in place before that row's request is
  // sent, so the answers cannot all be scripted up front: they share one operation name.
  ExpectWritten(cases);
}

// Covers the Tarantool server configuration and review, queues, spaces, tuples and queue tasks.
// Much of this data is free-form, so besides the fixed records the rows check how nested values of
// unknown shape are written, and how very small, very large and 64-bit numbers come out.
TEST_F(TtdbResponseTest, TarantoolAnswers) {
  // Byte order puts capitals first: "Log" precedes "listen" because L is 0x4C and l is 0x6C. Rates
  // switch to exponent form at the extremes, without padding the exponent: 0.0000001 becomes 1e-7
  // and 1e21 becomes 1e+21. Integers keep every digit: the task ttl 9223372036854775807 is the
  // largest signed 64-bit value, and passing it through a double would round it up by one. A null
  // inside a tuple is data and stays as {"value":null}, and an empty formattedValues stays as {}.
  // Spaces inside free values, as in [1, 2], are dropped.
  const std::vector<TtdbResponseResponseCase> cases = {
      // Sections and the keys inside them in ascending byte order.
      {"GET", "/core/tarantool/brokers/b1/config", "",
       TtdbResponseAnswer<GetServerConfigResponseObject, GetServerConfig200JSONResponse>(
           "GetServerConfig",
           R"({"config":{"box":{"readahead":16320,"listen":"3301","Log":"x","log_level":5},"app":{}}})"),
       200, "{\"config\":{\"app\":{},\"box\":{\"Log\":\"x\",\"listen\":\"3301\",\"log_level\":5,\"readahead\":16320}}}\n"},
      {"GET", "/core/tarantool/brokers/b1/config", "",
       TtdbResponseAnswer<GetServerConfigResponseObject, GetServerConfig200JSONResponse>("GetServerConfig", "{}"), 200, "{}\n"},
      // The review in declared order; a small rate in exponent form, the
      // vclock's keys sorted, the free maps sorted and compact.
      {"GET", "/core/tarantool/brokers/b1/review", "",
       TtdbResponseAnswer<GetServerInfoResponseObject, GetServerInfo200JSONResponse>(
           "GetServerInfo",
           R"({"version":"2.11.1","vclock":{"2":5,"1":120},"uptimeSeconds":3600,"totalTuples":12,"status":"RUNNING",)"
           R"("spaceCount":3,"replicasetUuid":"r-uuid","readOnly":false,"pid":77,"networkRequestsTotal":900,)"
           R"("networkRequestsRps":0.0000001,"memory":{"quotaUsedBytes":5,"quotaSizeBytes":268435456,"itemsUsed":4,)"
           R"("arenaUsedBytes":3,"arenaSizeBytes":2},"lsn":120,"isLeader":true,"instanceUuid":"i-uuid","instanceId":1,)"
           R"("errorCount":0,"electionState":"leader","clusterSize":2,"boxStatRaw":{"SELECT":{"total":5, "rps":1}},)"
           R"("boxSlabRaw":{},"boxInfoRaw":{"ro":false,"id":1}})"),
       200,
       "{\"boxInfoRaw\":{\"id\":1,\"ro\":false},\"boxSlabRaw\":{},\"boxStatRaw\":{\"SELECT\":{\"rps\":1,\"total\":5}},"
       "\"clusterSize\":2,\"electionState\":\"leader\",\"errorCount\":0,\"instanceId\":1,\"instanceUuid\":\"i-uuid\","
       "\"isLeader\":true,\"lsn\":120,\"memory\":{\"arenaSizeBytes\":2,\"arenaUsedBytes\":3,\"itemsUsed\":4,"
       "\"quotaSizeBytes\":268435456,\"quotaUsedBytes\":5},\"networkRequestsRps\":1e-7,\"networkRequestsTotal\":900,"
       "\"pid\":77,\"readOnly\":false,\"replicasetUuid\":\"r-uuid\",\"spaceCount\":3,\"status\":\"RUNNING\","
       "\"totalTuples\":12,\"uptimeSeconds\":3600,\"vclock\":{\"1\":120,\"2\":5},\"version\":\"2.11.1\"}\n"},
      // The memory record always carries its five counts.
      {"GET", "/core/tarantool/brokers/b1/review", "",
       TtdbResponseAnswer<GetServerInfoResponseObject, GetServerInfo200JSONResponse>(
           "GetServerInfo", R"({"networkRequestsRps":1e21,"memory":{"arenaSizeBytes":2}})"),
       200,
       "{\"memory\":{\"arenaSizeBytes\":2,\"arenaUsedBytes\":0,\"itemsUsed\":0,\"quotaSizeBytes\":0,"
       "\"quotaUsedBytes\":0},\"networkRequestsRps\":1e+21}\n"},
      {"GET", "/core/tarantool/b1/queues", "",
       TtdbResponseAnswer<GetQueuesResponseObject, GetQueues200JSONResponse>(
           "GetQueues",
           R"({"queues":[{"type":"UTUBE","spaceName":"orders","options":{"ttl":60,"temporary":false},"name":"orders","isFavorite":true,"id":512}],"pageCount":1})"),
       200,
       "{\"pageCount\":1,\"queues\":[{\"id\":512,\"isFavorite\":true,\"name\":\"orders\",\"options\":{\"temporary\":"
       "false,\"ttl\":60},\"spaceName\":\"orders\",\"type\":\"UTUBE\"}]}\n"},
      {"GET", "/core/tarantool/b1/queues", "",
       TtdbResponseAnswer<GetQueuesResponseObject, GetQueues200JSONResponse>("GetQueues", R"({"queues":[]})"), 200,
       "{\"queues\":[]}\n"},
      {"GET", "/core/tarantool/b1/queues/q", "",
       TtdbResponseAnswer<GetTarantoolQueueResponseObject, GetTarantoolQueue200JSONResponse>(
           "GetTarantoolQueue", R"({"name":"a<b>&c","options":{"note":"<x>"}})"),
       200, "{\"name\":\"a\\u003cb\\u003e\\u0026c\",\"options\":{\"note\":\"\\u003cx\\u003e\"}}\n"},
      {"POST", "/core/tarantool/b1/queues/q?type=FIFO", "{}",
       TtdbResponseAnswer<CreateTarantoolQueueResponseObject, CreateTarantoolQueue200JSONResponse>(
           "CreateTarantoolQueue", R"({"type":"FIFO","name":"q"})"),
       200, "{\"name\":\"q\",\"type\":\"FIFO\"}\n"},
      {"GET", "/core/tarantool/b1/queues/q/review", "",
       TtdbResponseAnswer<GetTarantoolQueueReviewResponseObject, GetTarantoolQueueReview200JSONResponse>(
           "GetTarantoolQueueReview", R"({"tasks":{"total":3,"ready":1,"buried":2},"calls":{"put":10,"ack":4}})"),
       200, "{\"calls\":{\"ack\":4,\"put\":10},\"tasks\":{\"buried\":2,\"ready\":1,\"total\":3}}\n"},
      {"GET", "/core/tarantool/b1/queues/q/review", "",
       TtdbResponseAnswer<GetTarantoolQueueReviewResponseObject, GetTarantoolQueueReview200JSONResponse>(
           "GetTarantoolQueueReview", "{}"),
       200, "{}\n"},
      {"GET", "/core/tarantool/b1/spaces", "",
       TtdbResponseAnswer<GetAllSpacesResponseObject, GetAllSpaces200JSONResponse>(
           "GetAllSpaces",
           R"({"spaces":[{"tupleCount":10,"owner":1,"name":"users","isTemp":false,"internal":false,)"
           R"("indexes":[{"type":"TREE","parts":[{"fieldType":"UNSIGNED","fieldId":0}],"name":"primary","id":0}],)"
           R"("id":512,"fieldDefs":[{"type":"UNSIGNED","nullable":false,"name":"id"}],"fieldCount":2,"engine":"memtx"}],"pageCount":1})"),
       200,
       "{\"pageCount\":1,\"spaces\":[{\"engine\":\"memtx\",\"fieldCount\":2,\"fieldDefs\":[{\"name\":\"id\",\"nullable\":"
       "false,\"type\":\"UNSIGNED\"}],\"id\":512,\"indexes\":[{\"id\":0,\"name\":\"primary\",\"parts\":[{\"fieldId\":0,"
       "\"fieldType\":\"UNSIGNED\"}],\"type\":\"TREE\"}],\"internal\":false,\"isTemp\":false,\"name\":\"users\","
       "\"owner\":1,\"tupleCount\":10}]}\n"},
      {"GET", "/core/tarantool/b1/spaces/_space", "",
       TtdbResponseAnswer<GetSpaceResponseObject, GetSpace200JSONResponse>("GetSpace",
                                                              R"({"name":"_space","internal":true,"id":280})"),
       200, "{\"id\":280,\"internal\":true,\"name\":\"_space\"}\n"},
      {"POST", "/core/tarantool/b1/spaces/s", "{}",
       TtdbResponseAnswer<CreateSpaceResponseObject, CreateSpace200JSONResponse>(
           "CreateSpace", R"({"name":"s","fieldDefs":[],"indexes":[],"fieldCount":0})"),
       200, "{\"fieldCount\":0,\"fieldDefs\":[],\"indexes\":[],\"name\":\"s\"}\n"},
      // Free values inside a tuple are escaped and written compact.
      {"GET", "/core/tarantool/b1/spaces/s/tuples", "",
       TtdbResponseAnswer<GetTuplesResponseObject, GetTuples200JSONResponse>(
           "GetTuples",
           R"({"tuples":[{"values":[{"value":1},{"value":"<i>"},{"z":1, "a":[1, 2]}],"formattedValues":{"name":"<i>","id":"1"}}],"pageCount":1})"),
       200,
       "{\"pageCount\":1,\"tuples\":[{\"formattedValues\":{\"id\":\"1\",\"name\":\"\\u003ci\\u003e\"},\"values\":"
       "[{\"value\":1},{\"value\":\"\\u003ci\\u003e\"},{\"a\":[1,2],\"z\":1}]}]}\n"},
      {"GET", "/core/tarantool/b1/spaces/s/tuples", "",
       TtdbResponseAnswer<GetTuplesResponseObject, GetTuples200JSONResponse>("GetTuples", R"({"pageCount":0,"tuples":[]})"), 200,
       "{\"pageCount\":0,\"tuples\":[]}\n"},
      {"POST", "/core/tarantool/b1/spaces/s/tuples", R"({"values":[]})",
       TtdbResponseAnswer<InsertTupleResponseObject, InsertTuple200JSONResponse>(
           "InsertTuple", R"({"values":[{"value":null}],"formattedValues":{}})"),
       200, "{\"formattedValues\":{},\"values\":[{\"value\":null}]}\n"},
      {"GET", "/core/tarantool/b1/q/tasks", "",
       TtdbResponseAnswer<GetQueueTasksResponseObject, GetQueueTasks200JSONResponse>(
           "GetQueueTasks",
           R"({"tasks":[{"utube":"u1","ttr":300,"ttl":9223372036854775807,"taskId":1,"state":"READY","pri":0,)"
           R"("nextEvent":1700000000000001,"data":{"order":7},"created":1700000000000000}],"pageCount":1})"),
       200,
       "{\"pageCount\":1,\"tasks\":[{\"created\":1700000000000000,\"data\":{\"order\":7},\"nextEvent\":1700000000000001,"
       "\"pri\":0,\"state\":\"READY\",\"taskId\":1,\"ttl\":9223372036854775807,\"ttr\":300,\"utube\":\"u1\"}]}\n"},

      {"DELETE", "/core/tarantool/b1/queues/q", "",
       AnswerValue<DeleteTarantoolQueueResponseObject>("DeleteTarantoolQueue", DeleteTarantoolQueue200Response{}), 200,
       ""},
      {"DELETE", "/core/tarantool/b1/spaces/s", "",
       AnswerValue<DeleteSpaceResponseObject>("DeleteSpace", DeleteSpace200Response{}), 200, ""},
      {"DELETE", "/core/tarantool/b1/spaces/s/tuples", R"({"value":{"id":1}})",
       AnswerValue<DeleteTupleResponseObject>("DeleteTuple", DeleteTuple200Response{}), 200, ""},
      {"POST", "/core/tarantool/b1/q/tasks", R"({"data":"{}"})",
       AnswerValue<CreateQueueTaskResponseObject>("CreateQueueTask", CreateQueueTask200Response{}), 200, ""},
      {"DELETE", "/core/tarantool/b1/q/tasks/1", "",
       AnswerValue<DeleteQueueTaskResponseObject>("DeleteQueueTask", DeleteQueueTask200Response{}), 200, ""},
      {"PATCH", "/core/tarantool/b1/q/tasks/1/acknowledge", "",
       AnswerValue<AcknowledgeQueueTaskResponseObject>("AcknowledgeQueueTask", AcknowledgeQueueTask200Response{}), 200,
       ""},
      {"PATCH", "/core/tarantool/b1/q/tasks/1/bury", "",
       AnswerValue<BuryQueueTaskResponseObject>("BuryQueueTask", BuryQueueTask200Response{}), 200, ""},
  };
  // The last rows pair requests with and without a body with answers that have none. Deleting a
  // tuple sends {"value":{"id":1}} as JSON, and acknowledging a task sends nothing, yet both
  // expect status 200, an empty body and no Content-Type. What the request carried must not leak
  // into the headers of the answer.
  ExpectWritten(cases);
}

// A review holding a rate without a JSON form fails whole: status 500 with
// the encoder's message, nothing of the record written.
TEST_F(TtdbResponseTest, UnencodableRateFailsTheWholeAnswer) {
  // JSON has no notation for NaN or infinity, so these values cannot be put into the JSON text
  // that TtdbResponseAnswer reads. That is why the test fills in the record in code and does not
  // use a table.
  const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity()};
  // Paired with the values by index: NaN with the first message, positive infinity with the
  // second. The sign in +Inf is part of the expected text. Keep the two arrays in step when adding
  // a value.
  const std::string messages[] = {"json: unsupported value: NaN", "json: unsupported value: +Inf"};
  // The bound is a literal and not taken from the arrays, so a third value and message would be
  // skipped silently until this number is raised as well.
  for (int i = 0; i < 2; ++i) {
    // Declared inside the loop so that each pass starts from a new record and nothing set for the
    // NaN pass remains in the infinity pass.
    GetServerInfo200JSONResponse review;
    // Gives the record a valid member beside the bad one. In the written order version comes after
    // networkRequestsRps, so the answer holds good data that could still be sent if the writer
    // merely skipped the rate; the body check below rules that out.
    review.version = "2.11.1";
    // Assigning the rate also marks it as present. An unset rate is left out of the answer, as the
    // review row with only a memory record and a rate shows for the other members, and then there
    // would be nothing to fail on.
    review.networkRequestsRps = bad[i];
    // Scripts the operation directly under the same name that the review rows of TarantoolAnswers
    // use. This has to happen before the request, and the second pass replaces the answer of the
    // first.
    server_.script["GetServerInfo"] = GetServerInfoResponseObject(review);
    // The handler's answer is an ordinary 200 review, so nothing has gone wrong by the time it is
    // returned. The failure arises only when the record is turned into JSON.
    auto x = Get("/core/tarantool/brokers/b1/review");
    // The scripted type stands for 200, so 500 is possible only if the status is settled after the
    // encoding has succeeded or failed. Sending the status line or the first bytes early would
    // break this. EXPECT is used, not ASSERT, so the body is still compared and the second value
    // still tried after a mismatch.
    EXPECT_EQ(x->response().status(), 500);
    // Compares the whole body with the error body that Err builds from the message. Equality, not
    // a search for the message, is what proves that no part of the review, such as an opening
    // brace or the version, came before the error.
    EXPECT_EQ(x->response().body(), Err(messages[i]));
  }
}

// Covers stored database credentials, saved connections, the drivers, the metadata lists and both
// ways of running SQL. The scripted answers do not depend on the request, so request bodies hold
// just a few members, and the statement text in them is there for the reader: the result comes
// from the script, not from running it.
TEST_F(TtdbResponseTest, DatabaseAnswers) {
  // The two SQL routes treat unset members differently. From {"rowsAffected":3}, sql/execute still
  // writes columns and rows as null and rowCount as 0, leaving out hasMore, while /core/sql turns
  // {} into {}. Credential properties always carry url, so {} becomes {"url":""}. The partitions
  // row needs the R"j( delimiter because its text contains )" after (10, which would end a plain
  // raw string early. In the syntax error row the quotes are unescaped on reading and escaped
  // again on writing. The rowCount 2147483647 is the largest signed 32-bit value.
  const std::vector<TtdbResponseResponseCase> cases = {
      {"GET", "/core/credentials/db", "",
       TtdbResponseAnswer<GetAllDbCredentialsResponseObject, GetAllDbCredentials200JSONResponse>(
           "GetAllDbCredentials",
           R"({"pageCount":1,"items":[{"properties":{"url":"postgres://db/app","lastStatus":"VALID","login":"app"},)"
           R"("name":"pg","isShared":true,"id":3,"author":{"login":"ann","id":1}}]})"),
       200,
       "{\"items\":[{\"author\":{\"id\":1,\"login\":\"ann\"},\"id\":3,\"isShared\":true,\"name\":\"pg\",\"properties\":"
       "{\"lastStatus\":\"VALID\",\"login\":\"app\",\"url\":\"postgres://db/app\"}}],\"pageCount\":1}\n"},
      {"GET", "/core/credentials/db", "",
       TtdbResponseAnswer<GetAllDbCredentialsResponseObject, GetAllDbCredentials200JSONResponse>("GetAllDbCredentials", "{}"), 200,
       "{}\n"},
      {"POST", "/core/credentials/db", R"({"name":"pg","properties":{"url":"u"}})",
       TtdbResponseAnswer<CreateDbCredentialsResponseObject, CreateDbCredentials200JSONResponse>(
           "CreateDbCredentials", R"({"name":"pg","properties":{}})"),
       200, "{\"name\":\"pg\",\"properties\":{\"url\":\"\"}}\n"},
      {"POST", "/core/credentials/db/share/3", R"({"userDtos":[]})",
       TtdbResponseAnswer<ShareCredentialsResponseObject, ShareCredentials200JSONResponse>(
           "ShareCredentials", R"({"id":3,"name":"pg","properties":{"url":"u"},"isShared":false})"),
       200, "{\"id\":3,\"isShared\":false,\"name\":\"pg\",\"properties\":{\"url\":\"u\"}}\n"},
      {"GET", "/core/credentials/db/verify/3", "",
       TtdbResponseAnswer<VerifyDbCredentialsResponseObject, VerifyDbCredentials200JSONResponse>(
           "VerifyDbCredentials",
           R"({"name":"my","properties":{"url":"mysql://db/app","lastStatus":"ERROR","lastErrorText":"unsupported address <mysql>"}})"),
       200,
       "{\"name\":\"my\",\"properties\":{\"lastErrorText\":\"unsupported address \\u003cmysql\\u003e\",\"lastStatus\":"
       "\"ERROR\",\"url\":\"mysql://db/app\"}}\n"},
      {"GET", "/core/credentials/db/3", "",
       TtdbResponseAnswer<GetDbCredentialsResponseObject, GetDbCredentials200JSONResponse>(
           "GetDbCredentials", R"({"name":"pg","properties":{"url":"u","lastStatus":"UNKNOWN"}})"),
       200, "{\"name\":\"pg\",\"properties\":{\"lastStatus\":\"UNKNOWN\",\"url\":\"u\"}}\n"},
      {"PUT", "/core/credentials/db/3", R"({"name":"pg","properties":{"url":"u"}})",
       TtdbResponseAnswer<UpdateDbCredentialsResponseObject, UpdateDbCredentials200JSONResponse>(
           "UpdateDbCredentials", R"({"name":"pg2","properties":{"url":"u","login":"l"}})"),
       200, "{\"name\":\"pg2\",\"properties\":{\"login\":\"l\",\"url\":\"u\"}}\n"},

      // Always-written lists: [] when given empty, null when not given.
      {"GET", "/core/databases/connections", "",
       TtdbResponseAnswer<GetDatabaseConnectionsResponseObject, GetDatabaseConnections200JSONResponse>(
           "GetDatabaseConnections",
           R"({"connections":[{"name":"a&b","id":"c-1","driverKey":"postgres","databaseType":"postgres","databaseAlias":"pg"}]})"),
       200,
       "{\"connections\":[{\"databaseAlias\":\"pg\",\"databaseType\":\"postgres\",\"driverKey\":\"postgres\",\"id\":"
       "\"c-1\",\"name\":\"a\\u0026b\"}]}\n"},
      {"GET", "/core/databases/connections", "",
       TtdbResponseAnswer<GetDatabaseConnectionsResponseObject, GetDatabaseConnections200JSONResponse>("GetDatabaseConnections",
                                                                                          R"({"connections":[]})"),
       200, "{\"connections\":[]}\n"},
      {"GET", "/core/databases/connections", "",
       TtdbResponseAnswer<GetDatabaseConnectionsResponseObject, GetDatabaseConnections200JSONResponse>("GetDatabaseConnections",
                                                                                          "{}"),
       200, "{\"connections\":null}\n"},
      {"POST", "/core/databases/connections", R"({"name":"n"})",
       TtdbResponseAnswer<CreateDatabaseConnectionResponseObject, CreateDatabaseConnection201JSONResponse>(
           "CreateDatabaseConnection", R"({"name":"n","id":"c-2"})"),
       201, "{\"databaseAlias\":\"\",\"databaseType\":\"\",\"driverKey\":\"\",\"id\":\"c-2\",\"name\":\"n\"}\n"},
      {"GET", "/core/databases/connections/c-1", "",
       TtdbResponseAnswer<GetDatabaseConnectionResponseObject, GetDatabaseConnection200JSONResponse>(
           "GetDatabaseConnection",
           R"({"name":"main","id":"c-1","driverKey":"postgres","databaseType":"postgres","databaseAlias":"pg",)"
           R"("configuration":{"username":"u","port":5432,"host":"db","database":"app"}})"),
       200,
       "{\"configuration\":{\"database\":\"app\",\"host\":\"db\",\"port\":5432,\"username\":\"u\"},\"databaseAlias\":"
       "\"pg\",\"databaseType\":\"postgres\",\"driverKey\":\"postgres\",\"id\":\"c-1\",\"name\":\"main\"}\n"},
      {"PUT", "/core/databases/connections/c-1", R"({"name":"m"})",
       TtdbResponseAnswer<UpdateDatabaseConnectionResponseObject, UpdateDatabaseConnection200JSONResponse>(
           "UpdateDatabaseConnection", R"({"id":"c-1","name":"m","databaseType":"sqlite"})"),
       200, "{\"databaseAlias\":\"\",\"databaseType\":\"sqlite\",\"driverKey\":\"\",\"id\":\"c-1\",\"name\":\"m\"}\n"},
      {"GET", "/core/databases/drivers", "",
       TtdbResponseAnswer<GetDatabaseDriversResponseObject, GetDatabaseDrivers200JSONResponse>(
           "GetDatabaseDrivers",
           R"({"drivers":[{"driverName":"PostgreSQL","driverKey":"pg","databaseType":"postgres","aliases":["postgresql","pg"]},)"
           R"({"driverKey":"sqlite","driverName":"SQLite","databaseType":"sqlite"}]})"),
       200,
       "{\"drivers\":[{\"aliases\":[\"postgresql\",\"pg\"],\"databaseType\":\"postgres\",\"driverKey\":\"pg\","
       "\"driverName\":\"PostgreSQL\"},{\"aliases\":null,\"databaseType\":\"sqlite\",\"driverKey\":\"sqlite\","
       "\"driverName\":\"SQLite\"}]}\n"},

      // Metadata lists.
      {"GET", "/core/databases/metadata/columns?connectionId=c&schema=s&table=t", "",
       TtdbResponseAnswer<GetDatabaseMetadataColumnsResponseObject, GetDatabaseMetadataColumns200JSONResponse>(
           "GetDatabaseMetadataColumns", R"({"columns":[{"type":"int4","ordinalPosition":1,"nullable":false,"name":"id"}]})"),
       200, "{\"columns\":[{\"name\":\"id\",\"nullable\":false,\"ordinalPosition\":1,\"type\":\"int4\"}]}\n"},
      {"GET", "/core/databases/metadata/constraints?connectionId=c&schema=s&table=t", "",
       TtdbResponseAnswer<GetDatabaseMetadataConstraintsResponseObject, GetDatabaseMetadataConstraints200JSONResponse>(
           "GetDatabaseMetadataConstraints",
           R"({"constraints":[{"type":"PRIMARY KEY","name":"pk","columns":["id"]},{"name":"ck","type":"CHECK"}]})"),
       200,
       "{\"constraints\":[{\"columns\":[\"id\"],\"name\":\"pk\",\"type\":\"PRIMARY KEY\"},{\"columns\":null,\"name\":"
       "\"ck\",\"type\":\"CHECK\"}]}\n"},
      {"GET", "/core/databases/metadata/foreign-keys?connectionId=c&schema=s&table=t", "",
       TtdbResponseAnswer<GetDatabaseMetadataForeignKeysResponseObject, GetDatabaseMetadataForeignKeys200JSONResponse>(
           "GetDatabaseMetadataForeignKeys",
           R"({"foreignKeys":[{"referencedColumns":["id"],"referencedSchema":"public","referencedTable":"t","columns":["a"],"name":"fk"}]})"),
       200,
       "{\"foreignKeys\":[{\"columns\":[\"a\"],\"name\":\"fk\",\"referencedColumns\":[\"id\"],\"referencedSchema\":"
       "\"public\",\"referencedTable\":\"t\"}]}\n"},
      {"GET", "/core/databases/metadata/functions?connectionId=c&schema=s", "",
       TtdbResponseAnswer<GetDatabaseMetadataFunctionsResponseObject, GetDatabaseMetadataFunctions200JSONResponse>(
           "GetDatabaseMetadataFunctions",
           R"({"functions":[{"schema":"public","name":"f"},{"returnType":"int4","name":"g","schema":"public"}]})"),
       200,
       "{\"functions\":[{\"name\":\"f\",\"schema\":\"public\"},{\"name\":\"g\",\"returnType\":\"int4\",\"schema\":"
       "\"public\"}]}\n"},
      {"GET", "/core/databases/metadata/indexes?connectionId=c&schema=s&table=t", "",
       TtdbResponseAnswer<GetDatabaseMetadataIndexesResponseObject, GetDatabaseMetadataIndexes200JSONResponse>(
           "GetDatabaseMetadataIndexes", R"({"indexes":[{"unique":true,"name":"i","columns":[]}]})"),
       200, "{\"indexes\":[{\"columns\":[],\"name\":\"i\",\"unique\":true}]}\n"},
      {"GET", "/core/databases/metadata/partitions?connectionId=c&schema=s&table=t", "",
       TtdbResponseAnswer<GetDatabaseMetadataPartitionsResponseObject, GetDatabaseMetadataPartitions200JSONResponse>(
           "GetDatabaseMetadataPartitions",
           R"j({"partitions":[{"name":"p1","expression":"FOR VALUES FROM (1) TO (10)"},{"name":"p2"}]})j"),
       200,
       "{\"partitions\":[{\"expression\":\"FOR VALUES FROM (1) TO (10)\",\"name\":\"p1\"},{\"name\":\"p2\"}]}\n"},
      {"GET", "/core/databases/metadata/roles?connectionId=c", "",
       TtdbResponseAnswer<GetDatabaseMetadataRolesResponseObject, GetDatabaseMetadataRoles200JSONResponse>(
           "GetDatabaseMetadataRoles", R"({"roles":[]})"),
       200, "{\"roles\":[]}\n"},
      {"GET", "/core/databases/metadata/roles/admin?connectionId=c", "",
       TtdbResponseAnswer<GetDatabaseMetadataRoleResponseObject, GetDatabaseMetadataRole200JSONResponse>(
           "GetDatabaseMetadataRole", R"({"name":"admin"})"),
       200, "{\"name\":\"admin\"}\n"},
      {"GET", "/core/databases/metadata/roles/admin?connectionId=c", "",
       TtdbResponseAnswer<GetDatabaseMetadataRoleResponseObject, GetDatabaseMetadataRole200JSONResponse>(
           "GetDatabaseMetadataRole",
           R"({"replication":false,"name":"r<1>","memberOf":["a"],"isSuperuser":true,"inherit":true,"canLogin":true,)"
           R"("canCreateRole":false,"canCreateDb":true})"),
       200,
       "{\"canCreateDb\":true,\"canCreateRole\":false,\"canLogin\":true,\"inherit\":true,\"isSuperuser\":true,"
       "\"memberOf\":[\"a\"],\"name\":\"r\\u003c1\\u003e\",\"replication\":false}\n"},
      {"GET", "/core/databases/metadata/schemas?connectionId=c", "",
       TtdbResponseAnswer<GetDatabaseMetadataSchemasResponseObject, GetDatabaseMetadataSchemas200JSONResponse>(
           "GetDatabaseMetadataSchemas", R"({"schemas":[{"name":"public","catalog":"app"},{"name":"x"}]})"),
       200, "{\"schemas\":[{\"catalog\":\"app\",\"name\":\"public\"},{\"name\":\"x\"}]}\n"},
      {"GET", "/core/databases/metadata/sequences?connectionId=c&schema=s", "",
       TtdbResponseAnswer<GetDatabaseMetadataSequencesResponseObject, GetDatabaseMetadataSequences200JSONResponse>(
           "GetDatabaseMetadataSequences", R"({"sequences":[{"schema":"public","name":"s"}]})"),
       200, "{\"sequences\":[{\"name\":\"s\",\"schema\":\"public\"}]}\n"},
      {"GET", "/core/databases/metadata/tables?connectionId=c&schema=s", "",
       TtdbResponseAnswer<GetDatabaseMetadataTablesResponseObject, GetDatabaseMetadataTables200JSONResponse>(
           "GetDatabaseMetadataTables", R"({"tables":[{"type":"BASE TABLE","schema":"public","name":"t"}]})"),
       200, "{\"tables\":[{\"name\":\"t\",\"schema\":\"public\",\"type\":\"BASE TABLE\"}]}\n"},
      {"GET", "/core/databases/metadata/triggers?connectionId=c&schema=s&table=t", "",
       TtdbResponseAnswer<GetDatabaseMetadataTriggersResponseObject, GetDatabaseMetadataTriggers200JSONResponse>(
           "GetDatabaseMetadataTriggers", R"({"triggers":[{"timing":"BEFORE","name":"tr","event":"INSERT"}]})"),
       200, "{\"triggers\":[{\"event\":\"INSERT\",\"name\":\"tr\",\"timing\":\"BEFORE\"}]}\n"},
      {"GET", "/core/databases/metadata/views?connectionId=c&schema=s", "",
       TtdbResponseAnswer<GetDatabaseMetadataViewsResponseObject, GetDatabaseMetadataViews200JSONResponse>(
           "GetDatabaseMetadataViews", "{}"),
       200, "{\"views\":null}\n"},

      // SQL runs: a query's batch, a statement's count, the next batch.
      {"POST", "/core/databases/sql/execute", R"({"connectionId":"c","sql":"select 1"})",
       TtdbResponseAnswer<ExecuteDatabaseSqlResponseObject, ExecuteDatabaseSql200JSONResponse>(
           "ExecuteDatabaseSql",
           R"({"rows":[[1,"a"],[2,null]],"rowCount":2,"resultSetId":"rs-1","hasMore":true,"columns":["id","name"]})"),
       200,
       "{\"columns\":[\"id\",\"name\"],\"hasMore\":true,\"resultSetId\":\"rs-1\",\"rowCount\":2,\"rows\":[[1,\"a\"],"
       "[2,null]]}\n"},
      {"POST", "/core/databases/sql/execute", R"({"connectionId":"c","sql":"delete from t"})",
       TtdbResponseAnswer<ExecuteDatabaseSqlResponseObject, ExecuteDatabaseSql200JSONResponse>("ExecuteDatabaseSql",
                                                                                  R"({"rowsAffected":3})"),
       200, "{\"columns\":null,\"rowCount\":0,\"rows\":null,\"rowsAffected\":3}\n"},
      {"POST", "/core/databases/sql/execute", R"({"connectionId":"c","sql":"select 1 where false"})",
       TtdbResponseAnswer<ExecuteDatabaseSqlResponseObject, ExecuteDatabaseSql200JSONResponse>(
           "ExecuteDatabaseSql", R"({"columns":[],"rows":[],"rowCount":0})"),
       200, "{\"columns\":[],\"rowCount\":0,\"rows\":[]}\n"},
      {"POST", "/core/databases/sql/fetch", R"({"connectionId":"c","resultSetId":"rs-1"})",
       TtdbResponseAnswer<FetchDatabaseSqlResponseObject, FetchDatabaseSql200JSONResponse>(
           "FetchDatabaseSql", R"({"rows":[["x<y", {"k": [1]}]],"rowCount":2147483647,"hasMore":false})"),
       200, "{\"hasMore\":false,\"rowCount\":2147483647,\"rows\":[[\"x\\u003cy\",{\"k\":[1]}]]}\n"},
      // Row keys in ascending byte order of the column names.
      {"POST", "/core/sql?page=1", R"({"credentialId":1,"sql":"select name, id from t"})",
       TtdbResponseAnswer<ExecuteSqlAndGetResultResponseObject, ExecuteSqlAndGetResult200JSONResponse>(
           "ExecuteSqlAndGetResult",
           R"({"totalRows":2,"rows":[{"name":"a","id":1},{"name":null,"id":2,"Z":true}],"pageCount":1,)"
           R"("meta":[{"columnType":"TEXT","columnName":"name"},{"columnName":"id","columnType":""}]})"),
       200,
       "{\"meta\":[{\"columnName\":\"name\",\"columnType\":\"TEXT\"},{\"columnName\":\"id\",\"columnType\":\"\"}],"
       "\"pageCount\":1,\"rows\":[{\"id\":1,\"name\":\"a\"},{\"Z\":true,\"id\":2,\"name\":null}],\"totalRows\":2}\n"},
      {"POST", "/core/sql", R"({"credentialId":1,"sql":"selec"})",
       TtdbResponseAnswer<ExecuteSqlAndGetResultResponseObject, ExecuteSqlAndGetResult200JSONResponse>(
           "ExecuteSqlAndGetResult", R"({"error":"syntax error at or near \"selec\""})"),
       200, "{\"error\":\"syntax error at or near \\\"selec\\\"\"}\n"},
      {"POST", "/core/sql", R"({"credentialId":1,"sql":"select 1"})",
       TtdbResponseAnswer<ExecuteSqlAndGetResultResponseObject, ExecuteSqlAndGetResult200JSONResponse>("ExecuteSqlAndGetResult",
                                                                                          "{}"),
       200, "{}\n"},

      {"DELETE", "/core/credentials/db/3", "",
       AnswerValue<DeleteDbCredentialsResponseObject>("DeleteDbCredentials", DeleteDbCredentials200Response{}), 200,
       ""},
      {"DELETE", "/core/databases/connections/c-1", "",
       AnswerValue<DeleteDatabaseConnectionResponseObject>("DeleteDatabaseConnection",
                                                           DeleteDatabaseConnection204Response{}),
       204, ""},
      {"POST", "/core/databases/sql/close", R"({"connectionId":"c","resultSetId":"rs-1"})",
       AnswerValue<CloseDatabaseSqlResponseObject>("CloseDatabaseSql", CloseDatabaseSql204Response{}), 204, ""},
  };
  // This table is the one that mixes success codes: creating a connection expects 201 with a body,
  // deleting it and closing a result set expect 204, and deleting credentials expects 200 although
  // its body is empty too. An empty want therefore does not imply 204, and each row has to state
  // its status.
  ExpectWritten(cases);
}

}  // namespace
}  // namespace zevu::api
