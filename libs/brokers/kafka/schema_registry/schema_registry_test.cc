// The Schema Registry's schema types and structures, subject names in
// paths, and the handler's checks before the registry is asked; then the
// serdes: every format's bytes for a text and back, the bytes themselves
// where a format fixes them, refusals of texts a format cannot hold, and
// Avro values through a schema.
#include "libs/brokers/kafka/schema_registry/schema_registry.h"

#include <gtest/gtest.h>

#include "api/gen/kafka/types.h"
#include "libs/brokers/kafka/handler.h"
#include "libs/brokers/kafka/schema_registry/serdes.h"
#include "libs/common/errors/apierror.h"

namespace zevu::kafka::schema_registry_test {
namespace {

// A given type is only trimmed. Without one, the schema text decides: a top-level "type" of object
// or array means JSON, and everything else falls back to AVRO, including text that is not JSON at
// all. Protobuf is therefore not detected and has to be named by the caller.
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

// Flattens each object to one string so a whole structure can be compared at once. An absent name
// or type prints as "?", which keeps it apart from one that is present but empty.
std::vector<std::string> Describe(const std::vector<api::KafkaSrObject>& objects) {
  std::vector<std::string> out;
  for (const auto& o : objects) {
    std::string s = o.name.value_or("?") + ":" + o.type.value_or("?");
    // Brackets appear only when the field list exists. That separates a record with no fields,
    // "record:record []", from a protobuf message, "Order:message", for which no fields are
    // reported.
    if (o.fields) {
      s += " [";
      // Each field is followed by a space, so the expected strings have one before the closing
      // bracket. A field without a name prints as "=int": its name is present and empty.
      for (const auto& f : *o.fields) s += f.name.value_or("?") + "=" + f.type.value_or("?") + " ";
      s += "]";
    }
    out.push_back(s);
  }
  return out;
}

// In Avro, a nested record shows its own name, or "record" if it has none, while unions and arrays
// show as unknown. JSON properties come out sorted by key, not in the order written, and a missing
// title becomes "Object" but an empty one stays empty. Protobuf messages, nested ones included,
// are listed before enums, although Kind is declared first. Text that cannot be parsed, or whose
// top level is no record or object, gives an empty list rather than an error.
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
    EXPECT_EQ(Describe(sr::ParseSchemaStructure(c.schema, c.type)), c.want);
  }
}

TEST(SchemaRegistryPaths, SubjectsStayInsideTheirPathSegment) {
  EXPECT_EQ(sr::PathSegment("orders-value"), "orders-value");
  // An unescaped slash would start a new segment and a question mark would start the query. A
  // space becomes %20, since a plus sign stands for itself in a path.
  EXPECT_EQ(sr::PathSegment("a/b c?d"), "a%2Fb%20c%3Fd");
  // These characters are allowed in a path segment by the URI syntax, so they pass unchanged.
  EXPECT_EQ(sr::PathSegment("x$&+:=@"), "x$&+:=@");
}

// A handler whose registry has no brokers: what the checks refuse never
// reaches it, what passes fails there with "kafka cluster not found".
struct Fixture {
  // One storage is shared by the registry and the serdes, so a broker that a test adds here is
  // seen by the handler as well. The order of the members matters, as each is built from those
  // above it. The connect dependency is null, which limits these tests to registry and serdes
  // operations.
  std::shared_ptr<KafkaBrokerStorage> storage = NewKafkaBrokerStorage();
  std::shared_ptr<SchemaRegistryService> registry = std::make_shared<SchemaRegistryService>(storage, log::Logger());
  Handler handler{Handler::Deps{.companions = {.connect = nullptr,
                                               .registry = registry,
                                               .serdes = std::make_shared<SerdeService>(storage, registry)}}};
};

// Copies out the API error. The check must be an EXPECT, because ASSERT cannot be used in a
// function that returns a value; the empty error returned instead lets the caller's comparisons
// fail without a null dereference.
apierror::APIError Api(const Error& e) {
  const apierror::APIError* a = apierror::FromError(e);
  EXPECT_NE(a, nullptr) << e.message();
  return a ? *a : apierror::APIError{};
}

// Reads the "field" detail, which tells the client which input was refused. Both a missing detail
// and one that is not a string give an empty text, so an expected "" means that no field is named.
std::string Field(const apierror::APIError& a) {
  auto it = a.details.find("field");
  if (it == a.details.end()) return "";
  const auto* s = std::get_if<std::string>(&it->second);
  return s ? *s : "";
}

