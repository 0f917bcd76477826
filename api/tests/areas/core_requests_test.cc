// Request side of the core operations (audit log, avatar, brokers, FAQ,
// favorites, features, groups, info, lookup, notifications, onboarding,
// parameters, release notes, resources, reviews, templates, user): each
// body decodes into the operation's request object beside its path and
// query values, and malformed bodies are refused before the facade runs.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "api/gen/actions/types.h"
#include "api/gen/avatar/types.h"
#include "api/gen/brokers/types.h"
#include "api/gen/faq/types.h"
#include "api/gen/favorites/types.h"
#include "api/gen/features/types.h"
#include "api/gen/groups/types.h"
#include "api/gen/info/types.h"
#include "api/gen/lookup/types.h"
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
using testing::Check;
using testing::Err;
using testing::FromJson;
using testing::kNoOperation;
using testing::SeenIs;
using testing::ToJson;

// Drives the API through ApiHarness with tables of calls, and states for each call which operation
// it reaches, what the request object holds and how the decoded body reads when written back as
// JSON. A lambda handed to RunTable turns each table row into a testing::Case, and the checks
// fetch the recorded request object from ScriptedStrictServer with Last. Refused calls expect
// kNoOperation together with a status and an error text. The table from MalformedOps serves two
// tests, which divide its text checks between them by the known_fault flag. Expected bodies are
// plain texts, so key order and escaping are part of what a row states.
class CoreRequestsTest : public ApiHarness {};

// The decoded body of the last call, as the interface writes it.
template <class Req>
std::string CoreRequestBodyText(const ScriptedStrictServer& s) {
  // Req has to be the request type of the operation the row reaches, since Last looks up the
  // recorded object by that type. A row that names one operation and instantiates this helper for
  // another would read the wrong record.
  const auto& body = s.Last<Req>().Body;
  // An absent body gets a marker that is not valid JSON, so it can't be confused with a decoded
  // value, not even an empty one such as {"type":""}. EmptyAndTruncatedBodies depends on this
  // difference.
  return body ? ToJson(*body) : std::string("<absent>");
}

