/*
 * Checks how the model's column types and broker records turn into stored values and JSON text and
 * back. The column tests pass values of several storage classes through Scan and often compare
 * results through AsText, which shows the storage class as well as the content. Tests that seal
 * properties run on the WithCodec fixture, so sealing and opening share one key. Broker JSON first
 * has its type looked up in kRecords and is then read into the record of that family. The last
 * test joins these parts: rows go into a migrated in-memory database and come back through
 * ScanBrokers.
 */
#include <gtest/gtest.h>

#include "libs/common/base/context.h"
#include "libs/common/json/codec.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/BrokerDto.h"
#include "libs/store/migrate/migrate.h"
#include "libs/store/model/broker_rows.h"
#include "libs/store/model/brokers.h"
#include "libs/store/model/columns.h"
#include "libs/store/model/rest/http_method.h"
#include "libs/store/security/sealing.h"

namespace zevu::store::model {
namespace {

using Map = std::map<std::string, std::string>;

Value Text(std::string s) { return Value(std::move(s)); }
Value Blob(std::string_view s) { return Value(Bytes(s.begin(), s.end())); }
// The prefix keeps a text and a blob with the same content apart, so a test fails when a type
// starts writing the other storage class.
std::string AsText(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return "text:" + *s;
  if (const auto* b = std::get_if<Bytes>(&v)) return "bytes:" + std::string(b->begin(), b->end());
  if (std::holds_alternative<std::monostate>(v)) return "NULL";
  return "other";
}

// GoogleTest builds a new fixture object for each test, so each test gets its own codec. The key
// bytes are fixed, and a value sealed in a test can be opened only through a codec with the same
// key.
class WithCodec : public ::testing::Test {
 protected:
  static std::shared_ptr<const security::EncryptedJSONCodec> MakeCodec() {
    security::MasterKey key;
    key.fill(3);
    return security::NewEncryptedJSONCodec(std::make_shared<security::AESGCMEncryptionService>(key));
  }
  std::shared_ptr<const security::EncryptedJSONCodec> codec_ = MakeCodec();
  const security::EncryptedJSONCodec& codec() const { return *codec_; }
};

// The three types part ways on missing input. NULL gives an empty map for ActionArgs and JSONMap
// but a null map for WarningsMap. Empty text is an empty map for ActionArgs alone; the other two
// hand it to the JSON decoder, which reports the end of input.
TEST(ColumnTypes, ActionArgsJSONMapAndWarnings) {
  // What each type reads from every storage class.
  struct Case {
    const char* what;
    Value in;
    const char* action;  // "ok:<json>" or the error
    const char* json_map;
    const char* warnings;
  } cases[] = {
      {"NULL", Value(), "ok:{}", "ok:{}", "ok:null"},
      {"empty text", Text(""), "ok:{}", "unexpected end of JSON input", "unexpected end of JSON input"},
      {"empty bytes", Blob(""), "ok:{}", "unexpected end of JSON input", "unexpected end of JSON input"},
      {"object text", Text("{\"b\":\"2\",\"a\":\"1\"}"), "ok:{\"a\":\"1\",\"b\":\"2\"}", "ok:{\"a\":\"1\",\"b\":\"2\"}",
       "json: cannot unmarshal string into Go value of type []string"},
      {"object bytes", Blob("{\"k\":[\"x\"]}"), "json: cannot unmarshal array into Go value of type string",
       "json: cannot unmarshal array into Go value of type string", "ok:{\"k\":[\"x\"]}"},
      {"integer", Value(int64_t{1}), "failed to scan ActionArgs: expected []byte or string", "unsupported type: int64",
       "failed to scan WarningsMap: expected []byte or string"},
      {"real", Value(1.5), "failed to scan ActionArgs: expected []byte or string", "unsupported type: float64",
       "failed to scan WarningsMap: expected []byte or string"},
  };
  // The status is looked at first, so the map is not judged after a failed scan. A null map shows
  // as "ok:null" and an empty one as "ok:{}", which keeps the two apart in the table.
  auto show = [](const Status& st, const auto& map) -> std::string {
    if (!st) return st.error().message();
    return "ok:" + (map ? *json::Encode(*map) : std::string("null"));
  };
  for (const Case& c : cases) {
    // New objects for each row, so a map left by the row before cannot pass for this row's result.
    ActionArgs a;
    EXPECT_EQ(show(a.Scan(c.in), a.map), c.action) << c.what;
    JSONMap j;
    EXPECT_EQ(show(j.Scan(c.in), j.map), c.json_map) << c.what;
    WarningsMap w;
    EXPECT_EQ(show(w.Scan(c.in), w.map), c.warnings) << c.what;
  }
  EXPECT_EQ(AsText(*ActionArgs{}.Value()), "text:{}");
  // The keys come out sorted because Map is a std::map, and "<" is written as an escape.
  EXPECT_EQ(AsText(*ActionArgs{Map{{"b", "<"}, {"a", "1"}}}.Value()), "text:{\"a\":\"1\",\"b\":\"\\u003c\"}");
  // A notification written without arguments must not put NULL into its
  // NOT NULL column.
  EXPECT_EQ(AsText(*JSONMap{}.Value()), "bytes:{}");
  // JSONMap binds bytes where ActionArgs binds text, though the JSON is the same.
  EXPECT_EQ(AsText(*JSONMap{Map{{"a", "1"}}}.Value()), "bytes:{\"a\":\"1\"}");
  // NULL reads back as a null map, as the first row of the table shows, so a null WarningsMap
  // survives a write and a read.
  EXPECT_EQ(AsText(*WarningsMap{}.Value()), "NULL");
}

// The column passes its bytes through in both directions: the spaces inside the object stay, and
// text that is not JSON is accepted. A caller that needs valid JSON has to check it separately.
TEST(ColumnTypes, JSONColumnKeepsBytesUnchecked) {
  JSONColumn c;
  ASSERT_TRUE(c.Scan(Text("{ \"a\" : 1 }")));
  EXPECT_EQ(*c.bytes, "{ \"a\" : 1 }");
  ASSERT_TRUE(c.Scan(Blob("not json")));
  EXPECT_EQ(AsText(*c.Value()), "bytes:not json");
  // The column still holds "not json" here, so the next lines show that NULL drops the earlier
  // bytes.
  ASSERT_TRUE(c.Scan(Value()));
  EXPECT_FALSE(c.bytes);
  EXPECT_EQ(AsText(*c.Value()), "NULL");
  EXPECT_EQ(c.Scan(Value(int64_t{3})).error().message(), "unsupported type: int64");

  std::string out;
  json::Writer w(out);
  JSONColumn{}.MarshalJSON(w);
  EXPECT_EQ(out, "null");
  json::Reader r("null");
  ASSERT_TRUE(r.Start());
  // JSON null is kept as the four bytes "null", not as an absent value. An absent column is also
  // written as null, so after a trip through JSON it comes back as present.
  ASSERT_TRUE(c.UnmarshalJSON(r));
  EXPECT_EQ(*c.bytes, "null");
}

// Numbers are ordinals in whatever storage class they arrive: 3.9 is cut to 3 and gives PUT, and
// the bytes "7" give TRACE. "-0" counts as an integer and parses to 0, hence GET. The twenty-digit
// text does not fit 64 bits and falls back to GET instead of being kept as a name.
TEST(ColumnTypes, HTTPMethodFromEveryStorageClass) {
  struct Case {
    Value in;
    const char* want;
  } cases[] = {{Value(), ""},
               {Value(int64_t{2}), "POST"},
               {Value(int64_t{8}), "QUERY"},
               {Value(int64_t{9}), "GET"},
               {Value(int64_t{-1}), "GET"},
               {Value(3.9), "PUT"},
               {Text("  patch "), "PATCH"},
               {Blob("7"), "TRACE"},
               {Text("42"), "GET"},
               {Text("-0"), "GET"},
               {Text("custom"), "CUSTOM"},
               {Text("99999999999999999999"), "GET"}};
  for (const Case& c : cases) {
    // The object starts as "x", so the NULL row shows that Scan clears the old method.
    rest::HTTPMethodDB m("x");
    ASSERT_TRUE(m.Scan(c.in));
    EXPECT_EQ(m.String(), c.want) << AsText(c.in);
  }
  EXPECT_EQ(AsText(rest::HTTPMethodDB().Value()), "text:");

  // A JSON string holding digits is still an ordinal, so "2" in quotes gives POST. Spaces inside a
  // string are kept, unlike in Scan: " get" becomes " GET". Null and an empty string give an empty
  // method, while no bytes at all give GET.
  struct JsonCase {
    const char* raw;
    const char* want;
  } json_cases[] = {
      {"", "GET"},   {"\"delete\"", "DELETE"}, {"5", "DELETE"}, {"12", "GET"}, {"2.5", "GET"},      {"null", ""},
      {"{}", "GET"}, {"\"2\"", "POST"},        {"\"\"", ""},    {"[", "GET"},  {"\" get\"", " GET"}};
  for (const JsonCase& c : json_cases) EXPECT_EQ(rest::ParseHTTPMethodJSON(c.raw), c.want) << c.raw;
}

TEST_F(WithCodec, EncryptedPropertiesFromEveryStorageClass) {
  EncryptedProperties p{Map{{"password", "p"}}};
  Value a = *p.Value(codec()), b = *p.Value(codec());
  // Sealing the same map twice must give different texts, so stored values cannot be compared to
  // find out whether the properties are equal.
  EXPECT_NE(AsText(a), AsText(b));
  // The third value is the first one as bytes: the storage class must not matter when opening.
  for (const Value& v : {a, b, Blob(std::get<std::string>(a))}) {
    EncryptedProperties back;
    ASSERT_TRUE(back.Scan(v, codec()));
    EXPECT_EQ(back.Get("password"), "p");
  }
  // NULL, an empty text and the column default all read as an empty map.
  for (const Value& v : {Value(), Text(""), Text("{}"), Blob(" { } ")}) {
    EncryptedProperties e;
    ASSERT_TRUE(e.Scan(v, codec())) << AsText(v);
    // The map must be present, not just read as empty, before the next line looks inside it.
    ASSERT_TRUE(e.map);
    EXPECT_TRUE(e.map->empty());
  }
  EXPECT_EQ(EncryptedProperties{}.Scan(Value(int64_t{1}), codec()).error().message(),
            "failed to scan EncryptedProperties: expected []byte or string");
  // A value that cannot be opened leaves the map as it was.
  EncryptedProperties kept{Map{{"a", "b"}}};
  EXPECT_FALSE(kept.Scan(Text("{\"content\":\"\",\"key\":\"\",\"iv\":\"\"}"), codec()));
  EXPECT_EQ(kept.Get("a"), "b");
  // A null map is written as an empty one.
  EncryptedProperties none;
  EncryptedProperties read;
  ASSERT_TRUE(read.Scan(*none.Value(codec()), codec()));
  EXPECT_TRUE(read.map && read.map->empty());
  // Get on a null map gives an empty text, the same answer as for a missing key.
  EXPECT_EQ(none.Get("x"), "");
  none.Set("x", "y");
  // Set does nothing while the map is null; a caller that wants to add a property has to create
  // the map first.
  EXPECT_FALSE(none.map);
}

// The records of the program's families, as their mappers file them with
// the broker registry's mapper.
class ProgramRecords final : public BrokerRecordFactory {
 public:
  // The type is compared exactly, so "kafka" finds nothing. A null result is how the factory says
  // the type is unknown, and UnmarshalBrokerDTO turns it into the "unknown broker type" error that
  // the tests below expect.
  std::shared_ptr<BrokerDTOInterface> NewRecord(std::string_view type) const override {
    if (type == "KAFKA") return std::make_shared<KafkaBrokerDTO>();
    if (type == "RABBITMQ") return std::make_shared<RabbitBrokerDTO>();
    if (type == "ARTEMIS") return std::make_shared<ArtemisBrokerDTO>();
    if (type == "REDIS") return std::make_shared<RedisBrokerDTO>();
    if (type == "NATS") return std::make_shared<NatsBrokerDTO>();
    if (type == "TARANTOOL") return std::make_shared<TarantoolBrokerDTO>();
    if (type == "ETCD") return std::make_shared<EtcdBrokerDTO>();
    return nullptr;
  }
};
const ProgramRecords kRecords;

TEST(BrokerRecords, WrapperChoosesTheFamilyByType) {
  // The unknown member "x" is skipped on reading and so is missing from the text written back. The
  // keys come out in the record's field order, with name before type, not in the order of the
  // input.
  auto kafka = UnmarshalBrokerDTO(
      "{\"type\":\"KAFKA\",\"name\":\"k\","
      "\"bootstrapServers\":\"h:9092\",\"x\":1}", kRecords);
  ASSERT_TRUE(kafka) << kafka.error().message();
  // The pointer has the interface type; the cast proves that the factory's Kafka record was
  // filled.
  auto* k = dynamic_cast<KafkaBrokerDTO*>(kafka->get());
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->BootstrapServers, "h:9092");
  EXPECT_EQ(BrokerDTOWrapper{*kafka}.MarshalJSON(),
            "{\"name\":\"k\",\"type\":\"KAFKA\",\"bootstrapServers\":\"h:9092\"}");

