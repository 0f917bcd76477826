// The Schema Registry service against a real registry: Apicurio Registry
// 2.4 through its Schema Registry interface (tests/peers), one registry
// for the program, each case on subjects of its own. What zevu did is
// checked with the registry's own answers (curl). What only our fake can
// show (a fault injected on purpose, a soft-deleted version that leaves
// the listing, which Apicurio keeps listed) stays in
// schema_registry_peers_test.cc. The formats of records read are checked
// on a real Kafka 4.3 broker beside it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "libs/brokers/kafka/companion.h"
#include "libs/brokers/kafka/errors.h"
#include "libs/brokers/kafka/schema_registry/schema_registry.h"
#include "libs/brokers/kafka/schema_registry/serdes.h"
#include "libs/brokers/kafka/testing/peer_support.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/hub/hub_testing.h"
#include "tests/peers/apicurio.h"
#include "tests/peers/kafka.h"

namespace zevu::kafka::schema_registry_apicurio_test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

std::string Avro(const std::vector<std::string>& fields_with_defaults, const std::vector<std::string>& plain = {}) {
  json s = {{"type", "record"}, {"name", "Order"}, {"fields", json::array()}};
  for (const auto& f : plain) s["fields"].push_back({{"name", f}, {"type", "string"}});
  for (const auto& f : fields_with_defaults) s["fields"].push_back({{"name", f}, {"type", "string"}, {"default", ""}});
  return s.dump();
}

// The registry's own answer to a request: its status and its body.
struct Answer {
  int status = 0;
  std::string body;
  json Json() const { return json::parse(body); }
};

struct Registry {
  const peers::Apicurio& server = peers::SharedApicurio();
  std::shared_ptr<KafkaBrokerStorage> storage = NewKafkaBrokerStorage();
  SchemaRegistryService svc{storage, log::Logger()};
  Context ctx = Context::Background().WithTimeout(std::chrono::seconds(120));

  explicit Registry(bool force_delete = false) {
    store::model::KafkaBroker b;
    b.Name = "k";
    b.SchemaRegistryProperties = KafkaSchemaRegistryProperties{.url = server.Url() + "/",
                                                               .security = KafkaComponentSecurityConfig{},
                                                               .forceDelete = force_delete,
                                                               .headers = {}};
    storage->AddBroker(b);
  }
  void Add(const std::string& subject, const std::string& schema, std::string type = "AVRO") {
    Status st = svc.CreateSubjectVersion(
        ctx, "k", subject,
        {.normalize = std::nullopt, .references = std::nullopt, .schema = schema, .schemaType = std::move(type)});
    ASSERT_TRUE(st) << st.error().message();
  }
  Answer Rest(const std::string& method, const std::string& path, const std::string& body = {}) const {
    peers::RunResult r = server.Rest(method, path, body);
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    const size_t nl = r.out.rfind('\n');
    if (nl == std::string::npos) return {.status = 0, .body = r.out};
    return {.status = std::atoi(r.out.c_str() + nl + 1), .body = r.out.substr(0, nl)};
  }
  // The subjects the registry lists (with the soft-deleted ones, or not).
  std::vector<std::string> Subjects(bool deleted) const {
    return Rest("GET", deleted ? "/subjects?deleted=true" : "/subjects").Json().get<std::vector<std::string>>();
  }
  std::string GlobalLevel() const { return Rest("GET", "/config").Json().at("compatibilityLevel"); }
};

std::string Msg(const auto& r) { return r ? "(no error)" : r.error().message(); }