// One representative body per JSON operation: the operation is reached with
// its path and query values bound and the body decoded by its record's
// rules (declared order, unknown members dropped, keys matched without
// regard to case, the last of duplicate keys winning; union records keep
// every member and write their keys in ascending order).
TEST_F(CoreRequestsTest, JsonBodiesReachTheOperation) {
  // One row is a call plus three views of its outcome: the operation reached, the body written
  // back, and the typed fields. The text shows what was kept, dropped or reordered, while the
  // fields show that values landed in the right members and types.
  struct Case {
    std::string method, target, body, operation;
    // A plain function pointer lets rows for different request types share one table: each row
    // stores its own instance of CoreRequestBodyText, and the type of the body stays hidden behind
    // the std::string it returns.
    std::string (*text)(const ScriptedStrictServer&);
    std::string want;
    // Null in rows where the written body already says everything, such as the two onboarding rows
    // with a missing or unlisted section. Path and query values don't appear in the body text, so
    // they need a check here.
    Check check;
  };
  const Case cases[] = {
      {"POST", "/core/actions/all?search=exp&page=2&perPage=20&types=BROKERS&types=TEMPLATES",
       R"([{"surname":"Doe","login":"jd","id":12,"bogus":true,"smallImageLink":"/s.png","name":"John"},{"LOGIN":"x"}])",
       "GetAllActions", &CoreRequestBodyText<GetAllActionsRequestObject>,
       R"([{"id":12,"login":"jd","name":"John","smallImageLink":"/s.png","surname":"Doe"},{"login":"x"}])",
       [](const ScriptedStrictServer& s) {
         // The body sends surname first and id third, yet comes back with id first, and "bogus" is
         // gone. The second element sends "LOGIN" and comes back as "login" with no other member,
         // so members that were not sent stay absent instead of turning into 0 or "".
         const auto& rq = s.Last<GetAllActionsRequestObject>();
         EXPECT_EQ(rq.Params.Search, "exp");
         EXPECT_EQ(rq.Params.Page, 2);
         EXPECT_EQ(rq.Params.PerPage, 20);
         // The ASSERT forms guard what follows: they leave this lambda at once on failure, so the
         // list is not dereferenced or indexed when it is absent or too short. They return from
         // the lambda only, and the test function itself goes on.
         ASSERT_TRUE(rq.Params.Types.has_value());
         ASSERT_EQ(rq.Params.Types->size(), 2u);
         // The query names "types" twice, and the two values form one list in the order sent:
         // BROKERS at index 0, TEMPLATES at index 1.
         EXPECT_EQ((*rq.Params.Types)[1], "TEMPLATES");
         ASSERT_EQ(rq.Body->size(), 2u);
         EXPECT_EQ((*rq.Body)[0].id, 12);
       }},
      // A Kafka connection: the nested security object passes unchanged,
      // the top-level keys come out sorted.
      {"POST", "/core/brokers/management?force=true",
       R"({"type":"KAFKA","name":"k1","bootstrapServers":"h:9092","securityProperties":{"protocol":"SASL_SSL","mechanismSasl":"PLAIN"}})",
       "AddBroker", &CoreRequestBodyText<AddBrokerRequestObject>,
       R"({"bootstrapServers":"h:9092","name":"k1","securityProperties":{"protocol":"SASL_SSL","mechanismSasl":"PLAIN"},"type":"KAFKA"})",
       [](const ScriptedStrictServer& s) {
         // Only the outer keys are sorted here: "type" moves from first to last, while inside
         // securityProperties "protocol" stays ahead of "mechanismSasl", although sorting would
         // swap them.
         const auto& rq = s.Last<AddBrokerRequestObject>();
         EXPECT_EQ(rq.Params.Force, true);
         EXPECT_EQ(rq.Body->name, "k1");
         EXPECT_EQ(rq.Body->type, "KAFKA");
       }},
      // A RabbitMQ connection whose port is sent as text and whose key store
      // carries keys of its own: the broker record checks only its own
      // members, so everything else reaches the registry as sent. Own
      // members match their keys exactly ("NAME" is not "name").
      {"PUT", "/core/brokers/management?force=false",
       R"({"id":7,"type":"RABBITMQ","host":"mq","port":"5672","NAME":"upper","enabled":false,)"
       R"("warnings":{"tls":["self-signed"],"auth":[]},)"
       R"("securityProperties":{"keystore":{"format":"PEM","certificateId":3,"custom":1}}})",
       "UpdateBroker", &CoreRequestBodyText<UpdateBrokerRequestObject>,
       R"({"NAME":"upper","enabled":false,"host":"mq","id":7,"port":"5672",)"
       R"("securityProperties":{"keystore":{"format":"PEM","certificateId":3,"custom":1}},)"
       R"("type":"RABBITMQ","warnings":{"auth":[],"tls":["self-signed"]}})",
       [](const ScriptedStrictServer& s) {
         // Sorting is by character code, so "NAME" comes before "enabled" because capitals precede
         // small letters. The own member "warnings" is rewritten as well, with "auth" now ahead of
         // "tls", whereas the contents of securityProperties keep the order they were sent in.
         const auto& rq = s.Last<UpdateBrokerRequestObject>();
         EXPECT_EQ(rq.Params.Force, false);
         EXPECT_EQ(rq.Body->id, 7);
         // "NAME":"upper" was sent, but union records match their own keys exactly, so name stays
         // without a value while the unknown key is still carried along. In the plain records the
         // same spelling would have filled the member, as the group row shows.
         EXPECT_FALSE(rq.Body->name.has_value());
         EXPECT_EQ(rq.Body->enabled, false);
       }},
      {"POST", "/core/brokers/management/export",
       R"({"secret":"correct horse","brokerNames":["k1","mq <prod>"],"extra":1,"secret":"battery staple"})",
       "ExportBrokers", &CoreRequestBodyText<ExportBrokersRequestObject>,
       R"({"brokerNames":["k1","mq \u003cprod\u003e"],"secret":"battery staple"})",
       [](const ScriptedStrictServer& s) {
         // "secret" occurs twice in the body, first as "correct horse" and then as "battery
         // staple". The later one replaces the earlier, and only one key is written back. The
         // unknown "extra" is dropped, since this is not a union record.
         EXPECT_EQ(s.Last<ExportBrokersRequestObject>().Body->secret, "battery staple");
       }},
      {"POST", "/core/groups",
       R"({"users":[{"login":"ann","id":1,"role":"x"}],"updated":"2024-05-06T07:08:09.500+02:00",)"
       R"("NAME":"ops","id":3,"created":"2024-01-02T03:04:05Z","brokers":[4,9007199254740993]})",
       "CreateUserGroup", &CoreRequestBodyText<CreateUserGroupRequestObject>,
       R"({"brokers":[4,9007199254740993],"created":"2024-01-02T03:04:05Z","id":3,"name":"ops",)"
       R"("updated":"2024-05-06T07:08:09.5+02:00","users":[{"id":1,"login":"ann"}]})",
       [](const ScriptedStrictServer& s) {
         // Several record rules meet in this row. "NAME" fills name, the user's undeclared "role"
         // is dropped, and the time 07:08:09.500+02:00 is written back as 07:08:09.5+02:00: the
         // trailing zeros of the fraction go, but the offset is kept and not converted to UTC.
         const auto& body = *s.Last<CreateUserGroupRequestObject>().Body;
         ASSERT_TRUE(body.brokers.has_value());
         // 9007199254740993 is 2^53 + 1, the first whole number a double can't hold. If ids passed
         // through a floating-point value on the way, this one would come back as
         // 9007199254740992, so the row pins down exact 64-bit decoding.
         EXPECT_EQ((*body.brokers)[1], 9007199254740993);
         EXPECT_EQ(body.name, "ops");
       }},
      {"PUT", "/core/groups/42", R"({"name":"renamed","users":[]})", "UpdateUserGroup",
       &CoreRequestBodyText<UpdateUserGroupRequestObject>, R"({"name":"renamed","users":[]})",
       [](const ScriptedStrictServer& s) {
         const auto& rq = s.Last<UpdateUserGroupRequestObject>();
         EXPECT_EQ(rq.Id, 42);
         // An empty list is different from no list: "users":[] gives a member that has a value and
         // no elements, and it is written back as []. Had the key been left out, the member would
         // be absent and the text would not mention it.
         ASSERT_TRUE(rq.Body->users.has_value());
         EXPECT_TRUE(rq.Body->users->empty());
       }},
      {"POST", "/core/onboarding/complete", R"({"section":"scenarios"})", "CompleteOnboarding",
       &CoreRequestBodyText<CompleteOnboardingRequestObject>, R"({"section":"scenarios"})",
       [](const ScriptedStrictServer& s) {
         EXPECT_EQ(s.Last<CompleteOnboardingRequestObject>().Body->section, "scenarios");
       }},
      // The section is always written, also when it was not sent; its text is
      // never checked against the sections.
      {"POST", "/core/onboarding/complete", R"({"other":1})", "CompleteOnboarding",
       &CoreRequestBodyText<CompleteOnboardingRequestObject>, R"({"section":""})", nullptr},
      {"POST", "/core/onboarding/complete", R"({"section":"nowhere"})", "CompleteOnboarding",
       &CoreRequestBodyText<CompleteOnboardingRequestObject>, R"({"section":"nowhere"})", nullptr},
      // Parameter values are unions: every member kept, keys sorted; the
      // parameter's key is always written.
      {"POST", "/core/parameters",
       R"([{"key":"orderId","value":{"type":"RANDOM_LONG","min":1,"max":9.50,"note":"a&b"}},{"value":{"type":"STRING","value":"x"}},{"key":"k"}])",
       "SetUserParameters", &CoreRequestBodyText<SetUserParametersRequestObject>,
       R"([{"key":"orderId","value":{"max":9.50,"min":1,"note":"a\u0026b","type":"RANDOM_LONG"}},)"
       R"({"key":"","value":{"type":"STRING","value":"x"}},{"key":"k"}])",
       [](const ScriptedStrictServer& s) {
         // The three elements cover a full parameter, one without a key and one without a value.
         // The missing key is written as "", but the missing value is left out altogether. Inside
         // the union the number 9.50 keeps its trailing zero, so it is carried as text and not as
         // a parsed number.
         const auto& body = *s.Last<SetUserParametersRequestObject>().Body;
         ASSERT_EQ(body.size(), 3u);
         EXPECT_EQ(body[0].key, "orderId");
         // Checked before body[0].value is dereferenced on the next line. The third element shows
         // the opposite case, where no value was sent and the member has to stay empty.
         ASSERT_TRUE(body[0].value.has_value());
         EXPECT_EQ(body[0].value->type, "RANDOM_LONG");
         EXPECT_FALSE(body[2].value.has_value());
       }},
      {"POST", "/core/templates/share/with/bob", R"({"templateIds":[3,4],"comment":"for you"})",
       "ShareTemplatesWithUser", &CoreRequestBodyText<ShareTemplatesWithUserRequestObject>,
       R"({"comment":"for you","templateIds":[3,4]})",
       [](const ScriptedStrictServer& s) {
         // The login comes from the last path segment and the ids from the body, so this row shows
         // both sources meeting in one request object.
         const auto& rq = s.Last<ShareTemplatesWithUserRequestObject>();
         EXPECT_EQ(rq.Login, "bob");
         ASSERT_TRUE(rq.Body->templateIds.has_value());
         EXPECT_EQ((*rq.Body->templateIds)[1], 4);
       }},
      {"POST", "/core/templates/share/15",
       R"({"userDtos":[{"login":"ann","id":2,"x":0},{}],"comment":"<see>"})", "ShareTemplate",
       &CoreRequestBodyText<ShareTemplateRequestObject>,
       R"({"comment":"\u003csee\u003e","userDtos":[{"id":2,"login":"ann"},{}]})",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<ShareTemplateRequestObject>().Id, 15); }},
      // A Kafka template: own members ("params", "paramsV1", "type") are
      // written from their records, so undeclared keys inside a legacy
      // parameter are dropped; everything else stays as sent.
      {"POST", "/core/templates/k1/orders?brokerType=KAFKA&templateName=new%20order&parent=p&internal=true",
       R"({"type":"KAFKA","key":"","content":"{\"id\":1}","headers":{"b":"2","a":"1"},"partition":0,)"
       R"("params":[{"value":"v","type":"STRING","key":"id","junk":1}],)"
       R"("paramsV1":[{"key":"n","value":{"type":"RANDOM_UUID","x":[1,2]}}]})",
       "AddTemplate", &CoreRequestBodyText<AddTemplateRequestObject>,
       R"({"content":"{\"id\":1}","headers":{"b":"2","a":"1"},"key":"",)"
       R"("params":[{"key":"id","type":"STRING","value":"v"}],)"
       R"("paramsV1":[{"key":"n","value":{"type":"RANDOM_UUID","x":[1,2]}}],"partition":0,"type":"KAFKA"})",
       [](const ScriptedStrictServer& s) {
         // Four sources of values are told apart here: two path segments, the query, the
         // template's own members and the keys it merely carries. In "params" the entry is
         // rewritten as key, type, value and loses "junk". In "paramsV1" the value is itself a
         // union, so its unknown "x" survives. The empty "key" is also kept, as it was sent.
         const auto& rq = s.Last<AddTemplateRequestObject>();
         EXPECT_EQ(rq.BrokerName, "k1");
         EXPECT_EQ(rq.QueueName, "orders");
         EXPECT_EQ(rq.Params.BrokerType, "KAFKA");
         // The query carries new%20order, and the operation has to see the decoded text with a
         // real space.
         EXPECT_EQ(rq.Params.TemplateName, "new order");
         EXPECT_EQ(rq.Params.Parent, "p");
         EXPECT_EQ(rq.Params.Internal, true);
         ASSERT_TRUE(rq.Body.has_value());
         EXPECT_EQ(rq.Body->type, "KAFKA");
       }},
      {"PUT", "/core/templates/9",
       R"({"template":{"type":"RABBITMQ","payload":"hi","deliveryMode":"PERSISTENT"},"queue":{"type":"QUEUE",)"
       R"("parent":"/","name":"q1","isActive":true,"brokerType":"RABBITMQ","brokerName":"mq"},"name":"t",)"
       R"("creationDate":"2024-05-06T07:08:09Z","id":99})",
       "UpdateTemplate", &CoreRequestBodyText<UpdateTemplateRequestObject>,
       R"({"creationDate":"2024-05-06T07:08:09Z","name":"t","queue":{"brokerName":"mq","brokerType":"RABBITMQ",)"
       R"("isActive":true,"name":"q1","parent":"/","type":"QUEUE"},)"
       R"("template":{"deliveryMode":"PERSISTENT","payload":"hi","type":"RABBITMQ"}})",
       [](const ScriptedStrictServer& s) {
         // The body also sends "id":99, which is missing from the wanted text because the record
         // does not take it. The id the operation works with is the 9 from the path, so a body
         // can't redirect the update to another template.
         const auto& rq = s.Last<UpdateTemplateRequestObject>();
         EXPECT_EQ(rq.Id, 9);
         // The queue is an optional nested record, so its presence is asserted before reading
         // through it. The template beside it is a union and comes back with sorted keys, which
         // puts "deliveryMode" ahead of "payload" and "type".
         ASSERT_TRUE(rq.Body->queue.has_value());
         EXPECT_EQ(rq.Body->queue->isActive, true);
       }},
      {"PUT", "/core/user/profile/5",
       R"({"surname":"Doe","skills":["c++","sql"],"name":"John","contacts":{"personalMail":"j@home",)"
       R"("others":{"tg":"@jd","icq":"1"},"number":"+100","corpMail":"j@corp","fax":"0"},)"
       R"("avatar":{"smallImageLink":"/s","largeImageLink":"/l"},"address":"Main st."})",
       "UpdateProfileByUserId", &CoreRequestBodyText<UpdateProfileByUserIdRequestObject>,
       R"({"address":"Main st.","avatar":{"largeImageLink":"/l","smallImageLink":"/s"},)"
       R"("contacts":{"corpMail":"j@corp","number":"+100","others":{"icq":"1","tg":"@jd"},"personalMail":"j@home"},)"
       R"("name":"John","skills":["c++","sql"],"surname":"Doe"})",
       [](const ScriptedStrictServer& s) {
         // Dropping unknown members also works one level down: "fax" inside contacts is gone.
         // "others" is a free map instead, so its keys are all kept and written sorted, with "icq"
         // ahead of "tg".
         const auto& rq = s.Last<UpdateProfileByUserIdRequestObject>();
         EXPECT_EQ(rq.Id, 5);
         ASSERT_TRUE(rq.Body->contacts.has_value());
         EXPECT_EQ(rq.Body->contacts->number, "+100");
       }},
      {"PUT", "/core/user/settings",
       R"({"theme":"DARK","tableSettings":[{"type":"KAFKA_MESSAGE_TABLE","columns":[{"width":"120px","name":"key",)"
       R"("isVisible":true},{"name":"value"}]}],"showReleaseNotesFrom":"1.0","searchSettings":{"searchDepth":100,)"
       R"("onlyFavorites":true,"kafkaSearchSettings":{"showInternal":false,"seekType":"LATEST","seekDirection":"BACKWARD"},)"
       R"("artemisSearchSettings":{"seekDirectionSecond":"NEWEST_FIRST","onlyNotEmpty":true,"hasConsumers":true},)"
       R"("redisSearchSettings":{}},"lock":true,"lang":"RU","brokersOrder":["b","a"]})",
       "UpdateSettings", &CoreRequestBodyText<UpdateSettingsRequestObject>,
       R"({"brokersOrder":["b","a"],"lang":"RU","lock":true,"searchSettings":{"artemisSearchSettings":)"
       R"({"hasConsumers":true,"onlyNotEmpty":true,"seekDirectionSecond":"NEWEST_FIRST"},"kafkaSearchSettings":)"
       R"({"seekDirection":"BACKWARD","seekType":"LATEST","showInternal":false},"onlyFavorites":true,)"
       R"("redisSearchSettings":{},"searchDepth":100},"showReleaseNotesFrom":"1.0","tableSettings":[{"columns":)"
       R"([{"isVisible":true,"name":"key","width":"120px"},{"name":"value"}],"type":"KAFKA_MESSAGE_TABLE"}],"theme":"DARK"})",
       [](const ScriptedStrictServer& s) {
         // Covers settings nested several records deep. An empty redisSearchSettings object stays
         // present and is written as {}, and the second table column, sent with a name only, comes
         // back without width or isVisible. Absent members are thus left out at each depth, not
         // filled with defaults.
         const auto& body = *s.Last<UpdateSettingsRequestObject>().Body;
         ASSERT_TRUE(body.searchSettings.has_value());
         EXPECT_EQ(body.searchSettings->searchDepth, 100);
         ASSERT_TRUE(body.tableSettings.has_value());
         EXPECT_EQ((*body.tableSettings)[0].type, "KAFKA_MESSAGE_TABLE");
       }},
      {"PUT", "/core/user/settings/brokers", R"(["redis-1","kafka <main>","amq"])", "UpdateBrokersOrder",
       &CoreRequestBodyText<UpdateBrokersOrderRequestObject>, R"(["redis-1","kafka \u003cmain\u003e","amq"])",
       [](const ScriptedStrictServer& s) {
         // The list is the order of the brokers, so it has to arrive unsorted: "amq" is sent last
         // and must still be at index 2, although it would come first in an alphabetical list.
         EXPECT_EQ(s.Last<UpdateBrokersOrderRequestObject>().Body->at(2), "amq");
       }},
  };
  // SeenIs joins the text function, the wanted text and the optional typed check into the single
  // check a testing::Case takes. The fields of a row are handed over by value or pointer here, so
  // a new column in Case has an effect only once it is passed on in this lambda.
  RunTable(cases, [](const Case& c) {
    return testing::Case{
        .call = BodyCall(c.method, c.target, c.body), .op = c.operation, .check = SeenIs(c.text, c.want, c.check)};
  });
}