  EXPECT_EQ(UnmarshalBrokerDTO("{\"type\":\"kafka\"}", kRecords).error().message(), "unknown broker type: kafka");
  // A missing type and a JSON null both leave the type empty, which matches no family, so the
  // message ends after the colon.
  EXPECT_EQ(UnmarshalBrokerDTO("{\"name\":\"x\"}", kRecords).error().message(), "unknown broker type: ");
  EXPECT_EQ(UnmarshalBrokerDTO("null", kRecords).error().message(), "unknown broker type: ");
  EXPECT_EQ(UnmarshalBrokerDTO("{\"type\":\"KSQLDB\"}", kRecords).error().message(), "unknown broker type: KSQLDB");
  // An array fails while the type is being read, before a family is chosen, so the message names
  // no family.
  EXPECT_TRUE(UnmarshalBrokerDTO("[1]", kRecords).error().message().starts_with("failed to unmarshal broker type: json: "));
  EXPECT_TRUE(UnmarshalBrokerDTO("{\"type\":5}", kRecords).error().message().starts_with("failed to unmarshal broker type: "));
  // Here the type is good and the failure comes from reading the body into the Kafka record. The
  // message therefore names the family, which tells the two stages apart.
  auto bad = UnmarshalBrokerDTO("{\"type\":\"KAFKA\",\"securityProperties\":\"tls\"}", kRecords);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("failed to unmarshal KAFKA broker: json: cannot unmarshal string"))
      << bad.error().message();