// The cases follow the order of the checks: body, schema, type, then JSON syntax. The lower-case
// type case also has a broken schema, "{", yet the type is reported, which shows that it is
// checked first. Unlike in ResolveSchemaTypeKind, the type has to be in upper case here. Protobuf
// text skips the JSON check and gets as far as the broker lookup.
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
      {"avro that is no json",
       api::KafkaSrCompatibilityCheckRequest{.references = {}, .schema = "{", .schemaType = "AVRO"}, "VALIDATION_ERROR",
       "schema is not valid JSON", "schema"},
      {"protobuf text reaches the registry",
       api::KafkaSrCompatibilityCheckRequest{.references = {}, .schema = "message M {}", .schemaType = "PROTOBUF"},
       "BROKER_NOT_FOUND", "", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Context ctx = Context::Background();
    auto r = f.handler.CheckCompatibilityModesAgainst(
        ctx, {.BrokerName = "nowhere", .SubjectName = "s", .Version = 1, .Body = c.body});
    ASSERT_FALSE(r);
    apierror::APIError a = Api(r.error());
    EXPECT_EQ(a.code, c.code);
    // An empty expected message means it is not compared; the code and the field are compared in
    // every case.
    if (!c.message.empty()) {
      EXPECT_NE(a.message.find(c.message), std::string::npos) << a.message;
    }
    EXPECT_EQ(Field(a), c.field);
  }
}

// The broker exists but has no registry settings. That is reported as VALIDATION_ERROR, apart from
// the BROKER_NOT_FOUND that an unknown broker gives above.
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
  EXPECT_FALSE(f.registry->LatestSchemaText(ctx, "plain", "t-value"));
  EXPECT_FALSE(f.registry->GetTopicSchemas(ctx, "plain", "t"));
}

TEST(SerdesOffer, PlainFormatsWithoutARegistryAndABlankUseIsRefused) {
  Fixture f;
  Context ctx = Context::Background();
  // The cluster is unknown, yet the five plain formats are offered, since they need neither broker
  // nor registry. The use only has to be non-blank: "anything" is accepted and changes nothing in
  // the offer.
  for (const char* use : {"SERIALIZE", "DESERIALIZE", "anything"}) {
    auto r = f.handler.GetSerdes(ctx, {.ClusterName = "unknown", .TopicName = "t", .Params = {.Use = use}});
    ASSERT_TRUE(r) << r.error().message();
    // std::get throws if the handler answered with another response type, which fails the test.
    const auto& s = std::get<api::GetSerdes200JSONResponse>(*r);
    ASSERT_EQ(s.key->size(), 5u);
    ASSERT_EQ(s.value->size(), 5u);
    EXPECT_EQ(s.key->front().name, "String");
    EXPECT_EQ(s.key->front().preferred, true);
    EXPECT_EQ(s.value->back().name, "Base64");
    EXPECT_EQ(s.value->back().description, "Raw bytes (Base64)");
    EXPECT_EQ(s.value->back().preferred, false);
  }
  // Two spaces count as blank, so the use is trimmed before it is checked.
  auto blank = f.handler.GetSerdes(ctx, {.ClusterName = "unknown", .TopicName = "t", .Params = {.Use = "  "}});
  ASSERT_FALSE(blank);
  apierror::APIError a = Api(blank.error());
  EXPECT_EQ(a.code, "VALIDATION_ERROR");
  EXPECT_EQ(Field(a), "use");
}

}  // namespace
}  // namespace zevu::kafka::schema_registry_test

