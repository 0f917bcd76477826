// The Schema Registry's schema types and structures, subject names in
// paths, and the handler's checks before the registry is asked.
#include "libs/brokers/kafka/schema_registry.h"

#include <gtest/gtest.h>

#include "api/gen/kafka/types.h"
#include "libs/brokers/kafka/handler.h"
#include "libs/brokers/kafka/serdes.h"
#include "libs/common/errors/apierror.h"

namespace zevu::kafka::schema_registry_test {
namespace {

// A given type comes back with its outer spaces removed and its case kept. Only a blank type makes
// the schema text count: a top-level "type" of "object" or "array" gives JSON, and everything else
// gives AVRO. That includes text that is no JSON at all, so protobuf source sent without a type
// resolves to AVRO.
TEST(SchemaRegistryTypes, TheTypeGivenOrReadFromTheSchema) {
  struct Case {
    const char* type;
    const char* schema;
    const char* want;
  } cases[] = {
      {" JSON ", "", "JSON"},
      {"avro", "{}", "avro"},  // a given type keeps its case
      {"", R"({"type": "record", "name": "R"})", "AVRO"},
      {"", R"( {"type": "object"} )", "JSON"},
      {"", R"({"type": "array"})", "JSON"},
      {"", R"({"type": "string"})", "AVRO"},
      {"", R"({"title": "no type"})", "AVRO"},
      {"", R"({"type": {"nested": 1}})", "AVRO"},
      {"", "syntax = \"proto3\"; message M {}", "AVRO"},
      {"  ", "", "AVRO"},
  };
  for (const auto& c : cases) EXPECT_EQ(sr::ResolveSchemaTypeKind(c.type, c.schema), c.want) << c.schema;
}

// Flattens each parsed object to one line, such as "Order:record [id=long ]", so that a case can
// state its result as plain strings. "?" stands for an unset optional, which keeps it apart from
// an empty string: "=int" is a field whose name is set but empty.
std::vector<std::string> Describe(const std::vector<api::KafkaSrObject>& objects) {
  std::vector<std::string> out;
  for (const auto& o : objects) {
    std::string s = o.name.value_or("?") + ":" + o.type.value_or("?");
    // The brackets appear only when the field list is set. "record:record []" therefore means an
    // empty list, while "Order:message" means there is no list.
    if (o.fields) {
      s += " [";
      // The space after each field, the last one included, is part of the expected strings.
      for (const auto& f : *o.fields) s += f.name.value_or("?") + "=" + f.type.value_or("?") + " ";
      s += "]";
    }
    out.push_back(s);
  }
  return out;
}

// Avro fields show a plain type by its name and a nested record by its own name, or "record" if it
// has none; unions and arrays show as "unknown". JSON properties come out in alphabetical order,
// not the schema's, so id, addr, any, odd is expected as addr, any, id, odd. A missing title gives
// "Object", but an empty one is kept. Protobuf messages are listed ahead of enums, although Kind
// is declared first.
TEST(SchemaRegistryStructure, RecordsObjectsMessagesAndEnums) {
  struct Case {
    const char* name;
    const char* schema;
    const char* type;
    std::vector<std::string> want;
  } cases[] = {
      {"avro record",
       R"({"type": "record", "name": "Order", "namespace": "shop", "fields": [
            {"name": "id", "type": "long"},
            {"name": "note", "type": ["null", "string"]},
            {"name": "address", "type": {"type": "record", "name": "Address", "fields": []}},
            {"name": "anon", "type": {"type": "record", "fields": []}},
            {"name": "tags", "type": {"type": "array", "items": "string"}},
            {"type": "int"}]})",
       "AVRO",
       {"Order:record [id=long note=unknown address=Address anon=record tags=unknown =int ]"}},
      {"avro without a name or fields", R"({"type": "record"})", "avro", {"record:record []"}},
      {"avro that is no record", R"({"type": "enum", "name": "E", "symbols": ["A"]})", "AVRO", {}},
      {"json object",
       R"({"type": "object", "properties": {"id": {"type": "integer"}, "addr": {"type": "object", "title": "Addr"},
                                            "any": {"type": "object"}, "odd": 5}})",
       "JSON",
       {"Object:object [addr=Addr any=object id=integer odd=unknown ]"}},
      {"json with a title", R"({"type": "object", "title": ""})", "json", {":object []"}},
      {"json array", R"({"type": "array", "items": {}})", "JSON", {}},
      {"protobuf",
       "syntax = \"proto3\";\nenum Kind { A = 0; }\nmessage Order {\n  message Line { int32 n = 1; }\n}\n"
       "// message Commented {\n",
       "PROTOBUF",
       {"Order:message", "Line:message", "Commented:message", "Kind:enum"}},
      {"empty text", "", "JSON", {}},
      {"not json", "{", "AVRO", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing whole vectors fixes the order and number of objects too, and an empty list is the
    // expected answer for text that cannot be read.
    EXPECT_EQ(Describe(sr::ParseSchemaStructure(c.schema, c.type)), c.want);
  }
}

