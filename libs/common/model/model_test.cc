/*
 * Checks the JSON behaviour of the model records: union records, which keep the raw text they were
 * read from beside typed fields, and plain records, which keep only what they declare. The helpers
 * at the top turn both results and failures into strings, so one comparison covers value and
 * error. The broker and template families run as parameterized tables that send each input through
 * the base record and then through the variant chosen by its discriminator. The remaining tests
 * pin down which side wins when a typed field and the raw text disagree: writing takes the field,
 * choosing a variant reads the raw text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <variant>

#include "libs/common/json/codec.h"
#include "libs/common/model/gen/BrokerDto.h"
#include "libs/common/model/gen/KeystoreConfigDto.h"
#include "libs/common/model/gen/MessageTemplate.h"
#include "libs/common/model/gen/ParamValueDto.h"
#include "libs/common/model/gen/ShareWithUsersDto.h"
#include "libs/common/model/gen/ShortUserDto.h"
#include "libs/common/model/gen/TruststoreConfigDto.h"

namespace zevu::api {
namespace {

using ::testing::StartsWith;

// Reads `text` into a fresh T and writes it again.
template <class T>
std::string RoundTrip(std::string_view text) {
  // A fresh value means that nothing in the output can come from an earlier read. Failures are
  // returned as text with a prefix naming the step, so a caller comparing with expected JSON sees
  // the cause in the mismatch.
  T v;
  Status st = v.UnmarshalJSON(text);
  if (!st) return "read error: " + st.error().message();
  auto out = v.MarshalJSON();
  if (!out) return "write error: " + out.error().message();
  return *out;
}

// Goes through json::Encode rather than a MarshalJSON member, so it also serves plain records,
// which the tests below write and read only through the json functions.
template <class T>
std::string Write(const T& v) {
  auto out = json::Encode(v);
  return out ? *out : "write error: " + out.error().message();
}

// Gives a fixed marker on success instead of touching error(), so a test that expects a failure
// gets a readable mismatch when the call succeeds.
template <class T>
std::string ErrorOf(const Result<T>& r) {
  return r.has_value() ? "<no error>" : r.error().message();
}
// Same contract for calls that yield no value, such as UnmarshalJSON or the status half of
// ValueByDiscriminator.
std::string ErrorOf(const Status& s) { return s.has_value() ? "<no error>" : s.error().message(); }

// ---- key stores and trust stores ----

TEST(CertStoresTest, WritingPutsOwnFieldsOverTheRawText) {
  // With no raw text behind it, the record writes its own field alone.
  KeystoreConfigDto k;
  k.format = "PEM";
  EXPECT_EQ(*k.MarshalJSON(), R"({"format":"PEM"})");
  // The raw text says JKS while the field still says PEM. Writing starts from the raw members,
  // lays the field over them and sorts the keys, so "extra" and "certificateId" survive but the
  // format comes out as PEM.
  k.set_union_json(R"({"format":"JKS","extra":1,"certificateId":3})");
  EXPECT_EQ(*k.MarshalJSON(), R"({"certificateId":3,"extra":1,"format":"PEM"})");

  // Fields that are not optional are written even when the input lacks them: the missing format
  // becomes "" and the missing keyCertificateId becomes 0.
  EXPECT_EQ(RoundTrip<PemKeystoreConfig>(R"({"certificateId":7})"),
            R"({"certificateId":7,"format":"","keyCertificateId":0})");
  EXPECT_EQ(RoundTrip<PemKeystoreConfig>(R"({"format":"PEM","certificateId":3})"),
            R"({"certificateId":3,"format":"PEM","keyCertificateId":0})");
}

TEST(CertStoresTest, ReadingErrors) {
  // A wrongly typed member fails with the member's name in front. The raw text is stored all the
  // same, so after a failed read union_json() holds the rejected input and not the previous state.
  KeystoreConfigDto k;
  EXPECT_THAT(ErrorOf(k.UnmarshalJSON(R"({"format":5})")), StartsWith("error reading 'format': "));
  EXPECT_EQ(k.union_json(), R"({"format":5})");
  // An array fails as a whole before any member is looked at, so its message must not carry the
  // per-field prefix.
  Status arr = KeystoreConfigDto{}.UnmarshalJSON("[1,2]");
  ASSERT_FALSE(arr.has_value());
  EXPECT_THAT(arr.error().message(), ::testing::Not(StartsWith("error reading")));
  EXPECT_THAT(ErrorOf(JksTruststoreConfig{}.UnmarshalJSON(R"({"certificateId":"5"})")),
              StartsWith("error reading 'certificateId': "));

  // Reading null succeeds and leaves the format empty. The discriminator lookup then finds an
  // empty name, which is a different error from that of a record that was never read, where there
  // is no text to parse.
  KeystoreConfigDto null_read;
  ASSERT_TRUE(null_read.UnmarshalJSON("null").has_value());
  EXPECT_EQ(*null_read.MarshalJSON(), R"({"format":""})");
  EXPECT_EQ(ErrorOf(null_read.ValueByDiscriminator().status), "unknown discriminator value: ");
}

TEST(CertStoresTest, ValueByDiscriminator) {
  KeystoreConfigDto k;
  ASSERT_TRUE(k.UnmarshalJSON(R"({"format":"PEM","certificateId":11,"keyCertificateId":12})").has_value());
  // The variant is built from the stored raw text, which is why it can hold certificateId and
  // keyCertificateId although the receiver itself is addressed only through its format. Picking
  // leaves the receiver as it was, as the write at the end shows.
  auto picked = k.ValueByDiscriminator();
  ASSERT_TRUE(picked.ok());
  const auto* pem = std::get_if<PemKeystoreConfig>(&picked.value);
  ASSERT_NE(pem, nullptr);
  EXPECT_EQ(pem->certificateId, 11);
  EXPECT_EQ(pem->keyCertificateId, 12);
  EXPECT_EQ(*k.MarshalJSON(), R"({"certificateId":11,"format":"PEM","keyCertificateId":12})");

  // Names are matched exactly, so "jks" is as unknown as "P12". A missing key is reported as an
  // empty name rather than as an error of its own.
  for (auto [text, error] : std::vector<std::pair<std::string, std::string>>{
           {R"({"format":"P12"})", "unknown discriminator value: P12"},
           {R"({"format":"jks"})", "unknown discriminator value: jks"},
           {R"({"certificateId":1})", "unknown discriminator value: "}}) {
    KeystoreConfigDto u;
    // Reading accepts an unknown format; the failure comes only when a variant is asked for. Code
    // that needs a known kind therefore has to check the status of the pick as well.
    ASSERT_TRUE(u.UnmarshalJSON(text).has_value());
    EXPECT_EQ(ErrorOf(u.ValueByDiscriminator().status), error);
  }
  // A default-constructed record has empty raw text, so the lookup fails in the JSON parser and
  // not in the mapping.
  EXPECT_EQ(ErrorOf(KeystoreConfigDto{}.ValueByDiscriminator().status), "unexpected end of JSON input");

  TruststoreConfigDto t;
  ASSERT_TRUE(t.UnmarshalJSON(R"({"format":"JKS","certificateId":5})").has_value());
  auto jks = t.AsJksTruststoreConfig();
  ASSERT_TRUE(jks.has_value());
  // The password was not in the input, so it stays absent and the write below leaves its key out
  // instead of writing an empty string.
  EXPECT_FALSE(jks->password.has_value());
  EXPECT_EQ(*jks->MarshalJSON(), R"({"certificateId":5,"format":"JKS"})");
}

TEST(CertStoresTest, FromReplacesAndMergeKeeps) {
  JksKeystoreConfig jks;
  jks.certificateId = 9;
  jks.format = "JKS";
  jks.password = "p";

  KeystoreConfigDto from;
  ASSERT_TRUE(from.UnmarshalJSON(R"({"format":"PEM","certificateId":1,"keyCertificateId":2})").has_value());
  // Copied before From runs, so both calls start from the same PEM text with ids 1 and 2.
  KeystoreConfigDto merge = from;
  // From discards the old raw text: keyCertificateId 2 is gone, and only members of the JKS value
  // remain.
  ASSERT_TRUE(from.FromJksKeystoreConfig(jks).has_value());
  EXPECT_EQ(*from.MarshalJSON(), R"({"certificateId":9,"format":"JKS","password":"p"})");
  // Merge lays the JKS members over the old text: certificateId goes from 1 to 9, the format
  // changes and the password is added, while keyCertificateId 2 stays because the patch has no
  // such member.
  ASSERT_TRUE(merge.MergeJksKeystoreConfig(jks).has_value());
  EXPECT_EQ(*merge.MarshalJSON(), R"({"certificateId":9,"format":"JKS","keyCertificateId":2,"password":"p"})");

  // From of a variant whose own format is empty: the receiver says PEM, the
  // raw text has an empty format until written and read again.
  KeystoreConfigDto k;
  ASSERT_TRUE(k.FromPemKeystoreConfig(PemKeystoreConfig{}).has_value());
  EXPECT_EQ(k.format, "PEM");
  // The lookup reads the raw text and ignores k.format, so it fails here even though the field was
  // just seen to be PEM.
  EXPECT_EQ(ErrorOf(k.ValueByDiscriminator().status), "unknown discriminator value: ");
  // Writing lets the field win, so this output, unlike the stored text, would pick the PEM variant
  // when read again.
  EXPECT_EQ(*k.MarshalJSON(), R"({"certificateId":0,"format":"PEM","keyCertificateId":0})");
}

TEST(UsersTest, PlainRecordsLeaveAbsentFieldsOut) {
  // Each field of this record is optional, so an untouched one writes as an empty object and
  // setting one field adds just that key.
  ShortUserDto u;
  EXPECT_EQ(Write(u), "{}");
  u.login = "x";
  EXPECT_EQ(Write(u), R"({"login":"x"})");
  ShareWithUsersDto share;
  // Member names match without regard to case, so "COMMENT" and "Login" fill the declared fields
  // and are written in the declared spelling. The undeclared "x" is dropped, since a plain record
  // keeps no raw text.
  ASSERT_TRUE(json::Decode(R"({"COMMENT":"hi","userDtos":[{"id":3,"Login":"a","x":1}]})", share).has_value());
  EXPECT_EQ(Write(share), R"({"comment":"hi","userDtos":[{"id":3,"login":"a"}]})");
}

// ---- broker connections ----

struct BrokerGolden {
  std::string family;
  std::string input;
  std::string through_base;     // read into BrokerDto, written
  std::string through_variant;  // read into the family's variant, written
  // Found by googletest through argument-dependent lookup. Without it a failing case would be
  // printed as the raw bytes of the struct.
  friend void PrintTo(const BrokerGolden& g, std::ostream* os) { *os << g.family; }
};

// Holds no state; it exists to bind the table rows to the TEST_P body.
class BrokerGoldenTest : public ::testing::TestWithParam<BrokerGolden> {};

// Takes the path of a caller that does not know the family: read the base, pick the variant from
// the discriminator, write that variant. Each step that can fail returns its own prefix, so a
// failed row tells where it stopped.
std::string ThroughVariant(const BrokerGolden& g) {
  BrokerDto base;
  if (Status st = base.UnmarshalJSON(g.input); !st) return "read error: " + st.error().message();
  auto picked = base.ValueByDiscriminator();
  if (!picked.ok()) return "pick error: " + picked.status.error().message();
  return std::visit(
      [](const auto& v) -> std::string {
        // The variant has an empty alternative without MarshalJSON, so the branch must be decided
        // at compile time; an ordinary if would not compile for std::monostate.
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) {
          return "no value";
        } else {
          auto out = v.MarshalJSON();
          return out ? *out : "write error: " + out.error().message();
        }
      },
      picked.value);
}

TEST_P(BrokerGoldenTest, RoundTrips) {
  const BrokerGolden& g = GetParam();
  // The base leaves nested objects such as "securityProperties" in their input form, with member
  // order and undeclared members intact, and sorts just the top level.
  EXPECT_EQ(RoundTrip<BrokerDto>(g.input), g.through_base);
  // The variant reads nested objects into typed records, so undeclared nested members are lost and
  // defaults appear. The Kafka row loses "mechanismSasl", "username" and "note" and gains
  // "forceDelete":false.
  EXPECT_EQ(ThroughVariant(g), g.through_variant);
  // Written output reads back to itself.
  EXPECT_EQ(RoundTrip<BrokerDto>(g.through_base), g.through_base);
}

INSTANTIATE_TEST_SUITE_P(
    Families, BrokerGoldenTest,
    ::testing::Values(
        BrokerGolden{
            "Kafka",
            R"({"type":"KAFKA","name":"k1","bootstrapServers":"h:9092","securityProperties":{"protocol":"SASL_SSL","mechanismSasl":"PLAIN"},)"
            R"("schemaRegistryProperties":{"url":"http://sr","security":{"type":"BASIC","username":"u"},"extra":1},)"
            R"("additionalProperties":[{"parameterName":"acks","parameterValue":"all","note":"x"}],"id":4,"enabled":true})",
            R"({"additionalProperties":[{"parameterName":"acks","parameterValue":"all","note":"x"}],"bootstrapServers":"h:9092","enabled":true,"id":4,"name":"k1",)"
            R"("schemaRegistryProperties":{"url":"http://sr","security":{"type":"BASIC","username":"u"},"extra":1},)"
            R"("securityProperties":{"protocol":"SASL_SSL","mechanismSasl":"PLAIN"},"type":"KAFKA"})",
            R"({"additionalProperties":[{"parameterName":"acks","parameterValue":"all"}],"bootstrapServers":"h:9092","enabled":true,"id":4,"name":"k1",)"
            R"("schemaRegistryProperties":{"forceDelete":false,"security":{"type":"BASIC"},"url":"http://sr"},)"
            R"("securityProperties":{"protocol":"SASL_SSL"},"type":"KAFKA"})"},
        BrokerGolden{
            "Artemis",
            R"({"type":"ARTEMIS","name":"a","url":"tcp://h:61616","managementAddress":"http://h:8161","username":"u","password":"p",)"
            R"("securityProperties":{"protocol":"SSL","keystore":{"location":"/k.jks","password":"x","key":"k","type":"JKS","other":1}}})",
            R"({"managementAddress":"http://h:8161","name":"a","password":"p","securityProperties":{"protocol":"SSL","keystore":{"location":"/k.jks","password":"x","key":"k","type":"JKS","other":1}},"type":"ARTEMIS","url":"tcp://h:61616","username":"u"})",
            R"({"managementAddress":"http://h:8161","name":"a","password":"p","securityProperties":{"keystore":{"key":"k","location":"/k.jks","password":"x","type":"JKS"},"protocol":"SSL"},"type":"ARTEMIS","url":"tcp://h:61616","username":"u"})"},
        BrokerGolden{
            "Rabbit",
            R"({"type":"RABBITMQ","host":"h","port":5672,"vhost":"/","scheme":"amqps","connectionFactory":{"port":5671,"timeouts":{"requestedHeartbeat":30}},)"
            R"("securityProperties":{"hostnameVerification":false,"keystore":{"format":"JKS","certificateId":5,"password":"pw","own":true}}})",
            R"({"connectionFactory":{"port":5671,"timeouts":{"requestedHeartbeat":30}},"host":"h","port":5672,"scheme":"amqps",)"
            R"("securityProperties":{"hostnameVerification":false,"keystore":{"format":"JKS","certificateId":5,"password":"pw","own":true}},"type":"RABBITMQ","vhost":"/"})",
            // The key store is a union inside a plain record: its own keys survive.
            R"({"connectionFactory":{"port":5671,"timeouts":{"requestedHeartbeat":30}},"host":"h","port":5672,"scheme":"amqps",)"
            R"("securityProperties":{"hostnameVerification":false,"keystore":{"certificateId":5,"format":"JKS","own":true,"password":"pw"}},"type":"RABBITMQ","vhost":"/"})"},
        BrokerGolden{"Redis", R"({"type":"REDIS","url":"redis://h:6379","password":"p","verified":false,"x":[1.50,1e3]})",
                     R"({"password":"p","type":"REDIS","url":"redis://h:6379","verified":false,"x":[1.50,1e3]})",
                     R"({"password":"p","type":"REDIS","url":"redis://h:6379","verified":false,"x":[1.50,1e3]})"},
        BrokerGolden{"Nats", R"({"type":"NATS","url":"nats://h:4222","warnings":{"b":["w2"],"a":["w1"]},"lastError":"<x>"})",
                     R"({"lastError":"\u003cx\u003e","type":"NATS","url":"nats://h:4222","warnings":{"a":["w1"],"b":["w2"]}})",
                     R"({"lastError":"\u003cx\u003e","type":"NATS","url":"nats://h:4222","warnings":{"a":["w1"],"b":["w2"]}})"},
        BrokerGolden{"Tarantool", R"({"type":"TARANTOOL","url":"h:3301","username":"guest"})",
                     R"({"type":"TARANTOOL","url":"h:3301","username":"guest"})",
                     R"({"type":"TARANTOOL","url":"h:3301","username":"guest"})"},
        BrokerGolden{"Etcd",
                     R"({"type":"ETCD","host":"h:2379","timeout":"PT5S","securityProperties":{"type":"PROVIDED","caCert":"-----BEGIN"}})",
                     R"({"host":"h:2379","securityProperties":{"type":"PROVIDED","caCert":"-----BEGIN"},"timeout":"PT5S","type":"ETCD"})",
                     R"({"host":"h:2379","securityProperties":{"type":"PROVIDED"},"timeout":"PT5S","type":"ETCD"})"}),
    [](const auto& info) { return info.param.family; });

TEST(BrokersTest, DiscriminatorAndEmptyVariants) {
  // KSQLDB is a known message template type further down, but no broker variant is mapped to it,
  // so the read passes and the pick fails.
  BrokerDto ksql;
  ASSERT_TRUE(ksql.UnmarshalJSON(R"({"type":"KSQLDB"})").has_value());
  EXPECT_EQ(ErrorOf(ksql.ValueByDiscriminator().status), "unknown discriminator value: KSQLDB");
  BrokerDto lower;
  ASSERT_TRUE(lower.UnmarshalJSON(R"({"type":"kafka"})").has_value());
  EXPECT_EQ(ErrorOf(lower.ValueByDiscriminator().status), "unknown discriminator value: kafka");

  BrokerDto rabbit;
  ASSERT_TRUE(rabbit.UnmarshalJSON(R"({"type":"RABBITMQ","host":"h","port":5672})").has_value());
  auto picked = rabbit.ValueByDiscriminator();
  ASSERT_TRUE(picked.ok());
  const auto* r = std::get_if<RabbitBrokerDto>(&picked.value);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->host, "h");
  EXPECT_EQ(r->port, 5672);
  // A quoted number is not converted to an integer; the read fails and names the port.
  EXPECT_THAT(ErrorOf(RabbitBrokerDto{}.UnmarshalJSON(R"({"port":"5672"})")), StartsWith("error reading 'port': "));

  RedisBrokerDto redis;
  // The variant records can also receive other kinds. From sets the receiver's type to NATS
  // although the value's own type is empty and the receiver is a Redis record.
  ASSERT_TRUE(redis.FromNatsBrokerDto(NatsBrokerDto{}).has_value());
  EXPECT_EQ(redis.type, "NATS");
  EXPECT_EQ(*redis.MarshalJSON(), R"({"type":"NATS"})");

  // Lists what an untouched variant always writes: its required host, port and type with zero
  // values, while optional fields stay out.
  EXPECT_EQ(*RabbitBrokerDto{}.MarshalJSON(), R"({"host":"","port":0,"type":""})");
  // The nested security record is required too, so it appears with its own empty type instead of
  // being left out.
  EXPECT_EQ(*EtcdBrokerDto{}.MarshalJSON(), R"({"securityProperties":{"type":""},"type":""})");

  KafkaSchemaRegistryProperties sr;
  // The absent security and forceDelete come back as defaults, so a decode and encode of this
  // plain record can add keys the input did not have.
  ASSERT_TRUE(json::Decode(R"({"url":"http://sr"})", sr).has_value());
  EXPECT_EQ(Write(sr), R"({"forceDelete":false,"security":{"type":""},"url":"http://sr"})");

  // A null key store leaves it absent and writing leaves the key out.
  RabbitSecurityProperties sec;
  ASSERT_TRUE(json::Decode(R"({"keystore":null,"mechanism":"PLAIN"})", sec).has_value());
  EXPECT_FALSE(sec.keystore.has_value());
  EXPECT_EQ(Write(sec), R"({"mechanism":"PLAIN"})");
}

// ---- message templates ----

struct TemplateGolden {
  std::string family;
  std::string input;
  std::string through_base;     // read as MessageTemplate, written
  std::string through_variant;  // read as the family template (ValueByDiscriminator), written
  // Serves the same purpose as the printer of the broker rows: failures show the family name.
  friend void PrintTo(const TemplateGolden& g, std::ostream* os) { *os << g.family; }
};

// Stateless as well; each row arrives through GetParam().
class TemplateGoldenTest : public ::testing::TestWithParam<TemplateGolden> {};

TEST_P(TemplateGoldenTest, RoundTrips) {
  const TemplateGolden& g = GetParam();
  EXPECT_EQ(RoundTrip<MessageTemplate>(g.input), g.through_base);
  MessageTemplate base;
  // A second, separate read, because RoundTrip keeps its record to itself and the variant has to
  // be picked from a live one.
  ASSERT_TRUE(base.UnmarshalJSON(g.input).has_value());
  auto picked = base.ValueByDiscriminator();
  // Must stop the test on failure, since the visit below would otherwise work on a variant that
  // was never filled.
  ASSERT_TRUE(picked.ok()) << picked.status.error().message();
  std::string variant = std::visit(
      [](const auto& v) -> std::string {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) {
          return "no value";
        } else {
          return *v.MarshalJSON();
        }
      },
      picked.value);
  EXPECT_EQ(variant, g.through_variant);
  // Checks that the written form is stable: sorting and dropping happen on the first pass, so a
  // second pass must change nothing.
  EXPECT_EQ(RoundTrip<MessageTemplate>(g.through_base), g.through_base);
}

// Here the base also declares the parameter lists, so the Kafka row loses "note" and "x" on both
// paths, whereas "min" survives because it sits inside a parameter value, which is a union. The
// Artemis row shows that an explicit null and an empty headers object are kept, not treated as
// absent. The Tarantool payload is a string holding JSON and has to stay an escaped string.
INSTANTIATE_TEST_SUITE_P(
    Families, TemplateGoldenTest,
    ::testing::Values(
        TemplateGolden{
            "Kafka",
            R"({"type":"KAFKA","key":"k","content":"v","headers":{"h":"1"},"partition":0,"keySerde":"String","valueSerde":"Base64",)"
            R"("params":[{"key":"a","type":"RANDOM_UUID","value":"x","note":1}],"paramsV1":[{"key":"id","value":{"type":"RANDOM_LONG","from":1,"to":10,"min":"0"},"x":2}]})",
            R"({"content":"v","headers":{"h":"1"},"key":"k","keySerde":"String","params":[{"key":"a","type":"RANDOM_UUID","value":"x"}],)"
            R"("paramsV1":[{"key":"id","value":{"from":1,"min":"0","to":10,"type":"RANDOM_LONG"}}],"partition":0,"type":"KAFKA","valueSerde":"Base64"})",
            R"({"content":"v","headers":{"h":"1"},"key":"k","keySerde":"String","params":[{"key":"a","type":"RANDOM_UUID","value":"x"}],)"
            R"("paramsV1":[{"key":"id","value":{"from":1,"min":"0","to":10,"type":"RANDOM_LONG"}}],"partition":0,"type":"KAFKA","valueSerde":"Base64"})"},
        TemplateGolden{"Ksqldb", R"({"type":"KSQLDB","key":"k","content":"v"})", R"({"content":"v","key":"k","type":"KSQLDB"})",
                       R"({"content":"v","key":"k","type":"KSQLDB"})"},
        TemplateGolden{"Artemis", R"({"type":"ARTEMIS","body":"b","durable":false,"createMessageId":true,"headers":{},"extra":null})",
                       R"({"body":"b","createMessageId":true,"durable":false,"extra":null,"headers":{},"type":"ARTEMIS"})",
                       R"({"body":"b","createMessageId":true,"durable":false,"extra":null,"headers":{},"type":"ARTEMIS"})"},
        TemplateGolden{"Rabbit",
                       R"({"type":"RABBITMQ","payload":"aGk=","payloadEncoding":"BASE64","deliveryMode":"PERSISTENT","properties":{"content_type":"text/plain"},"headers":{"x":"y"}})",
                       R"({"deliveryMode":"PERSISTENT","headers":{"x":"y"},"payload":"aGk=","payloadEncoding":"BASE64","properties":{"content_type":"text/plain"},"type":"RABBITMQ"})",
                       R"({"deliveryMode":"PERSISTENT","headers":{"x":"y"},"payload":"aGk=","payloadEncoding":"BASE64","properties":{"content_type":"text/plain"},"type":"RABBITMQ"})"},
        TemplateGolden{"Redis", R"({"type":"REDIS","payload":"p","headers":{"a":"1"}})", R"({"headers":{"a":"1"},"payload":"p","type":"REDIS"})",
                       R"({"headers":{"a":"1"},"payload":"p","type":"REDIS"})"},
        TemplateGolden{"Nats", R"({"type":"NATS","subject":"orders.created","payload":"x","extra":true})",
                       R"({"extra":true,"payload":"x","subject":"orders.created","type":"NATS"})",
                       R"({"extra":true,"payload":"x","subject":"orders.created","type":"NATS"})"},
        TemplateGolden{"Tarantool", R"({"type":"TARANTOOL","payload":"{\"id\":1}"})", R"({"payload":"{\"id\":1}","type":"TARANTOOL"})",
                       R"({"payload":"{\"id\":1}","type":"TARANTOOL"})"}),
    [](const auto& info) { return info.param.family; });

TEST(TemplatesTest, FromSetsNoDiscriminator) {
  NatsMessageTemplate nats;
  nats.type = "NATS";
  nats.subject = "a";
  MessageTemplate t;
  // Unlike the broker union, From here fills the raw text and leaves t.type alone. The
  // discriminator is read from the raw text and is NATS, while writing puts the empty field over
  // it until the caller sets the type.
  ASSERT_TRUE(t.FromNatsMessageTemplate(nats).has_value());
  EXPECT_EQ(*t.Discriminator(), "NATS");
  EXPECT_EQ(*t.MarshalJSON(), R"({"subject":"a","type":""})");
  t.type = "NATS";
  EXPECT_EQ(*t.MarshalJSON(), R"({"subject":"a","type":"NATS"})");

  KafkaMessageTemplate kafka;
  MessageTemplate k;
  k.type = "KAFKA";
  // The reverse case: the receiver's type is set but the source's is empty. Writing looks right,
  // yet the lookup sees the empty name from the raw text and fails.
  ASSERT_TRUE(k.FromKafkaMessageTemplate(kafka).has_value());
  EXPECT_EQ(*k.MarshalJSON(), R"({"type":"KAFKA"})");
  EXPECT_EQ(ErrorOf(k.ValueByDiscriminator().status), "unknown discriminator value: ");

  NatsMessageTemplate patch;
  patch.type = "NATS";
  patch.headers = std::map<std::string, std::string>{{"b", "2"}};
  MessageTemplate m;
  ASSERT_TRUE(m.UnmarshalJSON(R"({"headers":{"a":"1"},"type":"NATS"})").has_value());
  // Sets the field apart from the raw text, so the checks below can tell which of the two Merge
  // touches.
  m.type = "X";
  // The merge goes into nested objects: headers a=1 and b=2 end up side by side instead of the
  // patch replacing the whole object. Neither the stored text nor the merge result picks up "X".
  ASSERT_TRUE(m.MergeNatsMessageTemplate(patch).has_value());
  EXPECT_EQ(m.union_json(), R"({"headers":{"a":"1","b":"2"},"type":"NATS"})");
  EXPECT_EQ(m.type, "X");
}

TEST(TemplatesTest, DiscriminatorsAndFamilyFieldErrors) {
  for (auto [text, error] : std::vector<std::pair<std::string, std::string>>{
           {R"({"type":"ETCD"})", "unknown discriminator value: ETCD"},
           {R"({"type":"kafka"})", "unknown discriminator value: kafka"},
           {R"({"payload":"x"})", "unknown discriminator value: "}}) {
    MessageTemplate t;
    ASSERT_TRUE(t.UnmarshalJSON(text).has_value());
    EXPECT_EQ(ErrorOf(t.ValueByDiscriminator().status), error);
  }
  MessageTemplate t;
  // The base does not declare the partition, so the quoted number goes unnoticed here and surfaces
  // only when the Kafka record is built, whether by name or by discriminator.
  ASSERT_TRUE(t.UnmarshalJSON(R"({"type":"KAFKA","partition":"3"})").has_value());
  EXPECT_THAT(ErrorOf(t.AsKafkaMessageTemplate()), StartsWith("error reading 'partition': "));
  EXPECT_THAT(ErrorOf(t.ValueByDiscriminator().status), StartsWith("error reading 'partition': "));
  // The parameter list is a base field, so a bad element already fails the first read. The prefix
  // names the outer member and not the element inside it.
  EXPECT_THAT(ErrorOf(MessageTemplate{}.UnmarshalJSON(R"({"params":[{"value":1}]})")), StartsWith("error reading 'params': "));

  MessageTemplate nats;
  ASSERT_TRUE(nats.UnmarshalJSON(R"({"type":"NATS","payload":"p","headers":{"a":"b"}})").has_value());
  // As does not compare the discriminator with the requested record. Text of one kind can be read
  // as another, and the type it carries is kept, here NATS in a Redis record.
  auto redis = nats.AsRedisMessageTemplate();
  ASSERT_TRUE(redis.has_value());
  EXPECT_EQ(redis->type, "NATS");
  EXPECT_EQ(redis->payload, "p");

  KafkaMessageTemplate built;
  built.content = "v";
  built.key = "k";
  // Engages the optional with an empty map, which is written as {}; a headers field left unset
  // would write no key.
  built.headers.emplace();
  // Zero is a real partition here, so a set optional must be written even when its value is zero.
  built.partition = 0;
  built.keySerde = "String";
  built.valueSerde = "String";
  built.type = "KAFKA";
  EXPECT_EQ(*built.MarshalJSON(),
            R"({"content":"v","headers":{},"key":"k","keySerde":"String","partition":0,"type":"KAFKA","valueSerde":"String"})");
}

// ---- parameter values ----

TEST(ParamsTest, ValueByDiscriminatorPicksTheRowsRecord) {
  // Uses EXPECT because the ASSERT macros return without a value and so do not compile in a lambda
  // that returns one.
  auto pick = [](std::string_view text) {
    ParamValueDto v;
    EXPECT_TRUE(v.UnmarshalJSON(text).has_value());
    return v.ValueByDiscriminator();
  };
  EXPECT_TRUE(std::holds_alternative<StringParamValueDto>(pick(R"({"type":"DEFAULT","value":"x"})").value));
  auto boolean = pick(R"({"type":"RANDOM_BOOLEAN"})");
  // This kind has no record of its own and lands on the base record, so the pick returns the same
  // type it was called on and the kind can be told only from its type field.
  ASSERT_TRUE(std::holds_alternative<ParamValueDto>(boolean.value));
  EXPECT_EQ(std::get<ParamValueDto>(boolean.value).type, "RANDOM_BOOLEAN");
  EXPECT_TRUE(std::holds_alternative<RandomTimeParamValueDto>(pick(R"({"type":"RANDOM_DATE"})").value));
  EXPECT_TRUE(std::holds_alternative<RestParamValueDto>(pick(R"({"type":"REST","requestId":3})").value));
  EXPECT_TRUE(std::holds_alternative<DictionaryParamValueDto>(pick(R"({"type":"RANDOM_DICTIONARY"})").value));
  EXPECT_EQ(ErrorOf(pick(R"({"type":"default"})").status), "unknown discriminator value: default");
  EXPECT_EQ(ErrorOf(pick(R"({"value":"x"})").status), "unknown discriminator value: ");
  // No text was ever read, so the parser reports the end of input before any name is looked up.
  EXPECT_EQ(ErrorOf(ParamValueDto{}.ValueByDiscriminator().status), "unexpected end of JSON input");
}

TEST(ParamsTest, GeneratorRecordsReadTheirFields) {
  struct Case {
    std::string text;
    std::string result;  // the record written back, or the error's start
  };
  // Flattens the outcome to one string. A failure in the base read gets the prefix "read: ", which
  // matches no row, so the table also proves that field errors come from the chosen record and not
  // from the base.
  auto run = [](std::string_view text) {
    ParamValueDto base;
    if (Status st = base.UnmarshalJSON(text); !st) return "read: " + st.error().message();
    auto picked = base.ValueByDiscriminator();
    if (!picked.ok()) return picked.status.error().message();
    return std::visit(
        [](const auto& v) -> std::string {
          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) {
            return "no value";
          } else {
            return *v.MarshalJSON();
          }
        },
        picked.value);
  };
  // Integers are strict: 1.5, 1e3 and "5" are refused. A null counts as absent for the field, yet
  // the raw null is written back. Undeclared members such as "min" and "max" pass unchecked, so
  // "2024-01-01" is fine there but fails as "from", which must be a full time. An Excel index is
  // text, so the number 2 is refused.
  for (const Case& c : std::vector<Case>{
           {R"({"type":"RANDOM_LONG","to":10,"from":1})", R"({"from":1,"to":10,"type":"RANDOM_LONG"})"},
           {R"({"type":"RANDOM_LONG","from":1.5})", "error reading 'from': "},
           {R"({"type":"RANDOM_LONG","from":1e3})", "error reading 'from': "},
           {R"({"type":"RANDOM_LONG","from":"5"})", "error reading 'from': "},
           {R"({"type":"RANDOM_LONG","from":null})", R"({"from":null,"type":"RANDOM_LONG"})"},
           {R"({"type":"RANDOM_STRING","length":0,"min":"1"})", R"({"length":0,"min":"1","type":"RANDOM_STRING"})"},
           {R"({"type":"RANDOM_NUMERIC","scale":-1})", R"({"scale":-1,"type":"RANDOM_NUMERIC"})"},
           {R"({"type":"RANDOM_DATE","min":"2024-01-01","max":"2025-01-01"})",
            R"({"max":"2025-01-01","min":"2024-01-01","type":"RANDOM_DATE"})"},
           {R"({"type":"RANDOM_DATE","format":"yyyy","from":"2024-01-01"})", "error reading 'from': "},
           {R"({"type":"RANDOM_DICTIONARY","dictionary":[]})", R"({"dictionary":[],"type":"RANDOM_DICTIONARY"})"},
           {R"({"type":"RANDOM_DICTIONARY","dictionary":[1]})", "error reading 'dictionary': "},
           {R"({"type":"EXCEL","index":2})", "error reading 'index': "},
           {R"({"type":"EXCEL","headers":"yes"})", "error reading 'headers': "},
           {R"({"type":"EXCEL","subType":"column","value":"v"})", R"({"subType":"column","type":"EXCEL","value":"v"})"},
       }) {
    // A prefix match, because error rows give only the part before the decoder's own wording. For
    // success rows the expected text is a complete object, so little is lost.
    EXPECT_THAT(run(c.text), StartsWith(c.result)) << c.text;
  }
}

TEST(ParamsTest, FromSetsTheRowsTypeAndTheFieldWins) {
  StringParamValueDto s;
  s.type = "STRING";
  s.value = "abc";
  ParamValueDto v;
  // The row's name decides the field: v.type becomes DEFAULT although the value says STRING. The
  // raw text still holds STRING, so writing and Discriminator() disagree until the record is
  // written and read again.
  ASSERT_TRUE(v.FromDefaultParamValueDto(s).has_value());
  EXPECT_EQ(*v.MarshalJSON(), R"({"type":"DEFAULT","value":"abc"})");
  EXPECT_EQ(*v.Discriminator(), "STRING");

  ParamValueDto text;
  // The same value through the row whose name equals its type, where field and raw text agree.
  ASSERT_TRUE(text.FromStringParamValueDto(s).has_value());
  EXPECT_EQ(*text.MarshalJSON(), R"({"type":"STRING","value":"abc"})");

  // The type is required, so even an untouched value writes it, as an empty string.
  EXPECT_EQ(*ParamValueDto{}.MarshalJSON(), R"({"type":""})");
}

TEST(ParamsTest, UndeclaredMembersSurviveAndRestFieldsRead) {
  // The base declares just the type, so the format is carried by the raw text alone.
  EXPECT_EQ(RoundTrip<ParamValueDto>(R"({"type":"CURRENT_DATE","format":"dd.MM.yyyy"})"),
            R"({"format":"dd.MM.yyyy","type":"CURRENT_DATE"})");
  ParamValueDto date;
  ASSERT_TRUE(date.UnmarshalJSON(R"({"type":"CURRENT_DATE","format":"dd.MM.yyyy"})").has_value());
  // This kind shares the string record, which has no format field. The member survives the
  // conversion because the new record keeps the raw text too.
  auto as = date.AsCurrentDateParamValueDto();
  ASSERT_TRUE(as.has_value());
  EXPECT_FALSE(as->value.has_value());
  EXPECT_EQ(*as->MarshalJSON(), R"({"format":"dd.MM.yyyy","type":"CURRENT_DATE"})");

  RestParamValueDto rest;
  EXPECT_THAT(ErrorOf(rest.UnmarshalJSON(R"({"type":"REST","requestId":"7"})")), StartsWith("error reading 'requestId': "));
  EXPECT_EQ(RoundTrip<RestParamValueDto>(R"({"type":"REST","requestId":7,"jsonPath":"$.id","collectionId":2})"),
            R"({"collectionId":2,"jsonPath":"$.id","requestId":7,"type":"REST"})");

  Param p;
  // A null value leaves the optional empty, so the key disappears on writing; a plain record
  // cannot tell null from absent.
  ASSERT_TRUE(json::Decode(R"({"key":"a","value":null})", p).has_value());
  EXPECT_FALSE(p.value.has_value());
  EXPECT_EQ(Write(p), R"({"key":"a"})");
  Param q;
  // The outer "Value" matches without regard to case and is written in lower case. The inner "x"
  // is kept because the value is a union, and the angle brackets are escaped.
  ASSERT_TRUE(json::Decode(R"({"Value":{"type":"STRING","value":"<v>","x":1}})", q).has_value());
  EXPECT_EQ(Write(q), R"({"value":{"type":"STRING","value":"\u003cv\u003e","x":1}})");
}

}  // namespace
}  // namespace zevu::api