namespace zevu::kafka::serdes_test {
namespace {

using namespace serdes;

std::string Hex(std::string_view b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // The loop variable must be unsigned. With a signed char, 0xff would be -1 and the shift would
  // give a negative index; as unsigned it gives 15 twice, "ff".
  for (unsigned char c : b) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Integers and floats are written big-endian: 1 becomes 00000001. 9007199254740993 is 2^53 + 1,
// which a detour through double would round, and "-0" must keep its sign bit. Surrounding spaces
// are accepted for a number but do not come back. NaN has many bit patterns, so only its text is
// checked.
TEST(Serdes, EachPlainFormatRoundTrips) {
  struct Case {
    const char* serde;
    std::string text;
    std::string hex;   // the bytes ("" : not checked)
    std::string back;  // the text read back ("" : the text itself)
  } cases[] = {
      {"String", "héllo, мир", "", ""},
      {"String", "", "", ""},
      {"Int32", "1", "00000001", ""},
      {"Int32", "-2", "fffffffe", ""},
      {"Int32", " 2147483647 ", "7fffffff", "2147483647"},
      {"Int64", "-9223372036854775808", "8000000000000000", ""},
      {"Int64", "9007199254740993", "0020000000000001", ""},
      {"Float64", "1.5", "3ff8000000000000", ""},
      {"Float64", "0.1", "3fb999999999999a", ""},
      {"Float64", "-0", "8000000000000000", ""},
      {"Float64", "1e300", "", "1e+300"},
      {"Float64", "NaN", "", ""},
      {"Float64", "-Infinity", "fff0000000000000", ""},
      {"Base64", "AAEC/w==", "000102ff", ""},
      {"Base64", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.serde) + " " + c.text);
    auto bytes = Serialize(c.serde, c.text);
    ASSERT_TRUE(bytes) << bytes.error().message();
    if (!c.hex.empty()) {
      EXPECT_EQ(Hex(*bytes), c.hex);
    }
    auto text = Deserialize(c.serde, *bytes);
    ASSERT_TRUE(text) << text.error().message();
    // An empty back stands for the input text, which also covers the cases where that text is
    // itself empty.
    EXPECT_EQ(*text, c.back.empty() ? std::string(c.text) : c.back);
  }
}

// Refusals in both directions: 2147483648 is one more than an Int32 can hold, "1234567" is seven
// bytes where an Int64 needs eight, and ff fe is not valid UTF-8. Writing with SchemaRegistry
// fails because no schema is passed.
TEST(Serdes, TextsAndBytesAFormatCannotHold) {
  struct Case {
    const char* serde;
    // A text to write when serialize is true, otherwise the raw bytes to read. The trace prints it
    // in hex because the bytes may not be printable.
    std::string input;
    bool serialize;
  } cases[] = {
      {"Int32", "2147483648", true},
      {"Int32", "1.5", true},
      {"Int32", "", true},
      {"Int64", "12ab", true},
      {"Float64", "one", true},
      {"Base64", "not base64!", true},
      {"Nope", "x", true},
      {"Int32", "\x01\x02", false},
      {"Int64", "1234567", false},
      {"Float64", "", false},
      {"String", "\xff\xfe", false},
      {"SchemaRegistry", "\x01\x00\x00\x00\x01x", false},
      {"SchemaRegistry", "{}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.serde) + " " + Hex(c.input));
    auto r = c.serialize ? Serialize(c.serde, c.input) : Deserialize(c.serde, c.input);
    ASSERT_FALSE(r);
    // An error has to begin with the name of its format. "Nope" is no known format, so only the
    // refusal itself is checked.
    if (std::string_view(c.serde) != "Nope") {
      EXPECT_TRUE(r.error().message().starts_with(c.serde)) << r.error().message();
    }
  }
}

// Covers the Avro kinds the codec has to handle. The field "bill" uses Address by name only, so
// "ship", which defines that record, must stay before it. The logical type on "when" changes
// nothing in the JSON: the value stays a plain number of milliseconds.
constexpr const char* kOrderSchema = R"({
  "type": "record", "name": "Order", "namespace": "shop",
  "fields": [
    {"name": "id", "type": "long"},
    {"name": "qty", "type": "int"},
    {"name": "price", "type": "double"},
    {"name": "ratio", "type": "float"},
    {"name": "paid", "type": "boolean"},
    {"name": "note", "type": ["null", "string"], "default": null},
    {"name": "kind", "type": {"type": "enum", "name": "Kind", "symbols": ["RETAIL", "BULK"]}},
    {"name": "tags", "type": {"type": "array", "items": "string"}},
    {"name": "attrs", "type": {"type": "map", "values": "long"}},
    {"name": "ship", "type": {"type": "record", "name": "Address", "fields": [
        {"name": "city", "type": "string"}]}},
    {"name": "bill", "type": ["null", "Address"]},
    {"name": "digest", "type": {"type": "fixed", "name": "Md5", "size": 4}},
    {"name": "raw", "type": "bytes"},
    {"name": "when", "type": {"type": "long", "logicalType": "timestamp-millis"}}
  ]})";

TEST(SerdesAvro, ARecordRoundTripsThroughItsBinaryForm) {
  const std::string value =
      R"({"id":-9007199254740993,"qty":3,"price":2.5,"ratio":0.5,"paid":true,"note":"rush","kind":"BULK",)"
      R"("tags":["a","b"],"attrs":{"x":-1},"ship":{"city":"Oslo"},"bill":null,"digest":"\u0000\u0001\u00ff\u0010",)"
      R"("raw":"\u00e9","when":1700000000000})";
  auto bytes = AvroEncode(kOrderSchema, value);
  ASSERT_TRUE(bytes) << bytes.error().message();
  auto back = AvroDecode(kOrderSchema, *bytes);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, R"({"id":-9007199254740993,"qty":3,"price":2.5,"ratio":0.5,"paid":true,"note":"rush",)"
                   R"("kind":"BULK","tags":["a","b"],"attrs":{"x":-1},"ship":{"city":"Oslo"},"bill":null,)"
                   R"("digest":"\u0000\u0001ÿ\u0010","raw":"é","when":1700000000000})");
  // Avro's own bytes for a small record: zig-zag varints and a union index.
  auto small = AvroEncode(R"({"type":"record","name":"R","fields":[{"name":"a","type":"long"},
                              {"name":"b","type":["null","string"]}]})",
                          R"({"a": -64, "b": {"string": "hi"}})");
  ASSERT_TRUE(small) << small.error().message();
  // -64 in zig-zag form is 127, or 7f. The union index 1 becomes 02, the string length 2 becomes
  // 04, and then come the two letters. The value names its branch, {"string": "hi"}, while "note"
  // above gives the bare text: the encoder accepts both forms.
  EXPECT_EQ(Hex(*small),
            "7f"
            "02"
            "04"
            "6869");
}