  // A failed read keeps what the wrapper held.
  BrokerDTOWrapper w{*kafka};
  EXPECT_FALSE(w.UnmarshalJSON("{\"type\":\"NOPE\"}", kRecords));
  EXPECT_EQ(w.Broker, *kafka);
  EXPECT_EQ(BrokerDTOWrapper{}.MarshalJSON(), "null");

  // An enabled flag given as false is written back, while the Kafka body above without the flag
  // got none: given and absent stay distinct. This family writes securityProperties as null when
  // it is absent.
  auto etcd = UnmarshalBrokerDTO("{\"type\":\"ETCD\",\"name\":\"e\",\"host\":\"h\",\"enabled\":false}", kRecords);
  ASSERT_TRUE(etcd);
  EXPECT_EQ(BrokerDTOWrapper{*etcd}.MarshalJSON(),
            "{\"name\":\"e\",\"type\":\"ETCD\",\"enabled\":false,\"host\":"
            "\"h\",\"securityProperties\":null}");
  // The name was not in the body but is written as an empty text, while the absent id is left out.
  auto rabbit = UnmarshalBrokerDTO(
      "{\"type\":\"RABBITMQ\",\"host\":\"r\",\"port\":5672,"
      "\"securityProperties\":{\"sslProtocol\":\"TLSv1.3\"}}", kRecords);
  ASSERT_TRUE(rabbit);
  EXPECT_EQ(BrokerDTOWrapper{*rabbit}.MarshalJSON(),
            "{\"name\":\"\",\"type\":\"RABBITMQ\",\"host\":\"r\",\"port\":5672,"
            "\"securityProperties\":{\"sslProtocol\":\"TLSv1.3\"}}");
  EXPECT_TRUE(UnmarshalBrokerDTO("{\"type\":\"RABBITMQ\",\"connectionFactory\":\"x\"}", kRecords)
                  .error()
                  .message()
                  .starts_with("failed to unmarshal RABBITMQ broker: json: cannot "
                               "unmarshal string"));
  // Every family reads its own record and writes its keys back.
  for (const char* body : {"{\"id\":3,\"name\":\"a\",\"type\":\"ARTEMIS\",\"warnings\":{\"w\":["
                           "\"x\"]},\"url\":\"tcp://a\","
                           "\"securityProperties\":{\"keystore\":{\"location\":\"/k\"}}}",
                           "{\"name\":\"r\",\"type\":\"REDIS\",\"url\":\"redis://"
                           "r\",\"password\":\"p\"}",
                           "{\"name\":\"n\",\"type\":\"NATS\",\"verified\":true,\"url\":\"nats://"
                           "n\"}",
                           "{\"name\":\"t\",\"type\":\"TARANTOOL\",\"lastError\":\"down\",\"url\":"
                           "\"t:3301\"}",
                           "{\"name\":\"k\",\"type\":\"KAFKA\",\"bootstrapServers\":\"b\","
                           "\"securityProperties\":{\"protocol\":\"SSL\","
                           "\"mTls\":true},\"schemaRegistryProperties\":{\"url\":\"u\","
                           "\"security\":{\"type\":\"BASIC\",\"mTLS\":true}},"
                           "\"additionalProperties\":[{\"parameterName\":\"a\",\"parameterValue\":"
                           "\"b\"}]}"}) {
    auto dto = UnmarshalBrokerDTO(body, kRecords);
    ASSERT_TRUE(dto) << body;
    // The output is compared with the input text for text, so a body added to this list must have
    // its keys in the record's field order and leave out what the record would leave out.
    EXPECT_EQ(BrokerDTOWrapper{*dto}.MarshalJSON(), body);
  }
}

