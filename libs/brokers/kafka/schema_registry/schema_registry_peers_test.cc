// The Schema Registry service against our fake registry: subjects,
// versions and soft deletion, levels, structures, the compatibility search
// and its temporary subject, topic schemas and the serdes offer. The fake
// shows what a real registry cannot: the requests sent, faults injected on
// purpose, and a soft-deleted version leaving the listing (Apicurio keeps
// it listed). The same operations against a real registry are in
// schema_registry_apicurio_test.cc.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "libs/brokers/kafka/companion.h"
#include "libs/brokers/kafka/errors.h"
#include "libs/brokers/kafka/schema_registry/schema_registry.h"
#include "libs/brokers/kafka/schema_registry/serdes.h"
#include "libs/common/errors/apierror.h"
#include "tests/fakes/kafka_companions.h"

namespace zevu::kafka::schema_registry_peers_test {
namespace {

using fakes::CompanionKind;
using nlohmann::json;

// Builds an Avro record named Order whose fields are strings, the plain ones first: Avro({"note"},
// {"id"}) gives id, then note with an empty default. The default decides the compatibility results
// below, since a reader can fill in a missing field only if it has one. The dumped text is the
// same for the same arguments, so tests compare stored schemas with a second call.
std::string Avro(const std::vector<std::string>& fields_with_defaults, const std::vector<std::string>& plain = {}) {
  json s = {{"type", "record"}, {"name", "Order"}, {"fields", json::array()}};
  for (const auto& f : plain) s["fields"].push_back({{"name", f}, {"type", "string"}});
  for (const auto& f : fields_with_defaults) s["fields"].push_back({{"name", f}, {"type", "string"}, {"default", ""}});
  return s.dump();
}

// One fake registry and a service that knows it as broker "k". The member order matters: svc is
// built from storage, and the constructor needs a running fake for its URL. The service shares
// storage with the test, which is why a broker added after svc was built is still found.
struct Registry {
  fakes::CompanionFake fake = fakes::StartCompanionFake({.kind = CompanionKind::kSchemaRegistry});
  std::shared_ptr<KafkaBrokerStorage> storage = NewKafkaBrokerStorage();
  SchemaRegistryService svc{storage, log::Logger()};
  Context ctx = Context::Background().WithTimeout(std::chrono::seconds(60));

  explicit Registry(bool force_delete = false) {
    store::model::KafkaBroker b;
    b.Name = "k";
    // The base URL ends in a slash on purpose: the deletion test compares whole request paths, so
    // a doubled slash would show there.
    b.SchemaRegistryProperties = KafkaSchemaRegistryProperties{.url = fake.Url() + "/",
                                                               .security = KafkaComponentSecurityConfig{},
                                                               .forceDelete = force_delete,
                                                               .headers = {}};
    storage->AddBroker(b);
  }
  // Registers a schema as the subject's next version, so repeated calls for one subject give
  // versions 1, 2, 3 in call order. The ASSERT leaves only this helper: the test is marked as
  // failed but goes on after the call.
  void Add(const std::string& subject, const std::string& schema, std::string type = "AVRO") {
    Status st = svc.CreateSubjectVersion(
        ctx, "k", subject,
        {.normalize = std::nullopt, .references = std::nullopt, .schema = schema, .schemaType = std::move(type)});
    ASSERT_TRUE(st) << st.error().message();
  }
  json Log() const { return json::parse(fake.Log()); }
  json State() const { return json::parse(fake.State()); }
};

// Takes a result of any type and reads the error only when there is one. Comparing its text with
// an expected message therefore also fails readably when the call succeeded by mistake.
std::string Msg(const auto& r) { return r ? "(no error)" : r.error().message(); }

TEST(SchemaRegistryPeer, SubjectsArePagedSearchedAndDescribed) {
  Registry r;
  // The numbers run from 100 to 129, all three digits wide, so alphabetical and numeric order
  // agree and topic-100-value comes first.
  for (int i = 0; i < 30; ++i) r.Add("topic-" + std::to_string(100 + i) + "-value", Avro({}, {"id"}));
  r.Add("Other", R"({"type": "object", "title": "Thing", "properties": {"a": {"type": "string"}}})", "JSON");

  // The search text is trimmed and matched without regard to case. Page 0 and size 0 fall back to
  // the first page and 25 per page: 30 matches make 2 pages, and "Other" is not counted.
  auto all = r.svc.GetAllSubjects(r.ctx, "k", " TOPIC ", 0, 0);
  ASSERT_TRUE(all) << Msg(all);
  EXPECT_EQ(all->pageCount, 2);
  ASSERT_EQ(all->subjects->size(), 25u);
  const auto& first = all->subjects->front();
  EXPECT_EQ(first.subject, "topic-100-value");
  EXPECT_EQ(first.latestVersion, 1);
  EXPECT_EQ(first.schemaType->str(), "AVRO");  // the registry leaves AVRO out: read from the schema
  EXPECT_EQ(first.availableVersions, std::vector<int64_t>{1});
  EXPECT_EQ(first.compatibility->str(), "BACKWARD");  // the global level

  // A page past the end is no error: the list is empty while pageCount still tells the real number
  // of pages.
  auto third = r.svc.GetAllSubjects(r.ctx, "k", "topic", 3, 0);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->pageCount, 2);
  EXPECT_TRUE(third->subjects->empty());