bool Has(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

TEST(SchemaRegistryApicurio, SubjectsArePagedSearchedAndDescribed) {
  Registry r;
  for (int i = 0; i < 30; ++i) r.Add("paged-" + std::to_string(100 + i) + "-value", Avro({}, {"id"}));
  r.Add("PagedOther", R"({"type": "object", "title": "Thing", "properties": {"a": {"type": "string"}}})", "JSON");

  auto all = r.svc.GetAllSubjects(r.ctx, "k", " PAGED- ", 0, 0);
  ASSERT_TRUE(all) << Msg(all);
  EXPECT_EQ(all->pageCount, 2);
  ASSERT_EQ(all->subjects->size(), 25u);
  const auto& first = all->subjects->front();
  EXPECT_EQ(first.subject, "paged-100-value");
  EXPECT_EQ(first.latestVersion, 1);
  // The registry answers Avro without its type: read from the schema.
  EXPECT_FALSE(r.Rest("GET", "/subjects/paged-100-value/versions/1").Json().contains("schemaType"));
  EXPECT_EQ(first.schemaType->str(), "AVRO");
  EXPECT_EQ(first.availableVersions, std::vector<int64_t>{1});
  EXPECT_EQ(first.compatibility->str(), r.GlobalLevel());  // no level of its own: the registry's

  auto third = r.svc.GetAllSubjects(r.ctx, "k", "paged-", 3, 0);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->pageCount, 2);
  EXPECT_TRUE(third->subjects->empty());

  auto other = r.svc.GetAllSubjects(r.ctx, "k", "pagedother", 1, 10);
  ASSERT_TRUE(other) << Msg(other);
  ASSERT_EQ(other->subjects->size(), 1u);
  EXPECT_EQ((*other->subjects)[0].schemaType->str(), "JSON");

  auto structure = r.svc.GetStructureForSubjectVersion(r.ctx, "k", "PagedOther", 1, 1, "", 0);
  ASSERT_TRUE(structure) << Msg(structure);
  ASSERT_EQ(structure->objects->size(), 1u);
  EXPECT_EQ((*structure->objects)[0].name, "Thing");
  auto beyond = r.svc.GetStructureForSubjectVersion(r.ctx, "k", "PagedOther", 1, 2, "", 0);
  ASSERT_TRUE(beyond);
  EXPECT_TRUE(beyond->objects->empty());
  EXPECT_EQ(beyond->pageCount, 0);
}

