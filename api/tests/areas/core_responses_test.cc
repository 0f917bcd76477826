// Response side of the core operations: every response type writes its
// status, Content-Type and body byte for byte (records in declared order,
// maps and union records with sorted keys, always-written members present,
// HTML-significant characters escaped, one trailing newline), downloads and
// own writers carry their headers.
#include <algorithm>
#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "api/gen/actions/types.h"
#include "api/gen/brokers/types.h"
#include "api/gen/favorites/types.h"
#include "api/gen/groups/types.h"
#include "api/gen/info/types.h"
#include "api/gen/notifications/types.h"
#include "api/gen/onboarding/types.h"
#include "api/gen/parameters/types.h"
#include "api/gen/release_notes/types.h"
#include "api/gen/resources/types.h"
#include "api/gen/reviews/types.h"
#include "api/gen/templates/types.h"
#include "api/gen/user/types.h"
#include "api/tests/harness.h"

namespace zevu::api {
namespace {

using testing::ApiHarness;
using testing::BodyCall;
using testing::Call;
using testing::CountingSource;
using testing::Err;
using testing::FromJson;

// A JSON response value read from the text of its body: records through
// the record, lists and union records through the value they hold.
template <class Resp>
Resp Make(std::string_view text) {
  // The requires expression checks at compile time whether the response type has a member named
  // body. Because this is if constexpr in a template, the branch not taken is never instantiated,
  // so FromJson has to support only the type that is really read: the type of body for a wrapper,
  // the response type itself otherwise.
  if constexpr (requires(Resp& r) { r.body; }) {
    Resp r;
    // The type to parse is taken from the member, with any const or reference stripped, so a list
    // answer such as "[]" is read as that list type and assigned. The rest of the response keeps
    // what its default construction gave it.
    r.body = FromJson<std::remove_cvref_t<decltype(r.body)>>(text);
    return r;
  } else {
    return FromJson<Resp>(text);
  }
}

// JSON_ANSWER(GetActions, 200, text) parses the text as GetActions200JSONResponse, wraps it in
// GetActionsResponseObject and stores that in a std::any. Op and Status are pasted into type
// names, so both must be bare tokens, not variables. An any matches by exact type, so it is the
// ResponseObject that has to come out again, not the inner response. Commas inside the string
// literals do not split the macro arguments, and adjacent raw strings join into one text.
#define JSON_ANSWER(Op, Status, text) std::any(Op##ResponseObject(Make<Op##Status##JSONResponse>(text)))
// Builds the answer from a value-initialized response, since there is no body to parse. The status
// is part of the type name: EMPTY_ANSWER(ResetOnboarding, 204) needs a type called
// ResetOnboarding204Response, so a status the operation does not declare fails to compile.
#define EMPTY_ANSWER(Op, Status) std::any(Op##ResponseObject(Op##Status##Response{}))

// The braces fill Call by position: method, target, body, headers. This form sends an empty body
// and no headers, with any query string already part of the target.
Call GetCall(std::string target) { return {"GET", std::move(target), "", {}}; }
Call Plain(std::string method, std::string target) { return {std::move(method), std::move(target), "", {}}; }
// Adds the JSON media type that Plain leaves out, for operations that read a request body. The
// body is sent as given, so each row has to supply text its operation can read, such as "[]" for a
// list or "{}" for a record.
Call JsonCall(std::string method, std::string target, std::string body) {
  return {std::move(method), std::move(target), std::move(body), {{"Content-Type", "application/json"}}};
}
// The body is only the closing delimiter of a multipart form whose boundary is "b", so the form
// has no parts. The boundary in the header and the one in the body must stay the same. An empty
// form is enough here because the scripted answer, not the upload, decides what is written back.
Call MultipartCall(std::string target) {
  return {"POST", std::move(target), "--b--\r\n", {{"Content-Type", "multipart/form-data; boundary=b"}}};
}

// One row: the request to send, the value the operation returns, and the exact answer expected on
// the wire. The same operation may appear in several rows with different answers, as GetAllActions
// does with an empty list and with no list at all.
struct CoreResponseResponseCase {
  // The key under which the answer is scripted. It must name the operation the call is routed to
  // and the same one given to the answer macro; the compiler does not tie this string to the
  // macro's token.
  std::string operation;
  Call call;
  // Type-erased because each operation has its own ResponseObject type and one array has to hold
  // them all.
  std::any answer;
  // Compared with the status actually written. The status in the answer macro only selects the
  // response type, so the two are stated separately and a type that writes a different number
  // makes the row fail.
  int status;
  std::string content_type;  // "" for none
  std::string body;          // as written, newline included
};

// Adds one table runner to the shared harness. Tests whose answer does not fit a row, such as
// streams or errors, put their answer into server_.script directly and check the response by hand.
class CoreResponsesTest : public ApiHarness {
 protected:
  // Scripts each answer alone, sends the call and compares what was written.
  template <class Cases>
  void ExpectAll(const Cases& cases) {
    // Each row is turned into the harness's own Case. The table is taken by reference to its array
    // type, so its length is known and any number of rows works. The trace joins operation, method
    // and target, for example "GetLang GET /core/user/settings/lang", to tell which row failed.
    RunTable(cases, [](const CoreResponseResponseCase& c) {
      return testing::Case{.call = c.call,
                           .op = c.operation,
                           .status = c.status,
                           .content_type = c.content_type,
                           .body = c.body,
                           .script =
                               [op = c.operation, answer = c.answer](ScriptedStrictServer& s) {
                                 // Removes answers left by an earlier row, so a call that reaches
                                 // the wrong operation cannot be answered by an old entry. The
                                 // clearing has to come before the new answer is set, or it would
                                 // remove that one too.
                                 s.script.clear();
                                 // Both values were copied into the lambda, so the script does not
                                 // depend on the row still being alive when it runs.
                                 s.script[op] = answer;
                               },
                           .trace = c.operation + " " + c.call.method + " " + c.call.target};
    });
  }
};

// The media type with no charset parameter, as the JSON response types write it. The review error
// answer further down writes a charset and therefore spells out its own value.
const std::string kJ = "application/json";

// Covers answers whose body is a single JSON object. Absent and empty are kept apart:
// GetAllActions given {"actions":[]} writes the empty list, while {} writes just {}. In the same
// way GetTemplate keeps "partition":0, "key":"" and "headers":{} because the input has them, and
// leaves out members the input does not have.
TEST_F(CoreResponsesTest, JsonRecordResponses) {
  // The inputs deliberately list members in another order than the output, so a writer that merely
  // echoed its input would fail. In the first row "pageCount" comes first in the input and last in
  // the output, the messageArgs keys z, a become a, z, and the fraction .120 is written as .12
  // with its +02:00 offset kept. When adding a row, write the expected text from the writer's
  // order, not from the input.
  const CoreResponseResponseCase cases[] = {
      // Audit log: date-times keep their offset and as many fraction digits
      // as they need; map keys are sorted.
      {"GetActions", GetCall("/core/actions"),
       JSON_ANSWER(GetActions, 200,
                   R"({"pageCount":3,"actions":[{"type":"BROKERS","subType":"EXPORT_BROKERS",)"
                   R"("messageArgs":{"z":"1","a":"<b>"},"login":"u","id":5,"creationDate":"2024-05-06T07:08:09.120+02:00"}]})"),
       200, kJ,
       R"({"actions":[{"creationDate":"2024-05-06T07:08:09.12+02:00","id":5,"login":"u",)"
       R"("messageArgs":{"a":"\u003cb\u003e","z":"1"},"subType":"EXPORT_BROKERS","type":"BROKERS"}],"pageCount":3})"
       "\n"},
      {"GetAllActions", JsonCall("POST", "/core/actions/all", "[]"), JSON_ANSWER(GetAllActions, 200, R"({"actions":[]})"),
       200, kJ, "{\"actions\":[]}\n"},
      {"GetAllActions", JsonCall("POST", "/core/actions/all", "[]"), JSON_ANSWER(GetAllActions, 200, "{}"), 200, kJ,
       "{}\n"},
      {"GetManagementBrokers", GetCall("/core/brokers/management"),
       JSON_ANSWER(GetManagementBrokers, 200,
                   R"({"pageCount":1,"brokers":[{"type":"REDIS","url":"redis://h:6379","name":"r","id":2},)"
                   R"({"type":"KSQLDB","verified":true}]})"),
       200, kJ,
       R"({"brokers":[{"id":2,"name":"r","type":"REDIS","url":"redis://h:6379"},{"type":"KSQLDB","verified":true}],)"
       R"("pageCount":1})"
       "\n"},
      {"GetAllBrokerConnections", GetCall("/core/brokers/management/all"),
       JSON_ANSWER(GetAllBrokerConnections, 200,
                   R"({"brokerTypes":[{"type":"NATS","brokers":[{"name":"n","id":1,"enabled":false}]},{}]})"),
       200, kJ, R"({"brokerTypes":[{"brokers":[{"enabled":false,"id":1,"name":"n"}],"type":"NATS"},{}]})" "\n"},
      {"ImportBrokers", MultipartCall("/core/brokers/management/import"),
       JSON_ANSWER(ImportBrokers, 200,
                   R"({"skippedCount":1,"overwrittenCount":0,"items":[{"warnings":{"k":["w"]},"type":"KAFKA",)"
                   R"("sourceName":"k","outcome":"RENAMED","name":"k-1","error":""}],"failedCount":0,"createdCount":2})"),
       200, kJ,
       R"({"createdCount":2,"failedCount":0,"items":[{"error":"","name":"k-1","outcome":"RENAMED",)"
       R"("sourceName":"k","type":"KAFKA","warnings":{"k":["w"]}}],"overwrittenCount":0,"skippedCount":1})"
       "\n"},
      {"PreviewBrokersImport", MultipartCall("/core/brokers/management/import/preview"),
       JSON_ANSWER(PreviewBrokersImport, 200,
                   R"({"sourceVersion":"1.2.3","items":[{"type":"NATS","name":"n","conflict":"NAME_EXISTS"}],)"
                   R"("exportedBy":"admin","exportedAt":"2026-01-02T03:04:05Z"})"),
       200, kJ,
       R"({"exportedAt":"2026-01-02T03:04:05Z","exportedBy":"admin","items":[{"conflict":"NAME_EXISTS","name":"n",)"
       R"("type":"NATS"}],"sourceVersion":"1.2.3"})"
       "\n"},
      {"IsFavorite", GetCall("/core/favorites/isFavorite?resourceName=t&type=TOPIC"),
       JSON_ANSWER(IsFavorite, 200, R"({"response":false})"), 200, kJ, "{\"response\":false}\n"},
      {"CreateUserGroup", JsonCall("POST", "/core/groups", R"({"name":"g"})"),
       JSON_ANSWER(CreateUserGroup, 200, R"({"name":"g","id":8,"brokers":[]})"), 200, kJ,
       "{\"brokers\":[],\"id\":8,\"name\":\"g\"}\n"},
      {"GetUserGroup", GetCall("/core/groups/7"), JSON_ANSWER(GetUserGroup, 200, R"({"id":7})"), 200, kJ,
       "{\"id\":7}\n"},
      {"UpdateUserGroup", JsonCall("PUT", "/core/groups/7", "{}"),
       JSON_ANSWER(UpdateUserGroup, 200, R"({"users":[{"login":"a&b"}],"id":7})"), 200, kJ,
       "{\"id\":7,\"users\":[{\"login\":\"a\\u0026b\"}]}\n"},
      // A zero offset is written as "Z".
      {"GetApplicationInfo", GetCall("/core/info"),
       JSON_ANSWER(GetApplicationInfo, 200, R"({"version":"1.4.0","released":"2026-03-04T05:06:07+00:00"})"), 200, kJ,
       "{\"released\":\"2026-03-04T05:06:07Z\",\"version\":\"1.4.0\"}\n"},
      {"GetNotifications", GetCall("/core/notifications"),
       JSON_ANSWER(GetNotifications, 200,
                   R"({"pageCount":0,"notifications":[{"unread":true,"type":"BROKERS","subType":"NEW_BROKER_CREATED",)"
                   R"("sentDate":"2024-05-06T07:08:09Z","sender":"system","messageArgs":{"broker":"k"},"id":1}]})"),
       200, kJ,
       R"({"notifications":[{"id":1,"messageArgs":{"broker":"k"},"sender":"system","sentDate":"2024-05-06T07:08:09Z",)"
       R"("subType":"NEW_BROKER_CREATED","type":"BROKERS","unread":true}],"pageCount":0})"
       "\n"},
      // The tours are always written, each flag too.
      {"GetOnboardingState", GetCall("/core/onboarding/state"), JSON_ANSWER(GetOnboardingState, 200, "{}"), 200, kJ,
       R"({"tours":{"brokers":false,"dashboard":false,"management":false,"rest":false,"scenarios":false}})" "\n"},
      {"GetOnboardingState", GetCall("/core/onboarding/state"),
       JSON_ANSWER(GetOnboardingState, 200, R"({"tours":{"rest":true,"brokers":true}})"), 200, kJ,
       R"({"tours":{"brokers":true,"dashboard":false,"management":false,"rest":true,"scenarios":false}})" "\n"},
      // Written as null when absent, never left out.
      {"GetReleaseNotesFrom", GetCall("/core/release-notes"), JSON_ANSWER(GetReleaseNotesFrom, 200, "{}"), 200, kJ,
       "{\"showReleaseNotesFrom\":null}\n"},
      {"GetReleaseNotesFrom", GetCall("/core/release-notes"),
       JSON_ANSWER(GetReleaseNotesFrom, 200, R"({"showReleaseNotesFrom":"2.1.0"})"), 200, kJ,
       "{\"showReleaseNotesFrom\":\"2.1.0\"}\n"},
      {"AddReview", MultipartCall("/core/reviews"),
       JSON_ANSWER(AddReview, 200,
                   R"({"rate":"GOOD","id":3,"creationDate":"2024-05-06T07:08:09Z","company":"ACME & Co",)"
                   R"("comment":"ok","author":"u"})"),
       200, kJ,
       R"({"author":"u","comment":"ok","company":"ACME \u0026 Co","creationDate":"2024-05-06T07:08:09Z","id":3,)"
       R"("rate":"GOOD"})"
       "\n"},
      {"CopyTemplate",
       Plain("POST", "/core/templates/copy/5?templateName=t&brokerName=b&queueName=q&brokerType=KAFKA"),
       JSON_ANSWER(CopyTemplate, 200, R"({"name":"t-copy","id":6})"), 200, kJ,
       "{\"id\":6,\"name\":\"t-copy\"}\n"},
      {"GetAllTemplatedQueues", GetCall("/core/templates/queues"),
       JSON_ANSWER(GetAllTemplatedQueues, 200,
                   R"({"publicCount":1,"inactivePublicCount":0,"inactiveCount":1,"inactive":[{"name":"old",)"
                   R"("isActive":false}],"count":2,"active":[{"name":"q","isActive":true}]})"),
       200, kJ,
       R"({"active":[{"isActive":true,"name":"q"}],"count":2,"inactive":[{"isActive":false,"name":"old"}],)"
       R"("inactiveCount":1,"inactivePublicCount":0,"publicCount":1})"
       "\n"},
      {"ShareTemplate", JsonCall("POST", "/core/templates/share/5", "{}"),
       JSON_ANSWER(ShareTemplate, 200, R"({"isShared":true,"id":5})"), 200, kJ, "{\"id\":5,\"isShared\":true}\n"},
      // The id is always written, 0 included.
      {"AddTemplate", JsonCall("POST", "/core/templates/b/q?brokerType=KAFKA&templateName=t", "{}"),
       JSON_ANSWER(AddTemplate, 200, "{}"), 200, kJ, "{\"id\":0}\n"},
      // The template inside is written in its union form.
      {"GetTemplate", GetCall("/core/templates/5"),
       JSON_ANSWER(GetTemplate, 200,
                   R"({"template":{"type":"KAFKA","partition":0,"keySerde":"String","key":"","headers":{},)"
                   R"("content":"{\"a\":1}"},"queue":{"name":"t"},"name":"n","creationDate":"2024-05-06T07:08:09Z"})"),
       200, kJ,
       R"({"creationDate":"2024-05-06T07:08:09Z","name":"n","queue":{"name":"t"},"template":{"content":"{\"a\":1}",)"
       R"("headers":{},"key":"","keySerde":"String","partition":0,"type":"KAFKA"}})"
       "\n"},
      {"UpdateTemplate", JsonCall("PUT", "/core/templates/5", "{}"),
       JSON_ANSWER(UpdateTemplate, 200, R"({"name":"n2","template":{"params":[{"value":"1","key":"a"}],"type":"REDIS"}})"),
       200, kJ, R"({"name":"n2","template":{"params":[{"key":"a","value":"1"}],"type":"REDIS"}})" "\n"},
      {"GetProfile", GetCall("/core/user"),
       JSON_ANSWER(GetProfile, 200,
                   R"({"surname":"S","role":"admin","name":"N","login":"l","id":1,"avatar":"/img/small/a.png"})"),
       200, kJ, R"({"avatar":"/img/small/a.png","id":1,"login":"l","name":"N","role":"admin","surname":"S"})" "\n"},
      {"GetProfileByUserId", GetCall("/core/user/profile/1"),
       JSON_ANSWER(GetProfileByUserId, 200,
                   R"({"surname":"S","skills":["c++","go"],"role":"r","name":"N","login":"l","description":"d",)"
                   R"("contacts":{"personalMail":"p@x","others":{"tg":"@n","icq":"1"},"number":"+1","corpMail":"c@x"},)"
                   R"("avatar":{"smallImageLink":"/s","largeImageLink":"/l"},"address":"A"})"),
       200, kJ,
       R"({"address":"A","avatar":{"largeImageLink":"/l","smallImageLink":"/s"},"contacts":{"corpMail":"c@x",)"
       R"("number":"+1","others":{"icq":"1","tg":"@n"},"personalMail":"p@x"},"description":"d","login":"l",)"
       R"("name":"N","role":"r","skills":["c++","go"],"surname":"S"})"
       "\n"},
      {"UpdateProfileByUserId", JsonCall("PUT", "/core/user/profile/1", "{}"),
       JSON_ANSWER(UpdateProfileByUserId, 200, R"({"skills":[],"contacts":{}})"), 200, kJ,
       "{\"contacts\":{},\"skills\":[]}\n"},
      // The default settings document.
      {"ResetSettings", Plain("DELETE", "/core/user/settings"),
       JSON_ANSWER(ResetSettings, 200,
                   R"({"theme":"SYSTEM","tableSettings":[],"searchSettings":{},"lock":false,"lang":"SYSTEM","brokersOrder":[]})"),
       200, kJ,
       R"({"brokersOrder":[],"lang":"SYSTEM","lock":false,"searchSettings":{},"tableSettings":[],"theme":"SYSTEM"})"
       "\n"},
      {"UpdateSettings", JsonCall("PUT", "/core/user/settings", "{}"),
       JSON_ANSWER(UpdateSettings, 200,
                   R"({"theme":"DARK","tableSettings":[{"columns":[{"name":"key","isVisible":false}]}],)"
                   R"("searchSettings":{"rabbitSearchSettings":{"seekDirectionSecond":"NEWEST_FIRST","onlyDurable":true},)"
                   R"("natsSearchSettings":{}},"showReleaseNotesFrom":"1.0"})"),
       200, kJ,
       R"({"searchSettings":{"natsSearchSettings":{},"rabbitSearchSettings":{"onlyDurable":true,)"
       R"("seekDirectionSecond":"NEWEST_FIRST"}},"showReleaseNotesFrom":"1.0",)"
       R"("tableSettings":[{"columns":[{"isVisible":false,"name":"key"}],"type":""}],"theme":"DARK"})"
       "\n"},
      {"GetLang", GetCall("/core/user/settings/lang"), JSON_ANSWER(GetLang, 200, R"({"lang":"EN"})"), 200, kJ,
       "{\"lang\":\"EN\"}\n"},
      {"GetLockStatus", GetCall("/core/user/settings/lock"), JSON_ANSWER(GetLockStatus, 200, R"({"response":true})"),
       200, kJ, "{\"response\":true}\n"},
      {"GetSearchSettings", GetCall("/core/user/settings/search"),
       JSON_ANSWER(GetSearchSettings, 200,
                   R"({"searchDepth":0,"redisSearchSettings":{"seekDirectionSecond":"OLDEST_FIRST"},)"
                   R"("artemisSearchSettings":{"onlyManagements":true,"onlyEnabled":false,"onlyDurable":true}})"),
       200, kJ,
       R"({"artemisSearchSettings":{"onlyDurable":true,"onlyEnabled":false,"onlyManagements":true},)"
       R"("redisSearchSettings":{"seekDirectionSecond":"OLDEST_FIRST"},"searchDepth":0})"
       "\n"},
      {"GetTheme", GetCall("/core/user/settings/theme"), JSON_ANSWER(GetTheme, 200, R"({"theme":"LIGHT"})"), 200, kJ,
       "{\"theme\":\"LIGHT\"}\n"},
  };
  // A row is compared as a whole string, so a missing newline, an extra space or a swapped member
  // fails it even where the JSON would mean the same.
  ExpectAll(cases);
}

// Covers answers whose body is a JSON array. An empty list must be written as [] and not as null,
// and an element with nothing set still keeps its place as {}, or as {"id":0} where the record
// always writes its id, as GetTemplateHeaders shows.
TEST_F(CoreResponsesTest, JsonListResponses) {
  // Some values here are chosen because a lossy path would change them. 9007199254740993 held as a
  // double would become 9007199254740992, and the group's "updated" time differs from a whole
  // second only by its last nanosecond digit, .000000001. Array elements keep their given order;
  // only the members inside them are ordered.
  const CoreResponseResponseCase cases[] = {
      // 2^53 + 1 keeps every digit.
      {"GetBrokers", GetCall("/core/brokers"),
       JSON_ANSWER(GetBrokers, 200,
                   R"([{"uptimeInMillis":9007199254740993,"type":"KAFKA","status":"RUNNING","running":true,)"
                   R"("retries":0,"name":"k","memUsed":1,"errorMessage":"","diskFree":-1},{}])"),
       200, kJ,
       R"([{"diskFree":-1,"errorMessage":"","memUsed":1,"name":"k","retries":0,"running":true,"status":"RUNNING",)"
       R"("type":"KAFKA","uptimeInMillis":9007199254740993},{}])"
       "\n"},
      {"GetBrokers", GetCall("/core/brokers"), JSON_ANSWER(GetBrokers, 200, "[]"), 200, kJ, "[]\n"},
      {"GetFavorites", GetCall("/core/favorites"),
       JSON_ANSWER(GetFavorites, 200,
                   R"([{"type":"TOPIC","resourcePath":"/a","resourceName":"t","brokerType":"KAFKA","brokerName":"k"}])"),
       200, kJ,
       R"([{"brokerName":"k","brokerType":"KAFKA","resourceName":"t","resourcePath":"/a","type":"TOPIC"}])" "\n"},
      {"AddFavorite", Plain("POST", "/core/favorites?resourceName=t&type=TOPIC"), JSON_ANSWER(AddFavorite, 200, "[]"),
       200, kJ, "[]\n"},
      {"GetUserGroups", GetCall("/core/groups"),
       JSON_ANSWER(GetUserGroups, 200,
                   R"([{"users":[{"surname":"S","smallImageLink":"/s.png","name":"N","login":"l","id":1}],)"
                   R"("updated":"2024-01-02T03:04:05.000000001Z","name":"g","id":7,"created":"2024-01-02T03:04:05Z",)"
                   R"("brokers":[1,2]}])"),
       200, kJ,
       R"([{"brokers":[1,2],"created":"2024-01-02T03:04:05Z","id":7,"name":"g","updated":"2024-01-02T03:04:05.000000001Z",)"
       R"("users":[{"id":1,"login":"l","name":"N","smallImageLink":"/s.png","surname":"S"}]}])"
       "\n"},
      {"GetUnreadNotifications", GetCall("/core/notifications/unread"),
       JSON_ANSWER(GetUnreadNotifications, 200, R"([{"unread":true,"id":2}])"), 200, kJ,
       "[{\"id\":2,\"unread\":true}]\n"},
      // Parameter values are unions: sorted keys, every member kept; the key
      // is always written.
      {"GetUserParameters", GetCall("/core/parameters"),
       JSON_ANSWER(GetUserParameters, 200, R"([{"value":{"type":"RANDOM_STRING","length":8,"b":"<"}},{"key":"k"}])"),
       200, kJ, R"([{"key":"","value":{"b":"\u003c","length":8,"type":"RANDOM_STRING"}},{"key":"k"}])" "\n"},
      {"SetUserParameters", JsonCall("POST", "/core/parameters", "[]"), JSON_ANSWER(SetUserParameters, 200, "[]"), 200,
       kJ, "[]\n"},
      {"GetAllTemplateHeaders", GetCall("/core/templates"),
       JSON_ANSWER(GetAllTemplateHeaders, 200,
                   R"([{"id":0},{"queue":{"type":"QUEUE","parent":"p","name":"q","isActive":true,"brokerType":"RABBITMQ",)"
                   R"("brokerName":"r"},"name":"t","isShared":false,"internal":true,"id":5,"creationDate":"2024-05-06T07:08:09Z"}])"),
       200, kJ,
       R"([{"id":0},{"creationDate":"2024-05-06T07:08:09Z","id":5,"internal":true,"isShared":false,"name":"t",)"
       R"("queue":{"brokerName":"r","brokerType":"RABBITMQ","isActive":true,"name":"q","parent":"p","type":"QUEUE"}}])"
       "\n"},
      {"GetTemplateHeaders", GetCall("/core/templates/b/q?brokerType=KAFKA"),
       JSON_ANSWER(GetTemplateHeaders, 200, R"([{"name":"a","id":1},{}])"), 200, kJ,
       "[{\"id\":1,\"name\":\"a\"},{\"id\":0}]\n"},
      {"GetAllUsers", GetCall("/core/user/all"), JSON_ANSWER(GetAllUsers, 200, R"([{"login":"x"},{}])"), 200, kJ,
       "[{\"login\":\"x\"},{}]\n"},
      // The order of the brokers is the user's, not sorted.
      {"GetBrokersOrder", GetCall("/core/user/settings/brokers"),
       JSON_ANSWER(GetBrokersOrder, 200, R"(["z","a","<m>"])"), 200, kJ, "[\"z\",\"a\",\"\\u003cm\\u003e\"]\n"},
      // Every table carries its type, every column its name.
      {"GetTableSettings", GetCall("/core/user/settings/table"),
       JSON_ANSWER(GetTableSettings, 200, R"([{"columns":[{"width":"10%"}]},{"type":"NATS_MESSAGE_TABLE"}])"), 200, kJ,
       R"([{"columns":[{"name":"","width":"10%"}],"type":""},{"type":"NATS_MESSAGE_TABLE"}])" "\n"},
  };
  // Same exact comparison as for the records, including the newline after the closing bracket.
  ExpectAll(cases);
}

// The five broker answers are written in the union form: the family's
// connection keys beside the broker's own members, all sorted, nested
// objects as they were, strings escaped inside the kept keys too.
TEST_F(CoreResponsesTest, BrokerResponsesCarryTheFamilyKeys) {
  // The first row shows where sorting stops. The top-level keys are sorted, with bootstrapServers
  // placed among the broker's own members, and the warnings map goes from b, a to a, b. The nested
  // "extra" object is passed through as raw text: its keys stay z, a and its numbers keep their
  // spelling, 1.50 and 1e3. A writer that parsed and rewrote it would lose both. An explicit null,
  // as in securityProperties, is kept as well.
  const CoreResponseResponseCase cases[] = {
      {"AddBroker", JsonCall("POST", "/core/brokers/management", R"({"type":"KAFKA"})"),
       JSON_ANSWER(AddBroker, 200,
                   R"({"type":"KAFKA","name":"k1","id":4,"enabled":true,"verified":false,"lastError":"",)"
                   R"("warnings":{"b":["x"],"a":[]},"bootstrapServers":"h:9092","extra":{"z":1,"a":[1.50,1e3]}})"),
       200, kJ,
       R"({"bootstrapServers":"h:9092","enabled":true,"extra":{"z":1,"a":[1.50,1e3]},"id":4,"lastError":"",)"
       R"("name":"k1","type":"KAFKA","verified":false,"warnings":{"a":[],"b":["x"]}})"
       "\n"},
      {"UpdateBroker", JsonCall("PUT", "/core/brokers/management", R"({"type":"ARTEMIS"})"),
       JSON_ANSWER(UpdateBroker, 200, R"({"type":"ARTEMIS","name":"a<1>","url":"tcp://h:61616?a=1&b=2"})"), 200, kJ,
       R"({"name":"a\u003c1\u003e","type":"ARTEMIS","url":"tcp://h:61616?a=1\u0026b=2"})" "\n"},
      {"CopyBrokerById", Plain("POST", "/core/brokers/management/copy/3?brokerName=x"),
       JSON_ANSWER(CopyBrokerById, 200, R"({"type":"RABBITMQ","host":"h","port":5672,"id":9})"), 200, kJ,
       R"({"host":"h","id":9,"port":5672,"type":"RABBITMQ"})" "\n"},
      {"DisableBrokerById", Plain("PUT", "/core/brokers/management/disable/3"),
       JSON_ANSWER(DisableBrokerById, 200, R"({"type":"ETCD","enabled":false,"verified":true,"securityProperties":null})"),
       200, kJ, R"({"enabled":false,"securityProperties":null,"type":"ETCD","verified":true})" "\n"},
      {"EnableBrokerById", Plain("PUT", "/core/brokers/management/enable/3"),
       JSON_ANSWER(EnableBrokerById, 200,
                   R"({"warnings":{"x":["w1","w2"]},"url":"h:3301","type":"TARANTOOL","lastError":"boom","enabled":true})"),
       200, kJ, R"({"enabled":true,"lastError":"boom","type":"TARANTOOL","url":"h:3301","warnings":{"x":["w1","w2"]}})" "\n"},
      // A record nobody filled still writes its family word.
      {"EnableBrokerById", Plain("PUT", "/core/brokers/management/enable/3"), JSON_ANSWER(EnableBrokerById, 200, "{}"),
       200, kJ, "{\"type\":\"\"}\n"},
  };
  ExpectAll(cases);

  // A broker whose kept text is not an object cannot be written: the answer
  // is the error, with no part of the broker.
  AddBroker200JSONResponse bad;
  // Replaces the kept text with valid JSON that is an array. The broker's own members can be
  // merged only into an object, so encoding has to fail although the text itself parses.
  bad.set_union_json(std::string("[1,2]"));
  // Set by hand because the expected body is only partly fixed, which a table row with its exact
  // comparison cannot express.
  server_.script["AddBroker"] = AddBrokerResponseObject(bad);
  auto x = Json("POST", "/core/brokers/management", R"({"type":"KAFKA"})");
  // The scripted type stands for a 200, so a 500 here shows that the body is encoded before the
  // status goes out. If the status were written first, it could no longer be changed when encoding
  // fails.
  EXPECT_EQ(x->response().status(), 500);
  // Only the start is checked, which leaves the wording of the message free to change.
  EXPECT_TRUE(x->response().body().starts_with("{\"error\":")) << x->response().body();
  // The kept text must appear nowhere, neither as half-written output nor quoted inside the error
  // message.
  EXPECT_EQ(x->response().body().find("[1,2]"), std::string::npos) << x->response().body();
}

// Answers made of a status alone. The empty content type in each row means the header must be
// absent, not merely blank.
TEST_F(CoreResponsesTest, EmptyResponses) {
  // The two onboarding operations answer 204 and the rest answer 200 with an empty body. Bodies in
  // this table belong to the requests, for example {"section":"rest"} for CompleteOnboarding; the
  // expected response text is empty in each row.
  const CoreResponseResponseCase cases[] = {
      {"DeleteBrokerById", Plain("DELETE", "/core/brokers/management/3"), EMPTY_ANSWER(DeleteBrokerById, 200), 200, "",
       ""},
      {"DeleteFavorite", Plain("DELETE", "/core/favorites?resourceName=q&type=QUEUE"), EMPTY_ANSWER(DeleteFavorite, 200),
       200, "", ""},
      {"DeleteUserGroup", Plain("DELETE", "/core/groups/3"), EMPTY_ANSWER(DeleteUserGroup, 200), 200, "", ""},
      {"MarkAllUnreadNotificationAsRead", Plain("PUT", "/core/notifications/read"),
       EMPTY_ANSWER(MarkAllUnreadNotificationAsRead, 200), 200, "", ""},
      {"MarkNotificationAsReadById", Plain("PUT", "/core/notifications/read/4"),
       EMPTY_ANSWER(MarkNotificationAsReadById, 200), 200, "", ""},
      {"MarkNotificationAsUnreadById", Plain("PUT", "/core/notifications/unread/4"),
       EMPTY_ANSWER(MarkNotificationAsUnreadById, 200), 200, "", ""},
      {"DeleteNotificationById", Plain("DELETE", "/core/notifications/4"), EMPTY_ANSWER(DeleteNotificationById, 200),
       200, "", ""},
      {"CompleteOnboarding", JsonCall("POST", "/core/onboarding/complete", R"({"section":"rest"})"),
       EMPTY_ANSWER(CompleteOnboarding, 204), 204, "", ""},
      {"ResetOnboarding", Plain("POST", "/core/onboarding/reset"), EMPTY_ANSWER(ResetOnboarding, 204), 204, "", ""},
      {"DeleteTemplate", Plain("DELETE", "/core/templates/5"), EMPTY_ANSWER(DeleteTemplate, 200), 200, "", ""},
      {"UpdateBrokersOrder", JsonCall("PUT", "/core/user/settings/brokers", R"(["a"])"),
       EMPTY_ANSWER(UpdateBrokersOrder, 200), 200, "", ""},
  };
  ExpectAll(cases);
}


// Gives its text, then fails every further read.
class FailingSource : public ByteSource {
 public:
  // The counter belongs to the caller and is only pointed to, so it must outlive the source and
  // everything that shares it.
  FailingSource(std::string data, int* closed) : data_(std::move(data)), closed_(closed) {}
  // The first call hands over up to n bytes and the later ones return the error. With "first
  // part", which is 10 bytes, a buffer of 10 or more gets 10 and then the failure. The source
  // therefore never reports a normal end, and a copy loop that reads on must meet the error after
  // some data has already been delivered.
  Result<size_t> Read(char* buf, size_t n) override {
    if (done_) return std::unexpected(Error("sealed export: read failed"));
    // Limits the copy to what the caller's buffer can take; without it a small buffer would be
    // overrun.
    size_t k = std::min(n, data_.size());
    std::copy_n(data_.data(), k, buf);
    // Set on the first read whatever its size, and never reset, so one source serves one response.
    done_ = true;
    return k;
  }
  // Counts calls instead of setting a flag, so that a second close shows up as 2 and a forgotten
  // one as 0.
  void Close() override { ++*closed_; }

 private:
  std::string data_;
  bool done_ = false;
  int* closed_;
};

// The broker export: the sealed text streamed as sent, with its length and
// the two headers when they are set; the body closed once.
TEST_F(CoreResponsesTest, ExportDownloadCarriesItsHeaders) {
  // The two optionals keep "not set" apart from a set value: a count of 0 must be sent as "0",
  // while nullopt must produce no header. The length has no such distinction, and there 0 means
  // that no Content-Length is written.
  struct Case {
    int64_t content_length;
    std::optional<std::string> disposition;
    std::optional<int64_t> count;
    std::map<std::string, std::string> headers;  // "" for a header that must be missing
  };
  const std::string sealed(70000, 'x');  // longer than one piece of the copy
  // The rows with length 0 still stream the full 70000 bytes. That checks that the length comes
  // from the field and is not measured from the body, and that a missing length does not cut the
  // stream short.
  const Case cases[] = {
      {70000, "attachment; filename=\"zevu-brokers-2026-12-16.zevuexp\"", 3,
       {{"Content-Length", "70000"},
        {"Content-Disposition", "attachment; filename=\"zevu-brokers-2026-12-16.zevuexp\""},
        {"X-Zevu-Exported-Count", "3"}}},
      {0, std::nullopt, std::nullopt,
       {{"Content-Length", ""}, {"Content-Disposition", ""}, {"X-Zevu-Exported-Count", ""}}},
      // The disposition text is set unchanged; a count of 0 is still sent.
      {0, "attachment; filename=\"a \\\"b\\\".zevuexp\"", 0,
       {{"Content-Length", ""},
        {"Content-Disposition", "attachment; filename=\"a \\\"b\\\".zevuexp\""},
        {"X-Zevu-Exported-Count", "0"}}},
  };
  // A plain loop instead of the table runner, because each pass needs its own close counter that
  // is checked after the response has finished.
  for (const auto& c : cases) {
    int closed = 0;
    ExportBrokers200ApplicationoctetStreamResponse dl;
    // A source is used up by one response, so each pass makes a new one. Holding it in a
    // shared_ptr means that copies of the response, made while it is wrapped and scripted, all
    // refer to the same source, and the counter sees the closes of every copy together.
    dl.Body = std::make_shared<CountingSource>(sealed, &closed);
    dl.ContentLength = c.content_length;
    dl.Headers.ContentDisposition = c.disposition;
    dl.Headers.XZevuExportedCount = c.count;
    server_.script["ExportBrokers"] = ExportBrokersResponseObject(dl);
    Run({.call = BodyCall("POST", "/core/brokers/management/export", R"({"brokerNames":["k1"],"secret":"12345678"})"),
         .op = "ExportBrokers",
         .status = 200,
         .content_type = "application/octet-stream",
         .body = sealed,
         .headers = c.headers,
         .trace = std::to_string(c.content_length)});
    // Checked after Run has returned, when the copy is over. It has to be exactly one for rows
    // with and without a length.
    EXPECT_EQ(closed, 1);
  }

  // The sealed text fails half-way: the answer already begun stays as it
  // is (no error body after it) and the body is still closed once.
  int closed = 0;
  ExportBrokers200ApplicationoctetStreamResponse dl;
  dl.Body = std::make_shared<FailingSource>("first part", &closed);
  // Announces 100 bytes while the source gives only 10 before it fails, so the answer ends short
  // of its own length.
  dl.ContentLength = 100;
  server_.script["ExportBrokers"] = ExportBrokersResponseObject(dl);
  auto x = Json("POST", "/core/brokers/management/export", R"({"brokerNames":["k1"],"secret":"12345678"})");
  // Unlike the broker that could not be encoded, a stream sends its status and headers before the
  // source is read to the end. By the time the read fails the 200 is out and cannot turn into a
  // 500.
  EXPECT_EQ(x->response().status(), 200);
  EXPECT_EQ(x->response().headers().Get("Content-Type"), "application/octet-stream");
  // Compared in full, so an error object appended after the 10 delivered bytes would fail here.
  EXPECT_EQ(x->response().body(), "first part");
  // The failing path must close the body too, and must not close it a second time while handling
  // the error.
  EXPECT_EQ(closed, 1);
}

// Own writers: the image bytes with the image's type, and the review
// handler's error answer with its own status and media type.
TEST_F(CoreResponsesTest, OwnWriters) {
  // The length is given twice: as the number set on the response and as the header text expected
  // from it, where "" means the header must be missing.
  struct Case {
    std::string content_type;
    int64_t content_length;
    std::string length_header;
  };
  // The body is the same 4 bytes in both rows. With the length set to 4 the header reads "4"; with
  // 0 it is left out and the bytes are still sent. The media type also changes, which shows that
  // it comes from the response and not from the .png in the path.
  const Case images[] = {
      {"image/png", 4, "4"},
      {"application/octet-stream", 0, ""},
  };
  RunTable(images, [](const Case& c) {
    GetImageBytesResponse img;
    // The hex escape ends at P, which is not a hex digit, so the text is the byte 0x89 followed by
    // three letters. That byte is not valid UTF-8 on its own, so any treatment of the body as text
    // could change it.
    img.Body = StringSource("\x89PNG");
    img.ContentType = c.content_type;
    img.ContentLength = c.content_length;
    // The script captures a copy of the response, since the local one is gone once this function
    // returns and the script runs later.
    return testing::Case{
        .call = {"GET", "/core/resources/images/small/a.png"},
        .op = "GetImage",
        .status = 200,
        .content_type = c.content_type,
        .body = "\x89PNG",
        .headers = {{"Content-Length", c.length_header}},
        .script = [img](ScriptedStrictServer& s) { s.script["GetImage"] = GetImageResponseObject(img); }};
  });

  AddReviewJSONErrorResponse failed;
  // Contains <, > and & so that the escaping is checked for this writer as well, which does not go
  // through the table of JSON responses.
  failed.error = "telegram: <bot> unreachable & down";
  server_.script["AddReview"] = AddReviewResponseObject(failed);
  auto x = Serve(MultipartCall("/core/reviews"));
  // The 502 is never set in this test: it comes from the response type itself, which has no status
  // in its name.
  EXPECT_EQ(x->response().status(), 502);
  EXPECT_EQ(x->response().headers().Get("Content-Type"), "application/json; charset=UTF-8");
  EXPECT_EQ(x->response().body(), "{\"error\":\"telegram: \\u003cbot\\u003e unreachable \\u0026 down\"}\n");
}

// Operation errors reach the central error handler unchanged; a response
// value is never written then.
TEST_F(CoreResponsesTest, OperationErrorsAreAnswered) {
  // An error takes the place of the response value under the same key, which makes the operation
  // fail instead of answering. This one carries its own status, 404, and the client must see both
  // that status and the message.
  server_.script["GetBrokersOrder"] = HttpError(404, "user settings not found");
  auto x = Get("/core/user/settings/brokers");
  EXPECT_EQ(x->response().status(), 404);
  EXPECT_EQ(x->response().body(), Err("user settings not found"));

  // A plain Error has no status, so it is answered as 500. Its message still reaches the body in
  // full, including the part after the second colon.
  server_.script["ResetSettings"] = Error("failed to reset settings: disk I/O error");
  x = Serve(Plain("DELETE", "/core/user/settings"));
  EXPECT_EQ(x->response().status(), 500);
  EXPECT_EQ(x->response().body(), Err("failed to reset settings: disk I/O error"));
}

}  // namespace
}  // namespace zevu::api