// A slash would end the path segment and a question mark would start the query, so these and the
// space are percent-encoded: "a/b c?d" becomes "a%2Fb%20c%3Fd". The characters in the last case
// are allowed inside a segment and stay as they are.
TEST(SchemaRegistryPaths, SubjectsStayInsideTheirPathSegment) {
  EXPECT_EQ(sr::PathSegment("orders-value"), "orders-value");
  EXPECT_EQ(sr::PathSegment("a/b c?d"), "a%2Fb%20c%3Fd");
  EXPECT_EQ(sr::PathSegment("x$&+:=@"), "x$&+:=@");
}

// A handler whose registry has no brokers: what the checks refuse never
// reaches it, what passes fails there with "kafka cluster not found".
struct Fixture {
  // Members are initialised in the order they are declared: the registry takes the storage, and
  // the handler takes both. Keep that order. As the storage is shared, a broker that a test adds
  // is seen by the registry as well.
  std::shared_ptr<core::brokers::KafkaBrokerStorage> storage = core::brokers::NewKafkaBrokerStorage();
  std::shared_ptr<SchemaRegistryService> registry = std::make_shared<SchemaRegistryService>(storage, log::Logger());
  Handler handler{nullptr, log::Logger(),
                  CompanionServices{.connect = nullptr,
                                    .registry = registry,
                                    .serdes = std::make_shared<SerdeService>(storage, registry)}};
};

// Takes the typed API error out of a general one. When there is none, the test is marked as failed
// but goes on with a default error, so callers can compare fields without a null check.
apierror::APIError Api(const Error& e) {
  const apierror::APIError* a = apierror::FromError(e);
  EXPECT_NE(a, nullptr) << e.message();
  return a ? *a : apierror::APIError{};
}

// A missing "field" detail and one that is not a string both read as "", so an expected "" means
// that no field text was given.
std::string Field(const apierror::APIError& a) {
  auto it = a.details.find("field");
  if (it == a.details.end()) return "";
  const auto* s = std::get_if<std::string>(&it->second);
  return s ? *s : "";
}