TEST(SchemaRegistryApicurio, VersionsSchemasAndTheLevels) {
  Registry r;
  r.Add("levels-value", Avro({}, {"id"}));
  r.Add("levels-value", Avro({"note"}, {"id"}));
  r.Add("levels-value", Avro({"note", "tag"}, {"id"}));

  auto v = r.svc.GetAllSchemasVersions(r.ctx, "k", "levels-value", "", 0, 0);
  ASSERT_TRUE(v) << Msg(v);
  std::vector<std::pair<int64_t, bool>> got;
  for (const auto& s : *v->versions) got.emplace_back(*s.version, *s.deleted);
  EXPECT_EQ(got, (std::vector<std::pair<int64_t, bool>>{{3, false}, {2, false}, {1, false}}));
  EXPECT_EQ(v->existingVersionsCount, 3);
  EXPECT_EQ(v->latestVersion, 3);
  auto only2 = r.svc.GetAllSchemasVersions(r.ctx, "k", "levels-value", "2", 0, 0);
  ASSERT_TRUE(only2);
  ASSERT_EQ(only2->versions->size(), 1u);
  EXPECT_EQ((*only2->versions)[0].version, 2);

  // The version and its id as the registry holds them.
  const json third = r.Rest("GET", "/subjects/levels-value/versions/3").Json();
  auto one = r.svc.GetSchemaForSubjectVersion(r.ctx, "k", "levels-value", 3);
  ASSERT_TRUE(one) << Msg(one);
  EXPECT_EQ(one->schemaId, third.at("id").get<int64_t>());
  EXPECT_EQ(json::parse(one->schema.value_or("")), json::parse(Avro({"note", "tag"}, {"id"})));
  EXPECT_EQ(r.Rest("GET", "/schemas/ids/" + std::to_string(*one->schemaId)).Json().at("schema"), one->schema.value_or(""));

  // A soft deletion the registry takes; the version stays there (Apicurio
  // keeps it listed and readable), and zevu shows what the registry lists.
  ASSERT_TRUE(r.svc.DeleteSubjectVersion(r.ctx, "k", "levels-value", 2));
  const auto listed = r.Rest("GET", "/subjects/levels-value/versions").Json().get<std::vector<int64_t>>();
  v = r.svc.GetAllSchemasVersions(r.ctx, "k", "levels-value", "", 0, 0);
  ASSERT_TRUE(v) << Msg(v);
  EXPECT_EQ(v->existingVersionsCount, static_cast<int64_t>(listed.size()));

  const std::string global = r.GlobalLevel();
  auto cfg = r.svc.GetSubjectConfig(r.ctx, "k", "levels-value");
  ASSERT_TRUE(cfg) << Msg(cfg);
  EXPECT_EQ(cfg->compatibility->str(), global);
  EXPECT_EQ(cfg->latestVersion, 3);
  EXPECT_EQ(cfg->keySchemaId, third.at("id").get<int64_t>());
  auto set = r.svc.CustomizeSubjectConfig(r.ctx, "k", "levels-value", api::KafkaSrConfig{.compatibility = "FULL"});
  ASSERT_TRUE(set) << Msg(set);
  EXPECT_EQ(set->compatibility->str(), "FULL");
  EXPECT_EQ(r.Rest("GET", "/config/levels-value").Json().at("compatibilityLevel"), "FULL");
  EXPECT_EQ(Msg(r.svc.CustomizeSubjectConfig(r.ctx, "k", "levels-value", api::KafkaSrConfig{})),
            "compatibility is required");
  // A level the registry does not know: refused with the registry's answer, the level kept.
  auto bad = r.svc.CustomizeSubjectConfig(r.ctx, "k", "levels-value", api::KafkaSrConfig{.compatibility = "SOME"});
  ASSERT_FALSE(bad);
  const RequestError* re = bad.error().Find<RequestError>();
  ASSERT_NE(re, nullptr) << bad.error().message();
  EXPECT_GE(re->Code, 400);
  EXPECT_EQ(r.Rest("GET", "/config/levels-value").Json().at("compatibilityLevel"), "FULL");
  EXPECT_TRUE(r.svc.ResetSubjectConfig(r.ctx, "k", "levels-value"));
  EXPECT_EQ(r.svc.GetSubjectConfig(r.ctx, "k", "levels-value")->compatibility->str(), global);

  // A registry error answers with its own status and message.
  const Answer none = r.Rest("GET", "/subjects/levels-nothing/versions/1");
  ASSERT_EQ(none.status, 404) << none.body;
  auto missing = r.svc.GetSchemaForSubjectVersion(r.ctx, "k", "levels-nothing", 1);
  ASSERT_FALSE(missing);
  const auto answered = KafkaSchemaRegistryHTTPError(nullptr, missing.error(), {});
  const apierror::APIError* a = apierror::FromError(answered);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->status, 404);
  EXPECT_EQ(a->code, "VALIDATION_ERROR");
  EXPECT_EQ(a->message, none.Json().at("message").get<std::string>());

  // The subject deleted: gone from the registry's listing and from zevu's.
  ASSERT_TRUE(r.svc.DeleteSubject(r.ctx, "k", "levels-value"));
  EXPECT_FALSE(Has(r.Subjects(false), "levels-value"));
  EXPECT_EQ(Msg(r.svc.GetAllSchemasVersions(r.ctx, "k", "levels-value", "", 0, 0)),
            "subject levels-value does not exist");
}

TEST(SchemaRegistryApicurio, DeletionIsPermanentOnlyWhenTheBrokerSaysSo) {
  for (bool force : {false, true}) {
    SCOPED_TRACE(force);
    Registry r(force);
    const std::string subject = force ? "gone/for good" : "gone/soft ly";
    r.Add(subject, Avro({}, {"id"}));
    ASSERT_TRUE(Has(r.Subjects(false), subject));
    ASSERT_TRUE(r.svc.DeleteSubject(r.ctx, "k", subject));
    EXPECT_FALSE(Has(r.Subjects(false), subject));
    // Soft-deleted subjects are still listed with deleted=true.
    EXPECT_EQ(Has(r.Subjects(true), subject), !force);
  }
}