// Bodies the binder refuses: malformed JSON, a member of the wrong type
// deep inside the body, and a media type other than JSON. None reaches the
// facade. Union records (brokers, templates, parameter values) read their
// own members themselves and are refused with their own text.
struct MalformedOp {
  // The target must carry valid path values and the required query keys, as the template creation
  // row does. Otherwise the call is refused for its parameters and the broken body is never looked
  // at.
  std::string method, target;
  // A body that is not JSON, and its message without the leading "Syntax error: ", which
  // MalformedBodiesAreRefused adds. The offset counts bytes from 1 up to and including the
  // offending one: in [{"login":"u",}] the closing brace is byte 15.
  std::string syntax, syntax_error;
  // A body that is proper JSON with one value of the wrong type. Its message is kept without the
  // kTypeError start unless own_reader is set. The offset is the last byte of the wrong value: in
  // [{"id":"x"}] the closing quote of "x" is byte 10.
  std::string mismatch, mismatch_error;
  // Decides both how the message is built and how it is compared: when set, kTypeError is not put
  // in front and only the start of the answer has to match. The default lets rows for plain
  // records leave it out.
  bool own_reader = false;  // mismatch_error is the start of the union's own text
  // The mismatch is answered with the union's own reading text; those rows
  // are checked in UnionReadingTexts.
  bool known_fault = false;
};