// The interface body becomes the storage record, and the storage record
// the interface body, only through JSON text.
TEST(BrokerRecords, PassBetweenInterfaceAndStorageAsJSONText) {
  const char* body = R"({"type":"RABBITMQ","name":"r","host":"h","port":5672,"username":"u",)"
                     R"("securityProperties":{"sslProtocol":"TLSv1.3"},"connectionFactory":{"virtualHost":"/v"}})";
  api::BrokerDto in;
  ASSERT_TRUE(in.UnmarshalJSON(body));
  // The interface object's own text is the base for the comparison at the end, so the key order of
  // the body above does not matter.
  auto interface_text = in.MarshalJSON();
  ASSERT_TRUE(interface_text);
  auto stored = UnmarshalBrokerDTO(*interface_text, kRecords);
  ASSERT_TRUE(stored) << stored.error().message();
  auto* rabbit = dynamic_cast<RabbitBrokerDTO*>(stored->get());
  ASSERT_NE(rabbit, nullptr);
  EXPECT_EQ(rabbit->Host, "h");
  EXPECT_EQ(rabbit->Port, 5672);
  ASSERT_TRUE(rabbit->SecurityProperties);
  EXPECT_EQ(rabbit->SecurityProperties->sslProtocol, "TLSv1.3");
  ASSERT_TRUE(rabbit->ConnectionFactory);
  EXPECT_EQ(rabbit->ConnectionFactory->virtualHost, "/v");

  api::BrokerDto out;
  ASSERT_TRUE(out.UnmarshalJSON(BrokerDTOWrapper{*stored}.MarshalJSON()));
  // The full trip is interface text, storage record, storage text, interface object and text
  // again. A member the storage record did not know would be lost on the way and show up here.
  EXPECT_EQ(*out.MarshalJSON(), *interface_text);
}