TEST(SchemaRegistryApicurio, TheCompatibilitySearchGivesTheRegistrysLevelsAndRemovesItsTemporarySubject) {
  Registry r;
  r.Add("compat-value", Avro({}, {"id"}));
  const api::KafkaSrCompatibilityCheckRequest added_without_default{
      .references = std::nullopt, .schema = Avro({}, {"id", "extra"}), .schemaType = "AVRO"};
  const api::KafkaSrCompatibilityCheckRequest added_with_default{
      .references = std::nullopt, .schema = Avro({"extra"}, {"id"}), .schemaType = "AVRO"};
  auto temporary = [&] {
    for (const std::string& s : r.Subjects(true)) {
      if (s.find("-temp-compat-") != std::string::npos) return s;
    }
    return std::string();
  };

  // A field added without a default: only readers of the new schema that
  // read old records fail (BACKWARD); with a default every level holds.
  auto levels = r.svc.CheckCompatibilityModesAgainst(r.ctx, "k", "compat-value", 1, added_without_default);
  ASSERT_TRUE(levels) << Msg(levels);
  EXPECT_EQ(*levels, (std::vector<std::string>{"FORWARD", "FORWARD_TRANSITIVE"}));
  levels = r.svc.CheckCompatibilityModesAgainst(r.ctx, "k", "compat-value", 1, added_with_default);
  ASSERT_TRUE(levels) << Msg(levels);
  EXPECT_EQ(levels->size(), 6u);
  EXPECT_EQ(temporary(), "");
  // The subject searched against keeps its versions and its level.
  EXPECT_EQ(r.Rest("GET", "/subjects/compat-value/versions").Json(), json::array({1}));
  EXPECT_EQ(r.Rest("GET", "/config/compat-value").Json().at("compatibilityLevel"), r.GlobalLevel());
}

TEST(SchemaRegistryApicurio, TopicSchemasAndTheSerdesOffer) {
  Registry r;
  r.Add("served-value", Avro({}, {"id"}));
  auto schemas = r.svc.GetTopicSchemas(r.ctx, "k", "served");
  ASSERT_TRUE(schemas) << Msg(schemas);
  EXPECT_FALSE(schemas->schemaKey);
  ASSERT_TRUE(schemas->schemaValue);
  EXPECT_EQ(schemas->schemaValue->version, 1);
  EXPECT_EQ(schemas->schemaValue->schemaType->str(), "AVRO");

  auto registry = std::shared_ptr<SchemaRegistryService>(&r.svc, [](auto*) {});
  SerdeService serdes(r.storage, registry);
  api::TopicSerdeSuggestion offer = serdes.GetSerdes(r.ctx, "k", "served");
  ASSERT_EQ(offer.key->size(), 5u);
  ASSERT_EQ(offer.value->size(), 6u);
  EXPECT_EQ(offer.value->back().name, "SchemaRegistry");
  EXPECT_EQ(offer.value->back().description, "Kafka Schema Registry");
  EXPECT_EQ(json::parse(offer.value->back().schema.value_or("")), json::parse(Avro({}, {"id"})));
}

// What a Schema Registry serialiser writes: a zero byte, the schema's id
// (four bytes, big-endian), then the payload.
std::string Framed(int64_t id, const std::string& payload) {
  std::string out(1, '\0');
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((id >> shift) & 0xff);
  return out + payload;
}