  auto other = r.svc.GetAllSubjects(r.ctx, "k", "other", 1, 10);
  ASSERT_TRUE(other);
  ASSERT_EQ(other->subjects->size(), 1u);
  EXPECT_EQ((*other->subjects)[0].schemaType->str(), "JSON");

  // A subject whose latest version cannot be read is left out of its page.
  r.fake.Faults(R"([{"method": "GET", "path": "/subjects/topic-101-value/versions/-1", "status": 500,
                     "body": "{\"error_code\": 50001, \"message\": \"store down\"}"}])");
  // "topic-10" matches topic-100 to topic-109, ten subjects. One of them fails to load, so nine
  // are returned; the call itself succeeds, and one unreadable subject does not hide the others.
  auto holed = r.svc.GetAllSubjects(r.ctx, "k", "topic-10", 1, 25);
  ASSERT_TRUE(holed) << Msg(holed);
  EXPECT_EQ(holed->pageCount, 1);
  EXPECT_EQ(holed->subjects->size(), 9u);
  r.fake.ClearFaults();

  auto structure = r.svc.GetStructureForSubjectVersion(r.ctx, "k", "Other", 1, 1, "", 0);
  ASSERT_TRUE(structure) << Msg(structure);
  ASSERT_EQ(structure->objects->size(), 1u);
  EXPECT_EQ((*structure->objects)[0].name, "Thing");
  // Past the last page the structure reports pageCount 0, unlike the subject list above, which
  // keeps its count.
  auto beyond = r.svc.GetStructureForSubjectVersion(r.ctx, "k", "Other", 1, 2, "", 0);
  ASSERT_TRUE(beyond);
  EXPECT_TRUE(beyond->objects->empty());
  EXPECT_EQ(beyond->pageCount, 0);
}