// Field names in the mismatch texts are dotted paths from the top of the body, and list positions
// are not part of them: a wrong login in the first user is users.login, not users.0.login. A wrong
// element of a top-level list has no name at all, hence "field=," in the last row.
const std::vector<MalformedOp>& MalformedOps() {
  // Built once on the first call and kept until the program ends, so the references both tests
  // take into it, including those captured by their lambdas, stay valid. It is const because the
  // tests share it and must not depend on which of them runs first.
  static const std::vector<MalformedOp> kOps = {
      {"POST", "/core/actions/all", R"([{"login":"u",}])",
       "offset=15, error=invalid character '}' looking for beginning of object key string",  //
       R"([{"id":"x"}])", "int64, got=string, field=id, offset=10"},
      {"POST", "/core/brokers/management", R"({"type":"KAFKA" "name":"k"})",
       "offset=17, error=invalid character '\"' after object key:value pair",  //
       R"({"type":"KAFKA","warnings":{"w":[1]}})", "error reading 'warnings': ", true, true},
      {"PUT", "/core/brokers/management", R"({"type":"KAFKA","name":})",
       "offset=24, error=invalid character '}' looking for beginning of value",  //
       R"({"type":"KAFKA","id":"7"})", "error reading 'id': ", true, true},
      {"POST", "/core/brokers/management/export", R"({"brokerNames":["a" "b"],"secret":"12345678"})",
       "offset=21, error=invalid character '\"' after array element",  //
       R"({"brokerNames":["a",2],"secret":"12345678"})", "string, got=number, field=brokerNames, offset=21"},
      {"POST", "/core/groups", R"({"name":"g",,})",
       "offset=13, error=invalid character ',' looking for beginning of object key string",  //
       R"({"name":"g","users":[{"login":5}]})", "string, got=number, field=users.login, offset=31"},
      {"PUT", "/core/groups/3", R"({"name" "g"})", "offset=9, error=invalid character '\"' after object key",
       R"({"brokers":[1,"2"]})", "int64, got=string, field=brokers, offset=17"},
      {"POST", "/core/onboarding/complete", R"({"section":rest})",
       "offset=12, error=invalid character 'r' looking for beginning of value",  //
       R"({"section":true})", "OnboardingSection, got=bool, field=section, offset=15"},
      {"POST", "/core/parameters", R"([{"key":"k"}})", "offset=13, error=invalid character '}' after array element",
       R"([{"key":"k","value":{"type":5}}])", "error reading 'type': ", true, true},
      {"POST", "/core/templates/share/with/bob", R"({"comment":"c" x})",
       "offset=16, error=invalid character 'x' after object key:value pair",  //
       R"({"templateIds":[1,"2"]})", "int64, got=string, field=templateIds, offset=21"},
      {"POST", "/core/templates/share/4", R"({"comment":tru})",
       "offset=15, error=invalid character '}' in literal true (expecting 'e')",  //
       R"({"userDtos":[{"id":"7"}]})", "int64, got=string, field=userDtos.id, offset=22"},
      {"POST", "/core/templates/b/q?brokerType=KAFKA&templateName=t", R"({"type":"KAFKA","content":"a\qb"})",
       "offset=30, error=invalid character 'q' in string escape code",  //
       R"({"type":"KAFKA","paramsV1":[{"key":1}]})", "error reading 'paramsV1': ", true, true},
      {"PUT", "/core/templates/4", R"({"name":-x})", "offset=10, error=invalid character 'x' in numeric literal",
       R"({"queue":{"isActive":"yes"}})", "bool, got=string, field=queue.isActive, offset=26"},
      {"PUT", "/core/user/profile/1", R"({"name":"N"])",
       "offset=12, error=invalid character ']' after object key:value pair",  //
       R"({"contacts":{"number":5}})", "string, got=number, field=contacts.number, offset=23"},
      {"PUT", "/core/user/settings", R"({"lock":1.})",
       "offset=11, error=invalid character '}' after decimal point in numeric literal",  //
       R"({"searchSettings":{"kafkaSearchSettings":{"showInternal":"no"}}})",
       "bool, got=string, field=searchSettings.kafkaSearchSettings.showInternal, offset=61"},
      {"PUT", "/core/user/settings/brokers", R"(["a",])",
       "offset=6, error=invalid character ']' looking for beginning of value",  //
       R"(["a",1])", "string, got=number, field=, offset=6"},
  };
  return kOps;
}

