// The family mappers: which keys a record writes, what a row reads back as,
// RabbitMQ's legacy forms, and the dispatcher's frame.
#include "libs/brokers/kafka/mapper.h"
#include "libs/brokers/mapper/mapper.h"
#include "libs/brokers/mapper/testing/program.h"
#include "libs/brokers/rabbitmq/mapper.h"

#include <gtest/gtest.h>

#include "libs/common/json/codec.h"

namespace zevu::mapper {
namespace {

using kafka::KafkaMapper;
using rabbitmq::RabbitMapper;
using store::model::StringMap;

Broker Row(std::string type, StringMap props) {
  Broker b;
  b.ID = 7;
  b.Name = "b";
  b.Type = std::move(type);
  b.Enabled = true;
  b.Verified = true;
  b.Properties.map = std::move(props);
  return b;
}

template <class DTO>
DTO Decode(std::string_view text) {
  DTO d;
  auto st = json::Decode(text, d);
  EXPECT_TRUE(st) << st.error().message();
  return d;
}

// What MapDTOToEntity stores for a record given as JSON.
StringMap Stored(std::string_view text) {
  auto dto = store::model::UnmarshalBrokerDTO(text, ProgramBrokerMapper());
  EXPECT_TRUE(dto) << dto.error().message();
  auto row = ProgramBrokerMapper().MapDTOToEntity(**dto);
  EXPECT_TRUE(row) << row.error().message();
  return row->Properties.map.value_or(StringMap{});
}

TEST(MapperTest, RecordsWriteTheirFamilysKeys) {
  struct Case {
    const char* name;
    const char* dto;
    StringMap want;
  } cases[] = {
      {"kafka plaintext drops tls fields",
       R"({"type":"KAFKA","name":"k","bootstrapServers":"h:9092","securityProperties":{"protocol":"PLAINTEXT","truststoreLocation":"/t","mTls":true}})",
       {{"bootstrap.servers", "h:9092"}, {"security.protocol", "PLAINTEXT"}}},
      {"kafka sasl_ssl",
       R"({"type":"KAFKA","name":"k","bootstrapServers":"h","securityProperties":{"protocol":"SASL_SSL","mechanismSasl":"PLAIN","config":"j","keyPassword":"kp","mTls":true,"cipherSuites":["a"," b"]}})",
       {{"bootstrap.servers", "h"},
        {"security.protocol", "SASL_SSL"},
        {"sasl.mechanism", "PLAIN"},
        {"sasl.jaas.config", "j"},
        {"ssl.key.password", "kp"},
        {"ssl.mtls", "true"},
        {"ssl.cipher.suites", "a, b"}}},
      {"kafka without security", R"({"type":"KAFKA","name":"k","bootstrapServers":""})", {{"bootstrap.servers", ""}}},
      {"kafka components",
       R"({"type":"KAFKA","name":"k","bootstrapServers":"h",
           "kafkaConnectProperties":{"url":"http://c","security":{"type":"SSL","truststoreLocation":"/t"},"headers":[{"key":"a","value":"1"}]},
           "schemaRegistryProperties":{"url":"http://s","security":{"type":"BASIC","username":"u","password":"p"}},
           "ksqlDbProperties":{"url":"http://q","security":{"type":"BEARER","token":"t"}}})",
       {{"bootstrap.servers", "h"},
        {"kafkaconnect.address", "http://c"},
        {"kafkaconnect.securityType", "SSL"},
        {"kafkaconnect.header", R"([{"key":"a","value":"1"}])"},
        {"schemaregistry.address", "http://s"},
        {"schemaregistry.permanentDeletions", "false"},
        {"schemaregistry.securityType", "BASIC"},
        {"schemaregistry.username", "u"},
        {"schemaregistry.password", "p"},
        {"ksqldb.address", "http://q"},
        {"ksqldb.securityType", "BEARER"},
        {"ksqldb.token", "t"}}},
      {"schema registry tls",
       R"({"type":"KAFKA","name":"k","bootstrapServers":"h","schemaRegistryProperties":{"url":"u","forceDelete":true,"security":{"type":"SSL","keystoreLocation":"/k"}}})",
       {{"bootstrap.servers", "h"},
        {"schemaregistry.address", "u"},
        {"schemaregistry.permanentDeletions", "true"},
        {"schemaregistry.securityType", "SSL"},
        {"schemaregistry.ssl.keystore.location", "/k"},
        {"schemaregistry.ssl.mtls", "false"}}},
      {"kafka additional properties come last",
       R"({"type":"KAFKA","name":"k","bootstrapServers":"h","additionalProperties":[{"parameterName":"bootstrap.servers","parameterValue":"x"},{"parameterName":"linger.ms","parameterValue":"5"}]})",
       {{"bootstrap.servers", "x"}, {"linger.ms", "5"}}},
      {"rabbit defaults",
       R"({"type":"RABBITMQ","name":"r","host":"h","port":0})",
       {{"rabbitmq.scheme", "amqp"}, {"rabbitmq.host", "h"}, {"rabbitmq.port", "0"}}},
      {"rabbit full",
       R"({"type":"RABBITMQ","name":"r","scheme":"amqps","host":"h","port":5671,"vhost":"v","username":"u","password":"p","securityProperties":{"sslProtocol":"TLSv1.3"}})",
       {{"rabbitmq.scheme", "amqps"},
        {"rabbitmq.host", "h"},
        {"rabbitmq.port", "5671"},
        {"rabbitmq.vhost", "v"},
        {"rabbitmq.username", "u"},
        {"rabbitmq.password", "p"},
        {"rabbitmq.security", R"({"sslProtocol":"TLSv1.3"})"}}},
      {"artemis stores",
       R"({"type":"ARTEMIS","name":"a","url":"tcp://h:61616","username":"u","securityProperties":{"protocol":"SSL","keystore":{}}})",
       {{"url", "tcp://h:61616"},
        {"artemis.username", "u"},
        {"security.protocol", "SSL"},
        {"ssl.keystore.location", ""},
        {"ssl.keystore.password", ""}}},
      {"etcd provided ignores stores",
       R"({"type":"ETCD","name":"e","host":"h:2379","securityProperties":{"type":"PROVIDED","certificate":"C","keystore":{"location":"/k","password":"p"}}})",
       {{"etcd.host", "h:2379"}, {"etcd.security.type", "PROVIDED"}, {"etcd.certificate", "C"}}},
      {"etcd local storage",
       R"({"type":"ETCD","name":"e","host":"h","timeout":"PT5S","securityProperties":{"type":"LOCAL_STORAGE","truststore":{"location":"/t","password":"p"}}})",
       {{"etcd.host", "h"},
        {"etcd.timeout", "PT5S"},
        {"etcd.security.type", "LOCAL_STORAGE"},
        {"etcd.truststore.location", "/t"},
        {"etcd.truststore.password", "p"}}},
      {"redis drops redis://",
       R"({"type":"REDIS","name":"r","url":"redis://h:6379","password":"p"})",
       {{"url", "h:6379"}, {"password", "p"}}},
      {"redis keeps rediss://", R"({"type":"REDIS","name":"r","url":"rediss://h:6380"})", {{"url", "rediss://h:6380"}}},
      {"redis unix socket",
       R"({"type":"REDIS","name":"r","url":"unix:///run/r.sock"})",
       {{"url", "unix:///run/r.sock"}}},
      {"nats",
       R"({"type":"NATS","name":"n","url":"nats://h:4222","username":"u","password":"p"})",
       {{"url", "nats://h:4222"}, {"nats.username", "u"}, {"nats.password", "p"}}},
      {"tarantool",
       R"({"type":"TARANTOOL","name":"t","url":"h:3301","username":"u"})",
       {{"url", "h:3301"}, {"tarantool.username", "u"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Stored(c.dto), c.want);
  }
}

TEST(MapperTest, DispatchFrame) {
  ProgramBrokerMapper m;
  // The record's kind decides the family, not its declared type text.
  store::model::KafkaBrokerDTO k;
  k.Name = "k";
  k.Type = "REDIS";
  auto row = m.MapDTOToEntity(k);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Type, "KAFKA");
  EXPECT_TRUE(row->Enabled) << "no enabled in the record: enabled";
  EXPECT_FALSE(row->Verified) << "no verified in the record: not verified";
  k.Enabled = false;
  EXPECT_FALSE(m.MapDTOToEntity(k)->Enabled);

  for (const char* bad : {"kafka", "KSQLDB", ""}) {
    auto dto = m.MapEntityToDTO(Row(bad, {}));
    ASSERT_FALSE(dto) << bad;
    EXPECT_EQ(dto.error().message(), std::string("unsupported broker type: ") + bad);
  }
  auto page = m.MapEntitiesToDTOs({Row("KAFKA", {}), Row("kafka", {})});
  EXPECT_FALSE(page) << "one bad row fails the page";
  EXPECT_TRUE(m.MapEntitiesToDTOs({})->empty());

  // No map: base fields and the family's defaults.
  Broker bare = Row("ETCD", {});
  bare.Properties.map.reset();
  bare.LastError = "down";
  auto etcd = std::dynamic_pointer_cast<store::model::EtcdBrokerDTO>(*m.MapEntityToDTO(bare));
  ASSERT_TRUE(etcd);
  EXPECT_EQ(etcd->ID, 7);
  EXPECT_EQ(etcd->LastError, "down");
  ASSERT_TRUE(etcd->SecurityProperties);
  EXPECT_EQ(etcd->SecurityProperties->type, "NONE");
}

TEST(MapperTest, KafkaReadsBack) {
  KafkaMapper m;
  Broker row = Row("KAFKA", {{"bootstrap.servers", "h"},
                             {"security.protocol", "SSL"},
                             {"ssl.mtls", "TRUE"},
                             {"ssl.cipher.suites", "a,, b"},
                             {"kafkaconnect.address", "http://c"},
                             {"kafkaconnect.header", "not json"},
                             {"schemaregistry.address", "http://s"},
                             {"schemaregistry.ssl.mtls", "true"},
                             {"metrics.port", "+9404"},
                             {"metrics.ssl", "TRUE"},
                             {"linger.ms", "5"}});
  auto d = m.MapEntityToDTO(row);
  ASSERT_TRUE(d.SecurityProperties);
  EXPECT_FALSE(d.SecurityProperties->mTls) << "only exactly \"true\"";
  EXPECT_EQ(d.SecurityProperties->cipherSuites, (std::vector<std::string>{"a", "", " b"}));
  ASSERT_TRUE(d.KafkaConnectProperties);
  EXPECT_TRUE(d.KafkaConnectProperties->headers.empty());
  ASSERT_TRUE(d.KafkaConnectProperties->security) << "a security record is always attached";
  ASSERT_TRUE(d.SchemaRegistryProperties && d.SchemaRegistryProperties->security);
  EXPECT_TRUE(d.SchemaRegistryProperties->security->mTLS);
  EXPECT_FALSE(d.KsqlDbProperties);
  // Keys the fields do not name are listed back as additional properties.
  ASSERT_EQ(d.AdditionalProperties.size(), 3u);
  EXPECT_EQ(d.AdditionalProperties[0].parameterName, "linger.ms");
  EXPECT_EQ(d.AdditionalProperties[1].parameterName, "metrics.port");

  auto rec = m.MapEntityToInternal(row);
  ASSERT_TRUE(rec.MetricsConfig);
  EXPECT_EQ(rec.MetricsConfig->Port, 9404);
  EXPECT_TRUE(rec.MetricsConfig->SSL) << "metrics.ssl in any letter case";
  row.Properties.Set("metrics.port", "x1");
  EXPECT_FALSE(m.MapEntityToInternal(row).MetricsConfig);
}

TEST(MapperTest, RabbitLegacyForms) {
  RabbitMapper m;
  struct Case {
    const char* name;
    StringMap props;
    std::string scheme, host;
    int64_t port;
    std::string vhost, user, password, management;
  } cases[] = {
      {"bare legacy url",
       {{"url", "rabbit.local:5672"}},
       "amqp",
       "rabbit.local",
       5672,
       "/",
       "",
       "",
       "http://rabbit.local:15672"},
      {"amqps url with user-info and vhost",
       {{"url", "amqps://u%40x:p%2Fw@[::1]:5999/%2Fprod"}},
       "amqps",
       "::1",
       5999,
       "/prod",
       "u@x",
       "p/w",
       "https://::1:15671"},
      {"non-numeric port", {{"url", "h:abc"}}, "amqp", "localhost", 5672, "/", "", "", "http://localhost:15672"},
      {"host wins over url",
       {{"rabbitmq.host", " rmq "}, {"rabbitmq.port", "x"}, {"url", "other:5672"}, {"username", " legacy "}},
       "amqp",
       "rmq",
       5672,
       "/",
       "legacy",
       "",
       "http://rmq:15672"},
      {"management fallbacks",
       {{"rabbitmq.host", "h"}, {"rabbitmq.scheme", "amqps"}, {"managementHost", "http://m"}, {"vhost", "v"}},
       "amqps",
       "h",
       5671,
       "v",
       "",
       "",
       "http://m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = m.MapEntityToDTO(Row("RABBITMQ", c.props));
    EXPECT_EQ(d.Scheme, c.scheme);
    EXPECT_EQ(d.Host, c.host);
    EXPECT_EQ(d.Port, c.port);
    EXPECT_EQ(d.Vhost, c.vhost);
    EXPECT_EQ(d.Username, c.user);
    EXPECT_EQ(d.Password, c.password);
    EXPECT_EQ(d.ManagementPluginUrl, c.management);
  }

  // JSON values: "null" is an empty record, junk is none.
  auto d = m.MapEntityToDTO(
      Row("RABBITMQ", {{"rabbitmq.host", "h"}, {"rabbitmq.security", "null"}, {"rabbitmq.connection.factory", "{"}}));
  ASSERT_TRUE(d.SecurityProperties);
  EXPECT_FALSE(d.SecurityProperties->sslProtocol);
  EXPECT_FALSE(d.ConnectionFactory);

  // A row saved from a record keeps no legacy key.
  Broker row = Row("RABBITMQ", {{"url", "h:5672"}, {"managementHost", "m"}});
  m.MapDTOToBroker(row, m.MapEntityToDTO(row));
  EXPECT_EQ(row.Properties.map->count("url"), 0u);
  EXPECT_EQ(row.Properties.map->count("managementHost"), 0u);
  EXPECT_EQ(row.Properties.Get("rabbitmq.host"), "h");
}

TEST(MapperTest, RecordsRoundTripThroughTheRow) {
  ProgramBrokerMapper m;
  const char* records[] = {
      R"({"type":"KAFKA","name":"k","bootstrapServers":"h:9092","securityProperties":{"protocol":"SASL_SSL","mechanismSasl":"PLAIN","config":"c","truststoreLocation":"/t"}})",
      R"({"type":"RABBITMQ","name":"r","scheme":"amqp","host":"h","port":5672,"vhost":"/"})",
      R"({"type":"ARTEMIS","name":"a","url":"tcp://h","securityProperties":{"protocol":"SSL","truststore":{"location":"/t"}}})",
      R"({"type":"ETCD","name":"e","host":"h","securityProperties":{"type":"NONE"}})",
      R"({"type":"REDIS","name":"r","url":"rediss://h:6380","username":"u"})",
      R"({"type":"NATS","name":"n","url":"nats://h"})",
      R"({"type":"TARANTOOL","name":"t","url":"h:3301"})",
  };
  for (const char* text : records) {
    SCOPED_TRACE(text);
    auto dto = store::model::UnmarshalBrokerDTO(text, ProgramBrokerMapper());
    ASSERT_TRUE(dto);
    auto row = m.MapDTOToEntity(**dto);
    ASSERT_TRUE(row);
    auto back = m.MapEntityToDTO(*row);
    ASSERT_TRUE(back);
    (*back)->SetID(std::nullopt);
    store::model::BrokerDTOWrapper w{.Broker = *back};
    auto again = store::model::UnmarshalBrokerDTO(w.MarshalJSON(), ProgramBrokerMapper());
    ASSERT_TRUE(again);
    auto row2 = m.MapDTOToEntity(**again);
    EXPECT_EQ(row2->Properties.map, row->Properties.map) << w.MarshalJSON();
  }
}

}  // namespace
}  // namespace zevu::mapper