TEST(SchemaRegistryPeer, VersionsWithASoftDeletedOneAndTheLevels) {
  Registry r;
  r.Add("orders-value", Avro({}, {"id"}));
  r.Add("orders-value", Avro({"note"}, {"id"}));
  r.Add("orders-value", Avro({"note", "tag"}, {"id"}));
  // This broker does not force deletion, so version 2 is only soft-deleted and the listing below
  // can still show it.
  ASSERT_TRUE(r.svc.DeleteSubjectVersion(r.ctx, "k", "orders-value", 2));

  // Versions come newest first, with the soft-deleted one marked. existingVersionsCount leaves it
  // out, hence 2 for three listed rows.
  auto v = r.svc.GetAllSchemasVersions(r.ctx, "k", "orders-value", "", 0, 0);
  ASSERT_TRUE(v) << Msg(v);
  std::vector<std::pair<int64_t, bool>> got;
  for (const auto& s : *v->versions) got.emplace_back(*s.version, *s.deleted);
  EXPECT_EQ(got, (std::vector<std::pair<int64_t, bool>>{{3, false}, {2, true}, {1, false}}));
  EXPECT_EQ(v->existingVersionsCount, 2);
  EXPECT_EQ(v->latestVersion, 3);
  EXPECT_EQ(v->pageCount, 1);
  // The search text is matched against the version number, and it finds a soft-deleted version
  // too.
  auto only2 = r.svc.GetAllSchemasVersions(r.ctx, "k", "orders-value", "2", 0, 0);
  ASSERT_TRUE(only2);
  ASSERT_EQ(only2->versions->size(), 1u);
  EXPECT_EQ((*only2->versions)[0].version, 2);

  auto one = r.svc.GetSchemaForSubjectVersion(r.ctx, "k", "orders-value", 3);
  ASSERT_TRUE(one) << Msg(one);
  // Three different schemas were registered in a fresh registry, so here the schema id happens to
  // equal the version number.
  EXPECT_EQ(one->schemaId, 3);
  EXPECT_EQ(one->schema, Avro({"note", "tag"}, {"id"}));

  auto cfg = r.svc.GetSubjectConfig(r.ctx, "k", "orders-value");
  ASSERT_TRUE(cfg) << Msg(cfg);
  EXPECT_EQ(cfg->compatibility->str(), "BACKWARD");
  // Unlike the listing above, the config gives versions in ascending order and without the
  // soft-deleted one.
  EXPECT_EQ(cfg->versions, (std::vector<int64_t>{1, 3}));
  EXPECT_EQ(cfg->latestVersion, 3);
  // The id is that of the latest version's schema, the same 3 that GetSchemaForSubjectVersion
  // returned.
  EXPECT_EQ(cfg->keySchemaId, 3);
  auto set = r.svc.CustomizeSubjectConfig(r.ctx, "k", "orders-value", api::KafkaSrConfig{.compatibility = "FULL"});
  ASSERT_TRUE(set) << Msg(set);
  EXPECT_EQ(set->compatibility->str(), "FULL");
  EXPECT_EQ(Msg(r.svc.CustomizeSubjectConfig(r.ctx, "k", "orders-value", api::KafkaSrConfig{})),
            "compatibility is required");
  // A level that is present but unknown gets a different answer from a missing one: the registry's
  // own refusal, carried as a RequestError with its HTTP code.
  auto bad = r.svc.CustomizeSubjectConfig(r.ctx, "k", "orders-value", api::KafkaSrConfig{.compatibility = "SOME"});
  ASSERT_FALSE(bad);
  const RequestError* re = bad.error().Find<RequestError>();
  ASSERT_NE(re, nullptr);
  EXPECT_EQ(re->Code, 422);
  // Resetting drops the subject's own level, after which the global one, BACKWARD, applies again.
  EXPECT_TRUE(r.svc.ResetSubjectConfig(r.ctx, "k", "orders-value"));
  EXPECT_EQ(r.svc.GetSubjectConfig(r.ctx, "k", "orders-value")->compatibility->str(), "BACKWARD");

  // Only soft-deleted versions left: the subject does not exist.
  ASSERT_TRUE(r.svc.DeleteSubject(r.ctx, "k", "orders-value"));
  EXPECT_EQ(Msg(r.svc.GetAllSchemasVersions(r.ctx, "k", "orders-value", "", 0, 0)),
            "subject orders-value does not exist");
  // A registry error answers with its own status and message.
  auto missing = r.svc.GetSchemaForSubjectVersion(r.ctx, "k", "nothing", 1);
  ASSERT_FALSE(missing);
  const auto answered = KafkaSchemaRegistryHTTPError(nullptr, missing.error(), {});
  const apierror::APIError* a = apierror::FromError(answered);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->status, 404);
  EXPECT_EQ(a->code, "VALIDATION_ERROR");
  EXPECT_EQ(a->message, "Subject 'nothing' not found.");
}

