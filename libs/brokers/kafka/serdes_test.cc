// Serdes: every format's bytes for a text and back, the bytes themselves
// where a format fixes them, refusals of texts a format cannot hold, and
// Avro values through a schema.
#include "libs/brokers/kafka/serdes.h"

#include <gtest/gtest.h>

namespace zevu::kafka::serdes_test {
namespace {

using namespace serdes;

// Writes two digits per byte, high half first. The loop variable has to be unsigned: where char is
// signed, a byte such as 0xff would be negative and index outside the digit table.
std::string Hex(std::string_view b) {
  static constexpr char k[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) {
    out += k[c >> 4];
    out += k[c & 15];
  }
  return out;
}

// Integers and doubles are written with the most significant byte first, so Int32 "-2" is
// fffffffe. Spaces around a number are accepted but not returned. 9007199254740993 is 2^53 + 1,
// which a double cannot hold, so that row fails if Int64 text ever passes through floating point.
// "1e300" shows that a number may come back in another spelling.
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
    // An empty back means the text itself, which also fits the rows whose text is empty.
    EXPECT_EQ(*text, c.back.empty() ? std::string(c.text) : c.back);
  }
}

// Covers both directions. 2147483648 is one above the Int32 maximum, and 2, 7 and 0 bytes are the
// wrong lengths for Int32, Int64 and Float64. String refuses bytes that are not UTF-8, and
// SchemaRegistry refuses to write when no schema is given.
TEST(Serdes, TextsAndBytesAFormatCannotHold) {
  struct Case {
    const char* serde;
    std::string input;
    // True sends the input through Serialize as text, false through Deserialize as bytes.
    bool serialize;
  } cases[] = {
      {"Int32", "2147483648", true},  {"Int32", "1.5", true},      {"Int32", "", true},
      {"Int64", "12ab", true},        {"Float64", "one", true},    {"Base64", "not base64!", true},
      {"Nope", "x", true},            {"Int32", "\x01\x02", false}, {"Int64", "1234567", false},
      {"Float64", "", false},         {"String", "\xff\xfe", false}, {"SchemaRegistry", "\x01\x00\x00\x00\x01x", false},
      {"SchemaRegistry", "{}", true},
  };
  for (const auto& c : cases) {
    // The input is shown in hex because some rows hold bytes that do not print.
    SCOPED_TRACE(std::string(c.serde) + " " + Hex(c.input));
    auto r = c.serialize ? Serialize(c.serde, c.input) : Deserialize(c.serde, c.input);
    ASSERT_FALSE(r);
    // An error must start with the name of its format. The unknown name is left out, so its
    // message is free.
    if (std::string_view(c.serde) != "Nope") {
      EXPECT_TRUE(r.error().message().starts_with(c.serde)) << r.error().message();
    }
  }
}

// Two tests share this schema, so a changed field must be matched in the values of both. Address
// is defined inside "ship" and only named in "bill"; a named type has to be defined before it is
// used, so "ship" must stay first. "digest" takes exactly four bytes.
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
  // Zig-zag maps -64 to 127, which is 7f. Then 02 is union index 1, the string branch, 04 is the
  // length 2, and 6869 is "hi". The input names its branch as {"string": "hi"}, while the record
  // above gives the bare text; both are accepted.
  EXPECT_EQ(Hex(*small), "7f" "02" "04" "6869");
}

// The refused values are an int one above its range, an unknown enum symbol, a missing field
// without a default, a number in quotes, an array where a record is due, and text that is no JSON.
TEST(SerdesAvro, ValuesTheSchemaRefuses) {
  const char* schema = R"({"type":"record","name":"R","fields":[{"name":"n","type":"int"},
                          {"name":"e","type":{"type":"enum","name":"E","symbols":["A"]}}]})";
  for (const char* value : {R"({"n": 2147483648, "e": "A"})", R"({"n": 1, "e": "B"})", R"({"e": "A"})",
                            R"({"n": "1", "e": "A"})", "[1]", "not json"}) {
    EXPECT_FALSE(AvroEncode(schema, value)) << value;
  }
  // These two fail on the schema, not the value: the first cannot be parsed, and the second names
  // a type that is defined nowhere.
  EXPECT_FALSE(AvroEncode("not a schema", "1"));
  EXPECT_FALSE(AvroEncode(R"({"type":"record","name":"R","fields":[{"name":"x","type":"Missing"}]})", R"({"x":1})"));
  // Bytes that end early, or are left over, are refused.
  EXPECT_FALSE(AvroDecode(R"("string")", "\x0a" "ab"));
  // The first 02 is already the whole int, 1, so the second byte is left over.
  EXPECT_FALSE(AvroDecode(R"("int")", "\x02\x02"));
  // 08 decodes to branch 4, but this union has only the branches 0 and 1.
  EXPECT_FALSE(AvroDecode(R"(["null","int"])", "\x08"));
}

// A frame starts with a zero byte and the schema id in four bytes, most significant first: id 300
// is 0x12c, so the prefix is 000000012c. An empty type is treated as Avro.
TEST(SerdesRegistry, FramedValuesRoundTripByTheirSchema) {
  const RegistrySchema avro{.id = 7, .type = "", .schema = kOrderSchema};
  const RegistrySchema json_schema{.id = 300, .type = "JSON", .schema = R"({"type":"object"})"};
  struct Case {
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
    EXPECT_EQ(Hex(bytes->substr(0, 5)), c.prefix_hex);
    auto frame = SplitFrame(*bytes);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->schema_id, c.schema->id);
    auto text = Deserialize(kSchemaRegistry, *bytes, c.schema);
    ASSERT_TRUE(text) << text.error().message();
    // JSON must come back exactly as it was given. Avro text may spell the same value differently,
    // so it is encoded again and the bytes are compared.
    if (c.schema == &json_schema) {
      EXPECT_EQ(*text, c.text);
    } else {
      auto again = Serialize(kSchemaRegistry, *text, c.schema);
      ASSERT_TRUE(again);
      EXPECT_EQ(*again, *bytes);
    }
  }
  // A frame naming another schema, or a protobuf schema, is refused.
  auto bytes = Serialize(kSchemaRegistry, R"({"a":1})", &json_schema);
  ASSERT_TRUE(bytes);
  // The frame carries id 300 and the schema passed in has id 7.
  EXPECT_FALSE(Deserialize(kSchemaRegistry, *bytes, &avro));
  const RegistrySchema proto{.id = 1, .type = "PROTOBUF", .schema = "message M {}"};
  EXPECT_FALSE(Serialize(kSchemaRegistry, "{}", &proto));
}

}  // namespace
}  // namespace zevu::kafka::serdes_test