// Common start of the binder's type mismatch messages. With the first row's remainder it gives
// "Unmarshal type error: expected=int64, got=string, field=id, offset=10". The remainder starts
// with the expected type, so nothing may be put between the two.
const std::string kTypeError = "Unmarshal type error: expected=";

// The answer a row expects: the error text whole, or its start for a
// union's own text, whose cause after it is the reader's wording.
void ExpectErrorText(testing::Case& c, const std::string& message, bool prefix) {
  // Err turns the message into the whole response body, so the comparison covers the wrapping
  // around the text too, not just the message.
  const std::string want = Err(message);
  if (prefix) {
    // Keeps the opening of the wrapped body up to the end of the message and cuts the rest. For
    // "error reading 'id': " the kept part ends right after the colon and space, where the
    // reader's cause begins. The message has to occur unchanged inside Err(message), so it must
    // not hold characters that Err writes differently: if find fails, npos plus the size wraps
    // round and the cut lands in the wrong place.
    c.body_prefix = want.substr(0, want.find(message) + message.size());
  } else {
    c.body = want;
  }
}

TEST_F(CoreRequestsTest, MalformedBodiesAreRefused) {
  // Each operation gets four calls: both broken bodies under the JSON media type, then both again
  // under media types that are refused. This shows the checks hold for each operation in the table
  // and not just for the binder in general.
  for (const auto& op : MalformedOps()) {
    // A single call to make against the current operation. The flag prefix is passed on to
    // ExpectErrorText, and check_text turns the text comparison off while status and operation are
    // still checked.
    struct Row {
      std::string body, content_type;
      int status;
      std::string message;
      bool prefix;
      bool check_text;
    };
    // The order of checks shows in the last two rows: bodies that would earn a 400 get a 415 once
    // the media type is wrong, so the type is judged before the body is read. "Application/JSON"
    // is refused too, which means the media type is compared with regard to case.
    const Row rows[] = {
        {op.syntax, "application/json", 400, "Syntax error: " + op.syntax_error, false, true},
        {op.mismatch, "application/json", 400, op.own_reader ? op.mismatch_error : kTypeError + op.mismatch_error,
         op.own_reader, !op.known_fault},
        {op.mismatch, "text/plain", 415, "Unsupported Media Type", false, true},
        {op.syntax, "Application/JSON", 415, "Unsupported Media Type", false, true},
    };
    // The operation is captured by reference, which is fine because RunTable is given the lambda
    // and the rows within the same loop pass. The trace holds method, target, media type and body,
    // since four calls per operation would otherwise look alike in a failure report.
    RunTable(rows, [&op](const Row& r) {
      testing::Case c{.call = BodyCall(op.method, op.target, r.body, r.content_type),
                      .op = std::string(kNoOperation),
                      .status = r.status,
                      .trace = op.method + " " + op.target + " [" + r.content_type + "] " + r.body};
      // Rows with known_fault skip the text only for the mismatch sent as JSON. Their answer must
      // still be a 400 with no operation reached, and UnionReadingTexts compares the wording.
      if (r.check_text) ExpectErrorText(c, r.message, r.prefix);
      return c;
    });
  }
}

// A type mismatch inside a union record: the union's own reading failure
// is answered with its own text ("error reading 'id': …"), not rewritten
// into the binder's.
TEST_F(CoreRequestsTest, UnionReadingTexts) {
  for (const auto& op : MalformedOps()) {
    // Leaves the rows whose mismatch text MalformedBodiesAreRefused passes over: the two broker
    // calls, the parameter list and the template creation. Setting known_fault on a row moves its
    // text check here, so no row goes without one.
    if (!op.known_fault) continue;
    testing::Case c{
        .call = BodyCall(op.method, op.target, op.mismatch), .op = std::string(kNoOperation), .status = 400};
    // Builds the message by the same rule as the rows of MalformedBodiesAreRefused, so a row means
    // the same in both tests. With own_reader set, only the text up to the reader's cause is
    // compared, for example "error reading 'paramsV1': ".
    ExpectErrorText(c, op.own_reader ? op.mismatch_error : kTypeError + op.mismatch_error, op.own_reader);
    Run(c);
  }
}