TEST(SchemaRegistryPeer, DeletionIsPermanentOnlyWhenTheBrokerSaysSo) {
  for (bool force : {false, true}) {
    SCOPED_TRACE(force);
    // Each round gets its own registry, so the subject deleted in one cannot affect the log or
    // state of the other.
    Registry r(force);
    r.Add("a/b c", Avro({}, {"id"}));
    // Drops the requests made by Add, leaving only those of the deletion to compare.
    r.fake.ClearLog();
    ASSERT_TRUE(r.svc.DeleteSubject(r.ctx, "k", "a/b c"));
    std::vector<std::string> sent;
    for (const auto& e : r.Log())
      sent.push_back(e["method"].get<std::string>() + " " + e["path"].get<std::string>() + "?" +
                     e["query"].get<std::string>());
    // A registry accepts a permanent deletion only after a soft one, so forcing means two requests
    // in this order. The slash and the space in the subject must arrive escaped, or the path would
    // name another resource.
    std::vector<std::string> want = {"DELETE /subjects/a%2Fb%20c?permanent=false"};
    if (force) want.push_back("DELETE /subjects/a%2Fb%20c?permanent=true");
    EXPECT_EQ(sent, want);
    EXPECT_EQ(r.State()["subjects"].contains("a/b c"), !force);
  }
}

// Whether the registry keeps a version of a temporary subject (soft-deleted
// ones included).
bool AnyTemporary(const json& state) {
  // The marker may stand anywhere in the name, because the temporary subject's name begins with
  // the subject being checked. The state must have a "subjects" key: reading a missing key from a
  // const json is undefined.
  for (const auto& [name, sub] : state["subjects"].items()) {
    if (name.find("-temp-compat-") != std::string::npos && !sub["versions"].empty()) return true;
  }
  return false;
}