// These records write enabled and verified even when false, and the broker records write id even
// when zero, unlike the DTO records above.
TEST(BrokerRecords, InMemoryRecordsWriteTheirJSON) {
  KafkaBroker k;
  k.ID = 1;
  k.Name = "k";
  k.Type = "KAFKA";
  k.BootstrapServers = "b";
  // emplace creates the optional config first. The expected text below has neither the config nor
  // its password.
  k.MetricsConfig.emplace().Password = "never written";
  EXPECT_EQ(*json::Encode(k),
            "{\"id\":1,\"name\":\"k\",\"type\":\"KAFKA\",\"enabled\":false,"
            "\"verified\":false,\"bootstrapServers\":\"b\"}");
  RabbitBroker r;
  // Host and password are set, yet the expected text holds neither of them.
  r.Host = "h";
  r.Password = "p";
  EXPECT_EQ(*json::Encode(r),
            "{\"id\":0,\"name\":\"\",\"type\":\"\","
            "\"enabled\":false,\"verified\":false}");
}

TEST_F(WithCodec, BrokerListSkipsARowItCannotOpen) {
  auto db = *DB::Open("sqlite", ":memory:");
  // The migrations create the brokers table and the column defaults that the 'defaults' row relies
  // on.
  ASSERT_TRUE(migrate::Run(&db, log::Logger()));
  Context ctx = Context::Background();
  EncryptedProperties props{Map{{"password", "hunter2"}}};
  ASSERT_TRUE(db.Exec(ctx,
                      "INSERT INTO brokers (name, type, properties) VALUES "
                      "('good', 'KAFKA', ?)",
                      {std::get<std::string>(*props.Value(codec()))}));
  ASSERT_TRUE(db.Exec(ctx, "INSERT INTO brokers (name, type) VALUES ('defaults', 'REDIS')"));
  // The properties have the members of a sealed value, so the row can be inserted and read as
  // JSON, but the content cannot be opened.
  ASSERT_TRUE(db.Exec(ctx,
                      "INSERT INTO brokers (name, type, properties) VALUES ('damaged', 'NATS', "
                      "'{\"content\":\"AAAA\",\"key\":\"\",\"iv\":\"\"}')"));
  // The order by id fixes the positions checked below: good, defaults, damaged. The select list
  // comes from the constant that goes with ScanBrokers, because a row is read by column position.
  auto rows = db.Query(ctx, "SELECT " + std::string(kBrokerSelectList) + " FROM brokers ORDER BY id");
  ASSERT_TRUE(rows);

  // The sink joins messages and fields into one string, so the test can look both for what must be
  // logged and for what must not.
  struct Capture : log::Sink {
    bool Enabled(log::Level) const override { return true; }
    void Write(log::Level, std::string_view msg, const std::vector<log::Field>& fields,
               const std::source_location&) override {
      text += std::string(msg);
      for (const auto& f : fields) text += " " + f.key + "=" + f.json;
    }
    void Flush() override {}
    std::string text;
  };
  // The test keeps its own shared pointer to read the text after the logger is gone.
  auto sink = std::make_shared<Capture>();
  std::vector<Broker> brokers = ScanBrokers(*rows, codec(), log::Logger(sink));
  // The damaged row is dropped and the rest of the list is still returned; one bad row does not
  // fail the whole scan.
  ASSERT_EQ(brokers.size(), 2u);
  EXPECT_EQ(brokers[0].Name, "good");
  EXPECT_EQ(brokers[0].Properties.Get("password"), "hunter2");
  // The insert named neither enabled nor a creation time, so both values come from the column
  // defaults.
  EXPECT_TRUE(brokers[0].Enabled);
  EXPECT_FALSE(brokers[0].CreatedAt.IsZero());
  EXPECT_EQ(brokers[1].Name, "defaults");
  EXPECT_TRUE(brokers[1].Properties.map->empty());
  EXPECT_NE(sink->text.find("broker row skipped"), std::string::npos);
  EXPECT_NE(sink->text.find("\"damaged\""), std::string::npos);
  // The log names the damaged broker but must not carry its stored content.
  EXPECT_EQ(sink->text.find("AAAA"), std::string::npos);

  std::string json = *json::Encode(brokers[1]);
  // The check stops at the opening quote of createdAt, because the time differs on each run.
  EXPECT_TRUE(
      json.starts_with("{\"id\":2,\"name\":\"defaults\",\"type\":"
                       "\"REDIS\",\"properties\":{},\"enabled\":true,"
                       "\"verified\":false,\"createdAt\":\""))
      << json;
}

}  // namespace
}  // namespace zevu::store::model