// What the binder does at the edges of a body: a declared length of 0, white
// space only, a value cut short, a required body that is a list sent as an
// object.
TEST_F(CoreRequestsTest, EmptyAndTruncatedBodies) {
  // Reached and refused calls share this table, and status tells them apart. The headers are
  // spelled out for each row, because the presence of a length or media type is the very thing
  // being varied.
  struct Case {
    std::string method, target, body;
    std::map<std::string, std::string> headers;
    int status;          // 0: the operation is reached
    std::string result;  // the error text, or the decoded body ("<absent>")
    std::string operation;
    // Null in the rows that expect a refusal: no operation runs there, so there is no decoded body
    // to write.
    std::string (*text)(const ScriptedStrictServer&);
  };
  const std::map<std::string, std::string> kJson = {{"Content-Type", "application/json"}};
  // Deliberately has no Content-Type. That the calls still succeed shows that a declared length of
  // 0 is handled before the media type is judged, whereas a wrong type on a body with content
  // gives a 415.
  const std::map<std::string, std::string> kEmpty = {{"Content-Length", "0"}};
  // Carries both required query keys, brokerType and templateName, so the outcome of these rows
  // depends on the body alone. It is also the operation with an optional body, which the white
  // space rows need for contrast.
  const std::string kAddTemplate = "/core/templates/b/q?brokerType=KAFKA&templateName=t";
  // Nothing sent and only white space sent are different cases. For the template creation, length
  // 0 yields a present body written as {"type":""}, while " \r\n\t" yields no body at all. The
  // operations that require a body answer white space with "EOF", and a value that has begun but
  // not ended with "unexpected EOF".
  const Case cases[] = {
      // Declared length 0: an empty value, whatever the media type.
      {"POST", "/core/brokers/management", "", kEmpty, 0, R"({"type":""})", "AddBroker",
       &CoreRequestBodyText<AddBrokerRequestObject>},
      {"POST", kAddTemplate, "", kEmpty, 0, R"({"type":""})", "AddTemplate", &CoreRequestBodyText<AddTemplateRequestObject>},
      {"PUT", "/core/user/settings/brokers", "", kEmpty, 0, "[]", "UpdateBrokersOrder",
       &CoreRequestBodyText<UpdateBrokersOrderRequestObject>},
      {"POST", "/core/onboarding/complete", "", kEmpty, 0, R"({"section":""})", "CompleteOnboarding",
       &CoreRequestBodyText<CompleteOnboardingRequestObject>},
      // White space only: an optional body is absent, a required one fails.
      {"POST", kAddTemplate, " \r\n\t", kJson, 0, "<absent>", "AddTemplate", &CoreRequestBodyText<AddTemplateRequestObject>},
      {"POST", "/core/templates/share/with/bob", "  ", kJson, 400, "EOF", "", nullptr},
      {"PUT", "/core/templates/3", "\n", kJson, 400, "EOF", "", nullptr},
      // A value cut short fails for both kinds.
      {"POST", kAddTemplate, R"({"type":"KA)", kJson, 400, "unexpected EOF", "", nullptr},
      {"POST", "/core/actions/all", R"([{"login")", kJson, 400, "unexpected EOF", "", nullptr},
      {"PUT", "/core/user/profile/1", R"({"skills":["a",)", kJson, 400, "unexpected EOF", "", nullptr},
      // A second value after the first is not read.
      {"PUT", "/core/user/settings/brokers", R"(["a"] ["b"] garbage)", kJson, 0, R"(["a"])", "UpdateBrokersOrder",
       &CoreRequestBodyText<UpdateBrokersOrderRequestObject>},
      // Charset parameters do not change the media type.
      {"POST", "/core/onboarding/complete", R"({"section":"rest"})",
       {{"Content-Type", "application/json; charset=utf-8"}}, 0, R"({"section":"rest"})", "CompleteOnboarding",
       &CoreRequestBodyText<CompleteOnboardingRequestObject>},
  };
  RunTable(cases, [](const Case& c) {
    // A status of 0 is only a marker in the table and is not handed to the harness. For these
    // rows, result is the decoded body, compared through SeenIs.
    if (c.status == 0) {
      return testing::Case{.call = {c.method, c.target, c.body, c.headers},
                           .op = c.operation,
                           .check = SeenIs(c.text, c.result),
                           .trace = c.method + " " + c.target + " [" + c.body + "]"};
    }
    // For refused rows, result is the bare message, which Err wraps into the full response body.
    // The text pointer is null here and must not be called.
    return testing::Case{.call = {c.method, c.target, c.body, c.headers},
                         .op = std::string(kNoOperation),
                         .status = c.status,
                         .body = Err(c.result),
                         .trace = c.method + " " + c.target + " [" + c.body + "]"};
  });

  // A list body sent as an object.
  auto x = Run({.call = BodyCall("PUT", "/core/user/settings/brokers", R"({"order":["a"]})"),
                .op = std::string(kNoOperation),
                .status = 400,
                .body_prefix = R"({"error":"Unmarshal type error: expected=)"});
  // The prefix above stops right after "expected=", so the name of the expected type is left open.
  // This search adds the part that matters, namely that the binder saw an object where the list
  // should begin, and prints the whole answer if it did not.
  EXPECT_NE(x->response().body().find("got=object"), std::string::npos) << x->response().body();
}

// Multipart operations get the one reader over the body, unread; anything
// but a multipart media type with a boundary fails before the facade.
TEST_F(CoreRequestsTest, MultipartBodiesReachTheOperationUnread) {
  // The operations here have unrelated request types, so each row supplies a small function that
  // picks out the one thing they share, the multipart body.
  struct Case {
    std::string method, target, operation;
    // Returns a reference so that the checks look at the recorded body itself and not at a copy.
    // The lambdas in the rows spell out their return type for this reason: a deduced one would be
    // a plain value, and the lambda would no longer convert to this pointer type.
    const MultipartBody& (*body)(const ScriptedStrictServer&);
  };
  const Case cases[] = {
      {"POST", "/core/avatar", "AddAvatar",
       [](const ScriptedStrictServer& s) -> const MultipartBody& { return s.Last<AddAvatarRequestObject>().Body; }},
      {"POST", "/core/brokers/management/import", "ImportBrokers",
       [](const ScriptedStrictServer& s) -> const MultipartBody& {
         return s.Last<ImportBrokersRequestObject>().Body;
       }},
      {"POST", "/core/brokers/management/import/preview", "PreviewBrokersImport",
       [](const ScriptedStrictServer& s) -> const MultipartBody& {
         return s.Last<PreviewBrokersImportRequestObject>().Body;
       }},
      {"PUT", "/core/faq/3/4", "UpdateFaqQuestion",
       [](const ScriptedStrictServer& s) -> const MultipartBody& {
         return s.Last<UpdateFaqQuestionRequestObject>().Body;
       }},
      {"POST", "/core/resources/params", "UploadParamFile",
       [](const ScriptedStrictServer& s) -> const MultipartBody& {
         return s.Last<UploadParamFileRequestObject>().Body;
       }},
      {"POST", "/core/reviews", "AddReview",
       [](const ScriptedStrictServer& s) -> const MultipartBody& { return s.Last<AddReviewRequestObject>().Body; }},
  };
  // Two parts chosen to reveal any processing on the way: the file holds the bytes 0x01 and 0xff,
  // the latter never valid in UTF-8, and the secret has a space at both ends that trimming would
  // remove. The delimiter lines use the boundary "zb", which has to match the one in the
  // Content-Type of the calls.
  const std::string parts =
      "--zb\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.zevuexp\"\r\n\r\nsealed\x01\xff\r\n"
      "--zb\r\nContent-Disposition: form-data; name=\"secret\"\r\n\r\n correct horse \r\n--zb--\r\n";
  for (const auto& c : cases) {
    // Checked while the exchange lasts: the body is its part stream.
    Run({.call = BodyCall(c.method, c.target, parts, "multipart/form-data; boundary=zb"),
         .op = c.operation,
         .check = [&c, &parts](const ScriptedStrictServer& s) {
           // The boundary is taken from the media type parameter and reaches the operation without
           // the leading dashes used in the body.
           EXPECT_EQ(c.body(s).boundary, "zb");
           // Compares the complete stream, delimiter lines and part headers included. Equality
           // therefore means nothing was parsed or consumed before the operation got the reader.
           EXPECT_EQ(c.body(s).Data(), parts);
         }});

    struct Bad {
      std::string content_type, message;
      int status;
    };
    // The two statuses separate two failures. A media type that is missing or not multipart gives
    // 415, even when it has a boundary parameter, as "text/plain; boundary=zb" shows. The right
    // media type without a boundary gives 400, because the parts could not be told apart.
    const Bad bad[] = {
        {"application/json", "request Content-Type isn't multipart/form-data", 415},
        {"", "request Content-Type isn't multipart/form-data", 415},
        {"text/plain; boundary=zb", "request Content-Type isn't multipart/form-data", 415},
        {"multipart/form-data", "no multipart boundary param in Content-Type", 400},
    };
    // The body is JSON in each of these calls, even under the multipart media type, yet the
    // answers speak only of the Content-Type: the header decides before the content is looked at.
    RunTable(bad, [&c](const Bad& b) {
      return testing::Case{.call = BodyCall(c.method, c.target, R"({"rate":"GOOD"})", b.content_type),
                           .op = std::string(kNoOperation),
                           .status = b.status,
                           .body = Err(b.message),
                           .trace = c.operation + " [" + b.content_type + "]"};
    });
  }

  // The FAQ question upload shares its path shape with the category
  // creation, whose route replaces it; both are unimplemented.
  Run({.call = BodyCall("POST", "/core/faq/3", parts, "multipart/form-data; boundary=zb"),
       .op = "CreateFaqCategory",
       .status = 500,
       .body = Err("unimplemented"),
       .check = [](const ScriptedStrictServer& s) {
         // The path segment arrives as the category's name, so "3" is text here and not an id. The
         // request object is recorded although the answer is a 500, which shows that the operation
         // was reached and the error came after binding.
         EXPECT_EQ(s.Last<CreateFaqCategoryRequestObject>().CategoryName, "3");
       }});
}

// Operations without a body: the path values and query record reach the
// request object, each where its route puts it.
TEST_F(CoreRequestsTest, PathAndQueryValuesReachTheOperation) {
  // No row sends a body, so there is no text column. The check is null where the operation takes
  // no value worth comparing and reaching it under the right name is the whole point.
  struct Case {
    std::string method, target, operation;
    Check check;
  };
  const Case cases[] = {
      {"GET", "/core/actions?search=x&oldestFirst=false&perPage=5", "GetActions",
       [](const ScriptedStrictServer& s) {
         const auto& p = s.Last<GetActionsRequestObject>().Params;
         // Each value is compared with what its own key sent, so two swapped members would show
         // up. Page was not in the query and has to stay without a value, so that the operation
         // can tell "not sent" from a number the caller chose.
         EXPECT_EQ(p.Search, "x");
         EXPECT_EQ(p.OldestFirst, false);
         EXPECT_EQ(p.PerPage, 5);
         EXPECT_FALSE(p.Page.has_value());
       }},
      {"GET", "/core/brokers/management?search=k&page=1&perPage=10&type=KAFKA", "GetManagementBrokers",
       [](const ScriptedStrictServer& s) {
         const auto& p = s.Last<GetManagementBrokersRequestObject>().Params;
         EXPECT_EQ(p.Search, "k");
         EXPECT_EQ(p.Page, 1);
         EXPECT_EQ(p.Type, "KAFKA");
       }},
      {"POST", "/core/brokers/management/copy/12?brokerName=k1%20copy", "CopyBrokerById",
       [](const ScriptedStrictServer& s) {
         const auto& rq = s.Last<CopyBrokerByIdRequestObject>();
         EXPECT_EQ(rq.Id, 12);
         // The query holds k1%20copy, while the 12 comes from the path. Both are checked because
         // the copy needs the source id and the new name together.
         EXPECT_EQ(rq.Params.BrokerName, "k1 copy");
       }},
      {"PUT", "/core/brokers/management/disable/-3", "DisableBrokerById",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<DisableBrokerByIdRequestObject>().Id, -3); }},
      {"PUT", "/core/brokers/management/enable/9223372036854775807", "EnableBrokerById",
       [](const ScriptedStrictServer& s) {
         // 9223372036854775807 is the largest value a signed 64-bit integer can hold, so an id
         // read through a narrower type or a double would not survive. The row before it sends -3
         // and shows that negative ids are bound as well.
         EXPECT_EQ(s.Last<EnableBrokerByIdRequestObject>().Id, INT64_MAX);
       }},
      {"DELETE", "/core/brokers/management/8", "DeleteBrokerById",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<DeleteBrokerByIdRequestObject>().Id, 8); }},
      {"DELETE", "/core/faq/2", "DleteFaqCategory",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<DleteFaqCategoryRequestObject>().CategoryId, 2); }},
      {"PUT", "/core/faq/2?categoryName=General", "RenameFaqCategory",
       [](const ScriptedStrictServer& s) {
         const auto& rq = s.Last<RenameFaqCategoryRequestObject>();
         EXPECT_EQ(rq.CategoryId, 2);
         EXPECT_EQ(rq.Params.CategoryName, "General");
       }},
      {"DELETE", "/core/faq/2/5", "DeleteFaqQuestion",
       [](const ScriptedStrictServer& s) {
         // Two numeric segments follow each other in this path, so the values differ on purpose:
         // with 2 and 5, a mix-up of category and question can't go unnoticed.
         EXPECT_EQ(s.Last<DeleteFaqQuestionRequestObject>().CategoryId, 2);
         EXPECT_EQ(s.Last<DeleteFaqQuestionRequestObject>().QuestionId, 5);
       }},
      {"DELETE", "/core/favorites?resourceName=orders&type=QUEUE&brokerName=mq&brokerType=RABBITMQ&resourcePath=%2Fv",
       "DeleteFavorite",
       [](const ScriptedStrictServer& s) {
         const auto& p = s.Last<DeleteFavoriteRequestObject>().Params;
         EXPECT_EQ(p.ResourceName, "orders");
         EXPECT_EQ(p.Type, "QUEUE");
         EXPECT_EQ(p.BrokerName, "mq");
         EXPECT_EQ(p.BrokerType, "RABBITMQ");
         // %2Fv in the query is decoded to "/v". The keys are sent in a different order from the
         // one checked here, since query values are found by name and not by position.
         EXPECT_EQ(p.ResourcePath, "/v");
       }},
      {"POST", "/core/favorites?resourceName=t&type=TOPIC", "AddFavorite",
       [](const ScriptedStrictServer& s) {
         const auto& p = s.Last<AddFavoriteRequestObject>().Params;
         EXPECT_EQ(p.ResourceName, "t");
         // Only the resource name and type were sent, and the call still reaches the operation, so
         // the broker name is optional and stays empty when left out.
         EXPECT_FALSE(p.BrokerName.has_value());
       }},
      {"GET", "/core/favorites/isFavorite?resourceName=t&type=anything", "IsFavorite",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<IsFavoriteRequestObject>().Params.Type, "anything"); }},
      {"GET", "/core/groups?search=ops&brokers=1&brokers=2&users=7", "GetUserGroups",
       [](const ScriptedStrictServer& s) {
         const auto& p = s.Last<GetUserGroupsRequestObject>().Params;
         // Guards the two reads that need a list. The key "brokers" is sent twice and gives two
         // elements, while the single "users=7" still becomes a list, with 7 at index 0.
         ASSERT_TRUE(p.Brokers.has_value());
         EXPECT_EQ(p.Brokers->size(), 2u);
         EXPECT_EQ((*p.Users)[0], 7);
       }},
      {"DELETE", "/core/groups/4", "DeleteUserGroup",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<DeleteUserGroupRequestObject>().Id, 4); }},
      {"GET", "/core/groups/4", "GetUserGroup",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<GetUserGroupRequestObject>().Id, 4); }},
      {"GET", "/core/lookup/queues/all?search=q", "GetAllMessageQueues",
       [](const ScriptedStrictServer& s) {
         EXPECT_EQ(s.Last<GetAllMessageQueuesRequestObject>().Params.Search, "q");
       }},
      {"GET", "/core/notifications?unreadOnly=true&types=BROKERS&page=0", "GetNotifications",
       [](const ScriptedStrictServer& s) {
         const auto& p = s.Last<GetNotificationsRequestObject>().Params;
         EXPECT_EQ(p.UnreadOnly, true);
         // Page 0 is passed on as a real value, so it is neither treated as missing nor raised to
         // a first page of 1.
         EXPECT_EQ(p.Page, 0);
         ASSERT_TRUE(p.Types.has_value());
         EXPECT_EQ((*p.Types)[0], "BROKERS");
       }},
      {"PUT", "/core/notifications/read/6", "MarkNotificationAsReadById",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<MarkNotificationAsReadByIdRequestObject>().Id, 6); }},
      {"PUT", "/core/notifications/unread/6", "MarkNotificationAsUnreadById",
       [](const ScriptedStrictServer& s) {
         EXPECT_EQ(s.Last<MarkNotificationAsUnreadByIdRequestObject>().Id, 6);
       }},
      {"DELETE", "/core/notifications/6", "DeleteNotificationById",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<DeleteNotificationByIdRequestObject>().Id, 6); }},
      {"PUT", "/core/notifications/read", "MarkAllUnreadNotificationAsRead", nullptr},
      {"GET", "/core/templates?search=ord", "GetAllTemplateHeaders",
       [](const ScriptedStrictServer& s) {
         EXPECT_EQ(s.Last<GetAllTemplateHeadersRequestObject>().Params.Search, "ord");
       }},
      {"POST", "/core/templates/copy/5?templateName=t2&brokerName=b&queueName=q&brokerType=NATS&parent=p",
       "CopyTemplate",
       [](const ScriptedStrictServer& s) {
         // Here brokerName and queueName come from the query, unlike in the template creation,
         // where they are path segments. The only path value is the id of the template to copy.
         const auto& rq = s.Last<CopyTemplateRequestObject>();
         EXPECT_EQ(rq.Id, 5);
         EXPECT_EQ(rq.Params.TemplateName, "t2");
         EXPECT_EQ(rq.Params.QueueName, "q");
         EXPECT_EQ(rq.Params.BrokerType, "NATS");
         EXPECT_EQ(rq.Params.Parent, "p");
       }},
      // A literal segment wins over a parameter in the same place.
      {"GET", "/core/templates/queues", "GetAllTemplatedQueues", nullptr},
      {"GET", "/core/templates/k1/orders%2Fv1?brokerType=KAFKA&showInternal=true&queueParent=x", "GetTemplateHeaders",
       [](const ScriptedStrictServer& s) {
         const auto& rq = s.Last<GetTemplateHeadersRequestObject>();
         EXPECT_EQ(rq.BrokerName, "k1");
         // The path holds orders%2Fv1 as one segment. It is matched against the route first and
         // decoded afterwards: decoded too early, the slash would split it into "orders" and "v1",
         // and the path would have one segment too many for this route.
         EXPECT_EQ(rq.QueueName, "orders/v1");
         EXPECT_EQ(rq.Params.BrokerType, "KAFKA");
         EXPECT_EQ(rq.Params.ShowInternal, true);
         EXPECT_EQ(rq.Params.QueueParent, "x");
       }},
      {"DELETE", "/core/templates/5", "DeleteTemplate",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<DeleteTemplateRequestObject>().Id, 5); }},
      {"GET", "/core/templates/5", "GetTemplate",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<GetTemplateRequestObject>().Id, 5); }},
      {"GET", "/core/user/all?search=jo", "GetAllUsers",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<GetAllUsersRequestObject>().Params.Search, "jo"); }},
      {"GET", "/core/user/profile/77", "GetProfileByUserId",
       [](const ScriptedStrictServer& s) { EXPECT_EQ(s.Last<GetProfileByUserIdRequestObject>().Id, 77); }},
      {"DELETE", "/core/user/settings", "ResetSettings", nullptr},
      {"GET", "/core/resources/images/large/a.png", "GetImage", nullptr},
  };
  // Only method and target are given, so the remaining fields of the call keep their defaults. The
  // check is passed on as it is, null included.
  RunTable(cases, [](const Case& c) {
    return testing::Case{.call = {c.method, c.target}, .op = c.operation, .check = c.check};
  });

  // Required query keys are checked before anything else runs.
  const std::pair<std::string, std::string> missing[] = {
      {"/core/templates/copy/5?templateName=t&brokerName=b&brokerType=KAFKA", "queueName"},
      {"/core/templates/b/q?templateName=t", "brokerType"},
      {"/core/templates/b/q?brokerType=KAFKA", "templateName"},
  };
  // Each target leaves out exactly one required key, so the message can name only that one. If two
  // were missing, the row would also depend on the order in which the keys are checked.
  RunTable(missing, [](const auto& m) {
    const auto& [target, key] = m;
    // The body "{not json" would earn a syntax error by itself, so an answer about the query shows
    // that parameters are bound before the body is read. The first row expects "Invalid format for
    // parameter queueName: query parameter 'queueName' is required", with the key standing in both
    // places.
    return testing::Case{
        .call = BodyCall("POST", target, "{not json"),
        .op = std::string(kNoOperation),
        .status = 400,
        .body = Err("Invalid format for parameter " + key + ": query parameter '" + key + "' is required")};
  });
}

}  // namespace
}  // namespace zevu::api