TEST(SchemaRegistryPeer, TheCompatibilitySearchAlwaysRemovesItsTemporarySubject) {
  Registry r;
  r.Add("orders-value", Avro({}, {"id"}));
  const api::KafkaSrCompatibilityCheckRequest added_without_default{
      .references = std::nullopt, .schema = Avro({}, {"id", "extra"}), .schemaType = "AVRO"};
  const api::KafkaSrCompatibilityCheckRequest added_with_default{
      .references = std::nullopt, .schema = Avro({"extra"}, {"id"}), .schemaType = "AVRO"};

  // Readers with the old schema ignore the new field, so FORWARD holds. A new reader cannot fill
  // "extra" from old data, which rules out BACKWARD and with it FULL. NONE would accept anything
  // and is not reported.
  auto levels = r.svc.CheckCompatibilityModesAgainst(r.ctx, "k", "orders-value", 1, added_without_default);
  ASSERT_TRUE(levels) << Msg(levels);
  EXPECT_EQ(*levels, (std::vector<std::string>{"FORWARD", "FORWARD_TRANSITIVE"}));
  levels = r.svc.CheckCompatibilityModesAgainst(r.ctx, "k", "orders-value", 1, added_with_default);
  ASSERT_TRUE(levels) << Msg(levels);
  // With a default, both directions work: BACKWARD, FORWARD and FULL, each with its transitive
  // form, make six.
  EXPECT_EQ(levels->size(), 6u);
  // AnyTemporary counts soft-deleted versions as well, so this needs a permanent removal even
  // though the broker's forceDelete is false.
  EXPECT_FALSE(AnyTemporary(r.State()));

  // Every level refused by the registry: an empty list, nothing left.
  r.fake.Faults(R"([{"method": "PUT", "path": "/config/", "status": 500, "body": "no"}])");
  levels = r.svc.CheckCompatibilityModesAgainst(r.ctx, "k", "orders-value", 1, added_with_default);
  ASSERT_TRUE(levels) << Msg(levels);
  EXPECT_TRUE(levels->empty());
  EXPECT_FALSE(AnyTemporary(r.State()));
  r.fake.ClearFaults();

  // The request ends while the search runs: the subject still goes.
  r.fake.Faults(R"([{"method": "PUT", "path": "/config/", "hang": 3, "times": 1}])");
  // The deadline of 1.5 s passes while the first PUT hangs for 3 s. The removal can then no longer
  // run under the caller's context, which has already expired; if it did, the subject would stay
  // behind.
  Context short_ctx = Context::Background().WithTimeout(std::chrono::milliseconds(1500));
  levels = r.svc.CheckCompatibilityModesAgainst(short_ctx, "k", "orders-value", 1, added_with_default);
  // An expired request is an error, whereas levels refused by the registry gave an empty list
  // above.
  EXPECT_FALSE(levels);
  EXPECT_FALSE(AnyTemporary(r.State()));
  r.fake.ClearFaults();

  // The registry refuses the removal: the operation says so and names it.
  r.fake.Faults(R"([{"method": "DELETE", "path": "/subjects/orders-value-temp-compat-", "status": 500,
                     "body": "{\"error_code\": 50001, \"message\": \"store down\"}"}])");
  levels = r.svc.CheckCompatibilityModesAgainst(r.ctx, "k", "orders-value", 1, added_with_default);
  ASSERT_FALSE(levels);
  EXPECT_NE(levels.error().message().find("temporary subject orders-value-temp-compat-"), std::string::npos)
      << levels.error().message();
  EXPECT_NE(levels.error().message().find("could not be removed: store down"), std::string::npos);
  // The subject really is still there, so the name in the error message is what an operator needs
  // to remove it by hand.
  EXPECT_TRUE(AnyTemporary(r.State()));
}

TEST(SchemaRegistryPeer, TopicSchemasAndTheSerdesOffer) {
  Registry r;
  r.Add("orders-value", Avro({}, {"id"}));
  // Topic "orders" is looked up through its key and value subjects. Only orders-value exists, and
  // the missing key schema is left empty without failing the call.
  auto schemas = r.svc.GetTopicSchemas(r.ctx, "k", "orders");
  ASSERT_TRUE(schemas) << Msg(schemas);
  EXPECT_FALSE(schemas->schemaKey);
  ASSERT_TRUE(schemas->schemaValue);
  EXPECT_EQ(schemas->schemaValue->version, 1);
  EXPECT_EQ(schemas->schemaValue->schemaType->str(), "AVRO");

  // The service is a member of r, on the stack, so the shared pointer gets a deleter that does
  // nothing. r is declared first and therefore outlives both the pointer and serdes.
  auto registry = std::shared_ptr<SchemaRegistryService>(&r.svc, [](auto*) {});
  SerdeService serdes(r.storage, registry);
  api::TopicSerdeSuggestion offer = serdes.GetSerdes(r.ctx, "k", "orders");
  // The key has no schema and gets the five plain formats; the value gets the same five plus the
  // registry entry, which comes last.
  ASSERT_EQ(offer.key->size(), 5u);
  ASSERT_EQ(offer.value->size(), 6u);
  EXPECT_EQ(offer.value->back().name, "SchemaRegistry");
  EXPECT_EQ(offer.value->back().description, "Kafka Schema Registry");
  EXPECT_EQ(offer.value->back().schema, Avro({}, {"id"}));
  // An unreachable registry only leaves the entry out.
  r.fake.Faults(R"([{"status": 503}])");
  // The fault names neither method nor path, so it applies to every request.
  EXPECT_EQ(serdes.GetSerdes(r.ctx, "k", "orders").value->size(), 5u);
}

}  // namespace
}  // namespace zevu::kafka::schema_registry_peers_test