// The rows also fix the order of the checks. The "lower-case type" row has a broken schema as
// well, "{", yet the error names schemaType, so the type is checked before the schema is parsed.
// Protobuf text is not held to be JSON: it passes the checks and fails later, because the broker
// "nowhere" is not in the storage.
TEST(SchemaRegistryHandler, TheCompatibilityCandidateIsCheckedFirst) {
  Fixture f;
  struct Case {
    const char* name;
    std::optional<api::KafkaSrCompatibilityCheckRequest> body;
    std::string code, message, field;
  } cases[] = {
      {"no body", std::nullopt, "VALIDATION_ERROR", "invalid request body", "body"},
      {"blank schema", api::KafkaSrCompatibilityCheckRequest{.references = {}, .schema = "  ", .schemaType = "AVRO"},
       "VALIDATION_ERROR", "schema is required", "schema"},
      {"lower-case type", api::KafkaSrCompatibilityCheckRequest{.references = {}, .schema = "{", .schemaType = "avro"},
       "VALIDATION_ERROR", "schemaType is required", "schemaType"},
      {"avro that is no json", api::KafkaSrCompatibilityCheckRequest{.references = {}, .schema = "{", .schemaType = "AVRO"},
       "VALIDATION_ERROR", "schema is not valid JSON", "schema"},
      {"protobuf text reaches the registry",
       api::KafkaSrCompatibilityCheckRequest{.references = {}, .schema = "message M {}", .schemaType = "PROTOBUF"},
       "BROKER_NOT_FOUND", "", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Context ctx = Context::Background();
    auto r = f.handler.CheckCompatibilityModesAgainst(
        ctx, {.BrokerName = "nowhere", .SubjectName = "s", .Version = 1, .Body = c.body});
    // ASSERT leaves the test here if the call succeeded, so that error() is not read from a result
    // that holds a value.
    ASSERT_FALSE(r);
    apierror::APIError a = Api(r.error());
    EXPECT_EQ(a.code, c.code);
    // An empty expected message means the text is not compared; the code and the field still are.
    if (!c.message.empty()) {
      EXPECT_NE(a.message.find(c.message), std::string::npos) << a.message;
    }
    EXPECT_EQ(Field(a), c.field);
  }
}

// Here the broker exists but has no registry settings, so the answer must be VALIDATION_ERROR
// rather than the BROKER_NOT_FOUND of an unknown name.
TEST(SchemaRegistryHandler, ABrokerWithoutARegistryIsAValidationError) {
  Fixture f;
  store::model::KafkaBroker b;
  b.Name = "plain";
  f.storage->AddBroker(b);
  Context ctx = Context::Background();
  auto r = f.handler.GetAllSubjects(ctx, {.BrokerName = "plain", .Params = {}});
  ASSERT_FALSE(r);
  apierror::APIError a = Api(r.error());
  EXPECT_EQ(a.code, "VALIDATION_ERROR");
  EXPECT_NE(a.message.find("schema registry is not configured for broker plain"), std::string::npos) << a.message;
  // Lookups made on the registry directly, without the handler, must come back false too.
  EXPECT_FALSE(f.registry->LatestSchemaText(ctx, "plain", "t-value"));
  EXPECT_FALSE(f.registry->GetTopicSchemas(ctx, "plain", "t"));
}

// The cluster "unknown" is not in the storage, yet the offer succeeds: the plain formats do not
// depend on a known broker. The use is not held to a fixed list either, as "anything" passes; only
// a blank one is refused.
TEST(SerdesOffer, PlainFormatsWithoutARegistryAndABlankUseIsRefused) {
  Fixture f;
  Context ctx = Context::Background();
  for (const char* use : {"SERIALIZE", "DESERIALIZE", "anything"}) {
    auto r = f.handler.GetSerdes(ctx, {.ClusterName = "unknown", .TopicName = "t", .Params = {.Use = use}});
    ASSERT_TRUE(r) << r.error().message();
    const auto& s = std::get<api::GetSerdes200JSONResponse>(*r);
    // The size checks must stop the test on failure, because front() and back() below are
    // undefined on an empty list.
    ASSERT_EQ(s.key->size(), 5u);
    ASSERT_EQ(s.value->size(), 5u);
    EXPECT_EQ(s.key->front().name, "String");
    EXPECT_EQ(s.key->front().preferred, true);
    EXPECT_EQ(s.value->back().name, "Base64");
    EXPECT_EQ(s.value->back().description, "Raw bytes (Base64)");
    EXPECT_EQ(s.value->back().preferred, false);
  }
  auto blank = f.handler.GetSerdes(ctx, {.ClusterName = "unknown", .TopicName = "t", .Params = {.Use = "  "}});
  ASSERT_FALSE(blank);
  apierror::APIError a = Api(blank.error());
  EXPECT_EQ(a.code, "VALIDATION_ERROR");
  EXPECT_EQ(Field(a), "use");
}

}  // namespace
}  // namespace zevu::kafka::schema_registry_test