TEST(SerdesAvro, ValuesTheSchemaRefuses) {
  const char* schema = R"({"type":"record","name":"R","fields":[{"name":"n","type":"int"},
                          {"name":"e","type":{"type":"enum","name":"E","symbols":["A"]}}]})";
  // In turn: one past the int range, a symbol the enum does not list, a missing field without a
  // default, a string where an int belongs, an array in place of a record, and text that is no
  // JSON.
  for (const char* value : {R"({"n": 2147483648, "e": "A"})", R"({"n": 1, "e": "B"})", R"({"e": "A"})",
                            R"({"n": "1", "e": "A"})", "[1]", "not json"}) {
    EXPECT_FALSE(AvroEncode(schema, value)) << value;
  }
  EXPECT_FALSE(AvroEncode("not a schema", "1"));
  // The schema is valid JSON but refers to a type that is defined nowhere.
  EXPECT_FALSE(AvroEncode(R"({"type":"record","name":"R","fields":[{"name":"x","type":"Missing"}]})", R"({"x":1})"));
  // Bytes that end early, or are left over, are refused.
  EXPECT_FALSE(AvroDecode(R"("string")",
                          "\x0a"
                          "ab"));
  // The first 02 is the complete int 1, so the second byte is left over.
  EXPECT_FALSE(AvroDecode(R"("int")", "\x02\x02"));
  // 08 is the zig-zag form of 4, and this union has only the branches 0 and 1.
  EXPECT_FALSE(AvroDecode(R"(["null","int"])", "\x08"));
}

TEST(SerdesRegistry, FramedValuesRoundTripByTheirSchema) {
  // The type is left empty, as a registry may omit it for Avro, and it still has to be handled as
  // Avro.
  const RegistrySchema avro{.id = 7, .type = "", .schema = kOrderSchema};
  const RegistrySchema json_schema{.id = 300, .type = "JSON", .schema = R"({"type":"object"})"};
  struct Case {
    // Points at one of the two schemas above, so the loop can tell the cases apart by address.
    const RegistrySchema* schema;
    std::string text;
    std::string prefix_hex;
  } cases[] = {
      {&avro,
       R"({"id":1,"qty":2,"price":0.0,"ratio":1.0,"paid":false,"note":null,"kind":"RETAIL","tags":[],"attrs":{},)"
       R"("ship":{"city":""},"bill":{"city":"Rome"},"digest":"abcd","raw":"","when":0})",
       "0000000007"},
      {&json_schema, R"({"a":[1,2]})", "000000012c"},
  };
  for (const auto& c : cases) {
    auto bytes = Serialize(kSchemaRegistry, c.text, c.schema);
    ASSERT_TRUE(bytes) << bytes.error().message();
    // The frame starts with a zero byte and the schema id in four big-endian bytes: 300 is 0x12c,
    // hence 000000012c.
    EXPECT_EQ(Hex(bytes->substr(0, 5)), c.prefix_hex);
    auto frame = SplitFrame(*bytes);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->schema_id, c.schema->id);
    auto text = Deserialize(kSchemaRegistry, *bytes, c.schema);
    ASSERT_TRUE(text) << text.error().message();
    if (c.schema == &json_schema) {
      EXPECT_EQ(*text, c.text);
    } else {
      // Avro text may come back formatted differently, for example in how 0.0 is written, so the
      // check encodes it again and compares bytes. The JSON case compares the text directly.
      auto again = Serialize(kSchemaRegistry, *text, c.schema);
      ASSERT_TRUE(again);
      EXPECT_EQ(*again, *bytes);
    }
  }
  // A frame naming another schema, or a protobuf schema, is refused.
  auto bytes = Serialize(kSchemaRegistry, R"({"a":1})", &json_schema);
  ASSERT_TRUE(bytes);
  // The frame carries id 300 but the schema passed has id 7. Decoding with the wrong schema could
  // yield plausible but false values, so the ids must match.
  EXPECT_FALSE(Deserialize(kSchemaRegistry, *bytes, &avro));
  const RegistrySchema proto{.id = 1, .type = "PROTOBUF", .schema = "message M {}"};
  EXPECT_FALSE(Serialize(kSchemaRegistry, "{}", &proto));
}

}  // namespace
}  // namespace zevu::kafka::serdes_test