// Records written with the registry's framing, read through the whole
// backend from a real broker: each key and value says the format of the
// schema the registry holds under its id, and the id; parts without a
// schema the registry knows are JSON or of no known format by their bytes.
TEST(SchemaRegistryApicurio, RecordsReadCarryTheFormatsOfTheirSchemas) {
  // The broker first: on a busy machine its start can take minutes, which
  // must not count against the registry calls' deadline.
  const peers::Kafka& kafka = peers::SharedKafka("4.3.1");
  Registry r;
  r.Add("formats-avro-value", Avro({}, {"name"}));
  r.Add("formats-json-value", R"({"type":"object","properties":{"n":{"type":"integer"}}})", "JSON");
  r.Add("formats-proto-key", "syntax = \"proto3\";\nmessage Key { int32 id = 1; }\n", "PROTOBUF");
  std::map<std::string, int64_t> ids;
  for (const char* s : {"formats-avro-value", "formats-json-value", "formats-proto-key"}) {
    ids[s] = r.Rest("GET", std::string("/subjects/") + s + "/versions/latest").Json().at("id").get<int64_t>();
  }
  // The types as the registry gives them by id (Avro without a type).
  struct Want {
    std::string subject, type;
  };
  for (const Want& w : {Want{"formats-avro-value", "AVRO"}, Want{"formats-json-value", "JSON"},
                        Want{"formats-proto-key", "PROTOBUF"}}) {
    SCOPED_TRACE(w.subject);
    const json by_id = r.Rest("GET", "/schemas/ids/" + std::to_string(ids[w.subject])).Json();
    EXPECT_EQ(by_id.value("schemaType", "AVRO"), w.type) << by_id.dump();
    auto type = r.svc.SchemaTypeById(r.ctx, "k", ids[w.subject]);
    ASSERT_TRUE(type) << Msg(type);
    EXPECT_EQ(*type, w.type);
  }
  const int64_t unknown = 1 + std::max({ids["formats-avro-value"], ids["formats-json-value"], ids["formats-proto-key"]}) +
                          100000;
  EXPECT_EQ(r.Rest("GET", "/schemas/ids/" + std::to_string(unknown)).status, 404);
  auto none = r.svc.SchemaTypeById(r.ctx, "k", unknown);
  ASSERT_TRUE(none) << Msg(none);
  EXPECT_EQ(*none, std::nullopt);

  const std::string topic = "formats-" + std::to_string(::getpid());
  kafka.CreateTopic(topic, 1);
  kafka.Produce(topic, {
                           {.key = Framed(ids["formats-proto-key"], std::string("\0\x08\x01", 3)),
                            .value = Framed(ids["formats-avro-value"], "\x06" "ann")},
                           {.key = "order-2", .value = Framed(ids["formats-json-value"], R"({"n":2})")},
                           {.key = "", .value = R"({"plain":"json"})"},
                           {.key = "k4", .value = "plain text"},
                           {.key = "", .value = Framed(unknown, "\x02x")},
                       });
  test::RunningApp app("zevu-kafka-formats");
  ASSERT_TRUE(app.Start({.brokers = {testing::ClusterRow("k", kafka.bootstrap,
                                                         {{"schemaregistry.address", r.server.Url() + "/"}})}}));
  test::Answer read = test::Call(app.port(), "GET", "/core/kafka/messages/k/" + topic + "?limit=10");
  ASSERT_EQ(read.status, 200) << read.body;
  const json items = read.Json()["items"];
  ASSERT_EQ(items.size(), 5u) << read.body;
  auto part = [](const json& m, const std::string& name) {
    return m.value(name + "Format", "-") + "/" + m.value(name + "SchemaId", "-");
  };
  struct Row {
    std::string key, value;
  };
  const std::vector<Row> want = {
      {"PROTOBUF/" + std::to_string(ids["formats-proto-key"]), "AVRO/" + std::to_string(ids["formats-avro-value"])},
      {"UNKNOWN/-", "JSON/" + std::to_string(ids["formats-json-value"])},
      {"-/-", "JSON/-"},
      {"UNKNOWN/-", "UNKNOWN/-"},
      {"-/-", "UNKNOWN/-"},
  };
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("offset " + std::to_string(i));
    EXPECT_EQ(items[i]["offset"], i);
    EXPECT_EQ(part(items[i], "key"), want[i].key);
    EXPECT_EQ(part(items[i], "value"), want[i].value);
  }

  // The live tail says the same of a record written after it started.
  hub::testing::WsClient ws(static_cast<uint16_t>(app.port()));
  ws.Connect();
  ws.Subscribe("/user/queue/live/kafka", "reply");
  ws.Send("SEND", {{"destination", "/app/live/kafka"}, {"content-type", "application/json"}},
          R"({"broker":"k","topicName":")" + topic + R"("})");
  hub::testing::Got reply = ws.Next();
  ASSERT_EQ(reply.command, "MESSAGE") << reply.body;
  ws.Subscribe(json::parse(reply.body).value("topic", ""), "tail");
  auto next_with = [&](std::string_view part) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      hub::testing::Got g = ws.Next();
      if (g.command.empty()) return std::string();
      if (g.command == "MESSAGE" && g.body.find(part) != std::string::npos) return g.body;
    }
    return std::string();
  };
  ASSERT_NE(next_with("Polling"), "") << "the tail did not start";
  kafka.Produce(topic, {{.key = "live", .value = Framed(ids["formats-avro-value"], "\x04" "al")}});
  const std::string event = next_with(R"("type":"MESSAGE")");
  ASSERT_NE(event, "") << "the record did not reach the tail";
  const json live = json::parse(event)["message"]["message"];
  EXPECT_EQ(part(live, "key"), "UNKNOWN/-") << event;
  EXPECT_EQ(part(live, "value"), "AVRO/" + std::to_string(ids["formats-avro-value"])) << event;
  EXPECT_TRUE(app.Stop());
}

}  // namespace
}  // namespace zevu::kafka::schema_registry_apicurio_test
