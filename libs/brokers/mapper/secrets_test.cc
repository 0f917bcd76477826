// Masking of secrets in the records that leave the backend, per family, and
// their return from the stored row when an update sends them back masked.
#include <gtest/gtest.h>

#include "libs/brokers/mapper/mapper.h"
#include "libs/brokers/mapper/testing/program.h"
#include "libs/common/json/codec.h"

namespace zevu::mapper {
namespace {

using store::model::StringMap;

Broker SecretRow(std::string type, StringMap props) {
  Broker b;
  b.ID = 3;
  b.Name = "b";
  b.Type = std::move(type);
  b.Properties.map = std::move(props);
  return b;
}

std::string DTOJSON(const Broker& row) {
  auto dto = ProgramBrokerMapper().MapEntityToDTO(row);
  EXPECT_TRUE(dto) << dto.error().message();
  store::model::BrokerDTOWrapper w{.Broker = *dto};
  return w.MarshalJSON();
}

// Per family: a stored row full of secrets, and the texts that must never
// appear in its record.
TEST(SecretsTest, NoSecretLeavesInARecord) {
  struct Case {
    const char* family;
    StringMap props;
    std::vector<std::string> hidden;
    std::vector<std::string> shown;
  } cases[] = {
      {"KAFKA",
       {{"bootstrap.servers", "h:9092"},
        {"security.protocol", "SASL_SSL"},
        {"sasl.jaas.config", R"(m required username="u" password="jp1" clientSecret = "cs1";)"},
        {"ssl.truststore.location", "/t.p12"},
        {"ssl.truststore.password", "tp1"},
        {"ssl.keystore.location", "/k.p12"},
        {"ssl.keystore.password", "kp1"},
        {"ssl.key.password", "kk1"},
        {"kafkaconnect.address", "http://cu:cp1@connect:8083"},
        {"kafkaconnect.securityType", "BASIC"},
        {"kafkaconnect.password", "cpw1"},
        {"kafkaconnect.header", R"([{"key":"Authorization","value":"Bearer hv1"}])"},
        {"schemaregistry.address", "http://s"},
        {"schemaregistry.securityType", "BEARER"},
        {"schemaregistry.token", "st1"},
        {"ksqldb.address", "http://q"},
        {"ksqldb.header", R"([{"key":"X-Key","value":"hv2"}])"},
        {"metrics.password", "mp1"},
        {"SASL.PASSWORD", "ap1"}},
       {"jp1", "cs1", "tp1", "kp1", "kk1", "cp1", "cpw1", "hv1", "st1", "hv2", "mp1", "ap1"},
       {R"(username=\"u\")", "http://cu@connect:8083", "Authorization", "SASL.PASSWORD"}},
      {"RABBITMQ",
       {{"rabbitmq.host", "h"},
        {"rabbitmq.password", "rp1"},
        {"rabbitmq.management.plugin.url", "https://admin:mp2@h:15671"},
        {"rabbitmq.security",
         R"({"additionalProperties":[{"parameterName":"trust.password","parameterValue":"ap3"},{"parameterName":"x","parameterValue":"shown"}],"keystore":{"format":"JKS","certificateId":1,"password":"ks1","keyPassword":"kk2"},"truststore":{"format":"JKS","certificateId":2,"password":"ts1"}})"}},
       {"rp1", "mp2", "ks1", "kk2", "ts1", "ap3"},
       {"https://admin@h:15671", R"("certificateId":2)", "shown"}},
      {"RABBITMQ",  // a legacy row: the password sits only in the URL
       {{"url", "amqp://guest:lp1@h:5672/"}},
       {"lp1"},
       {R"("username":"guest")"}},
      {"ARTEMIS",
       {{"url", "tcp://h:61616"},
        {"artemis.management.address", "http://u:am1@h:8161"},
        {"artemis.password", "ap2"},
        {"security.protocol", "SSL"},
        {"ssl.keystore.location", "/k"},
        {"ssl.keystore.password", "as1"},
        {"ssl.truststore.location", "/t"},
        {"ssl.truststore.password", "as2"}},
       {"am1", "ap2", "as1", "as2"},
       {"http://u@h:8161", R"("location":"/k")"}},
      {"ETCD",
       {{"etcd.host", "h:2379"},
        {"etcd.password", "ep1"},
        {"etcd.security.type", "PROVIDED"},
        {"etcd.certificate", "CERT"},
        {"etcd.keyCertificate", "-----BEGIN PRIVATE KEY-----pk1"}},
       {"ep1", "pk1"},
       {"CERT"}},
      {"REDIS",
       {{"url", "rediss://:rp2@h:6380"}, {"username", "u"}, {"password", "rp3"}},
       {"rp2", "rp3"},
       {"rediss://@h:6380"}},
      {"REDIS", {{"url", "u:rp4@h:6379"}}, {"rp4"}, {"u@h:6379"}},
      {"NATS", {{"url", "nats://u:np1@h:4222"}, {"nats.password", "np2"}}, {"np1", "np2"}, {"nats://u@h:4222"}},
      {"TARANTOOL", {{"url", "h:3301"}, {"tarantool.password", "tp2"}}, {"tp2"}, {"h:3301"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    Broker row = SecretRow(c.family, c.props);
    const std::string text = DTOJSON(row);
    for (const auto& h : c.hidden) EXPECT_EQ(text.find(h), std::string::npos) << h << " in " << text;
    for (const auto& s : c.shown) EXPECT_NE(text.find(s), std::string::npos) << s << " not in " << text;
    EXPECT_EQ(row.Properties.map, c.props) << "the row itself is not changed";

    // Sent back as it came (masked), the update keeps every stored secret.
    auto dto = store::model::UnmarshalBrokerDTO(text, ProgramBrokerMapper());
    ASSERT_TRUE(dto) << dto.error().message();
    ProgramBrokerMapper m;
    auto fresh = m.MapDTOToEntity(**dto);
    ASSERT_TRUE(fresh);
    m.KeepStoredSecrets(**dto, *fresh, row);
    // The updated row answers with the same record.
    EXPECT_EQ(DTOJSON(*fresh), text);
    std::string clear;
    for (const auto& [k, v] : *fresh->Properties.map) clear += k + "=" + v + "\n";
    for (const auto& h : c.hidden) EXPECT_NE(clear.find(h), std::string::npos) << h << " lost: " << clear;
  }
}

TEST(SecretsTest, MaskingRules) {
  struct Case {
    const char* key;
    const char* value;
    const char* masked;
  } cases[] = {
      {"metrics.Password", "x", ""},
      {"kafkaconnect.token", "x", ""},
      {"sasl.jaas.config", R"(a password="x" b PASSWORD = "y")", R"(a password="" b PASSWORD = "")"},
      {"sasl.jaas.config", "no assignment", "no assignment"},
      {"other", " [not json", " [not json"},
      {"other", R"({"b":[{"password":1,"c":"d"}],"a":"e"})", R"({"a":"e","b":[{"c":"d","password":""}]})"},
      {"bootstrap.servers", "h1:9092,h2:9092", "h1:9092,h2:9092"},
      {"contact", "ops@example.com", "ops@example.com"},
      {"url", "amqp://user@h", "amqp://user@h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(MaskSecrets(StringMap{{c.key, c.value}}).at(c.key), c.masked);
  }
  EXPECT_TRUE(MaskSecrets(std::nullopt).empty());
}

TEST(SecretsTest, FillingRules) {
  struct Case {
    const char* name;
    StringMap fresh, stored, want;
  } cases[] = {
      {"new password wins", {{"p.password", "new"}}, {{"p.password", "old"}}, {{"p.password", "new"}}},
      {"a store password left out comes back while its store is given",
       {{"ssl.truststore.location", "/t"}},
       {{"ssl.truststore.location", "/old"}, {"ssl.truststore.password", "old"}, {"plain", "x"}},
       {{"ssl.truststore.location", "/t"}, {"ssl.truststore.password", "old"}}},
      {"a store password does not outlive its store",
       {},
       {{"ssl.truststore.location", "/t"}, {"ssl.truststore.password", "old"}, {"ssl.key.password", "k"}},
       {}},
      {"an additional secret sent back masked comes back",
       {{"metrics.password", ""}},
       {{"metrics.password", "m"}},
       {{"metrics.password", "m"}}},
      {"an additional secret left out is gone", {}, {{"metrics.password", "m"}}, {}},
      {"a connection password left out comes back", {}, {{"nats.password", "n"}}, {{"nats.password", "n"}}},
      {"jaas left out under a SASL protocol comes back",
       {{"security.protocol", "SASL_PLAINTEXT"}},
       {{"security.protocol", "SASL_SSL"}, {"sasl.jaas.config", R"(password="s")"}},
       {{"security.protocol", "SASL_PLAINTEXT"}, {"sasl.jaas.config", R"(password="s")"}}},
      {"jaas does not outlive SASL",
       {{"security.protocol", "SSL"}},
       {{"security.protocol", "SASL_SSL"}, {"sasl.jaas.config", R"(password="s")"}},
       {{"security.protocol", "SSL"}}},
      {"a component's password goes with BASIC",
       {{"ksqldb.securityType", "BEARER"}},
       {{"ksqldb.securityType", "BASIC"}, {"ksqldb.password", "p"}, {"ksqldb.token", "t"}},
       {{"ksqldb.securityType", "BEARER"}, {"ksqldb.token", "t"}}},
      {"a nested secret stays out of a record of another kind",
       {{"j", R"({"keystore":{"format":"PEM","certificateId":3},"truststore":{"format":"JKS"}})"}},
       {{"j", R"({"keystore":{"format":"JKS","password":"k"},"truststore":{"format":"JKS","password":"t"}})"}},
       {{"j", R"({"keystore":{"certificateId":3,"format":"PEM"},"truststore":{"format":"JKS","password":"t"}})"}}},
      {"jaas values come back by place",
       {{"sasl.jaas.config", R"(username="v" password="")"}},
       {{"sasl.jaas.config", R"(username="u" password="s")"}},
       {{"sasl.jaas.config", R"(username="v" password="s")"}}},
      {"jaas without assignment keeps its own text",
       {{"sasl.jaas.config", "oauth required;"}},
       {{"sasl.jaas.config", R"(password="s")"}},
       {{"sasl.jaas.config", "oauth required;"}}},
      {"nested json password",
       {{"j", R"({"a":[{"password":""},{"password":""}],"z":1})"}},
       {{"j", R"({"a":[{"password":"s1"}]})"}},
       {{"j", R"({"a":[{"password":"s1"},{"password":""}],"z":1})"}}},
      {"header by key",
       {{"ksqldb.header", R"([{"key":"b","value":""},{"key":"a","value":"new"}])"}},
       {{"ksqldb.header", R"([{"key":"a","value":"x"},{"key":"b","value":"y"}])"}},
       {{"ksqldb.header", R"([{"key":"b","value":"y"},{"key":"a","value":"new"}])"}}},
      {"masked url", {{"url", "amqp://u@h"}}, {{"url", "amqp://u:p@h"}}, {{"url", "amqp://u:p@h"}}},
      {"changed url", {{"url", "amqp://u@other"}}, {{"url", "amqp://u:p@h"}}, {{"url", "amqp://u@other"}}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillMissingSecrets(c.fresh, c.stored);
    EXPECT_EQ(c.fresh, c.want);
  }
}

// An update as the window sends it (masked, empty values left out) keeps
// each stored secret while the new settings still use it, and no longer.
TEST(SecretsTest, AnUpdateKeepsASecretOnlyWhileItsSettingsUseIt) {
  const StringMap kafka_sasl_ssl = {{"bootstrap.servers", "h:9092"},
                                    {"security.protocol", "SASL_SSL"},
                                    {"sasl.mechanism", "PLAIN"},
                                    {"sasl.jaas.config", R"(m required username="u" password="jp1";)"},
                                    {"ssl.truststore.location", "/t.p12"},
                                    {"ssl.truststore.password", "tp1"},
                                    {"ssl.keystore.location", "/k.p12"},
                                    {"ssl.keystore.password", "kp1"},
                                    {"ssl.key.password", "kk1"}};
  struct Case {
    const char* name;
    const char* family;
    StringMap stored;
    std::string update;             // the record's JSON, without type and name
    std::vector<std::string> kept;  // stored secrets the updated row still holds
    std::vector<std::string> gone;  // stored secrets it must not hold
  } cases[] = {
      {"kafka: SASL_SSL edited to PLAINTEXT",
       "KAFKA",
       kafka_sasl_ssl,
       R"("bootstrapServers":"h:9092","securityProperties":{"protocol":"PLAINTEXT"})",
       {},
       {"jp1", "tp1", "kp1", "kk1", "sasl.mechanism"}},
      {"kafka: SASL_SSL kept, the key store dropped",
       "KAFKA",
       kafka_sasl_ssl,
       R"("bootstrapServers":"h:9092","securityProperties":{"protocol":"SASL_SSL","mechanismSasl":"PLAIN",)"
       R"("config":"m required username=\"u\" password=\"\";","truststoreLocation":"/t.p12"})",
       {"jp1", "tp1"},
       {"kp1", "kk1"}},
      {"kafka: SASL_SSL edited to SSL",
       "KAFKA",
       kafka_sasl_ssl,
       R"("bootstrapServers":"h:9092","securityProperties":{"protocol":"SSL","truststoreLocation":"/t.p12",)"
       R"("keystoreLocation":"/k2.p12"})",
       {"tp1", "kp1", "kk1"},
       {"jp1"}},
      {"kafka: JAAS left out while SASL stays",
       "KAFKA",
       {{"bootstrap.servers", "h"}, {"security.protocol", "SASL_PLAINTEXT"}, {"sasl.jaas.config", R"(password="jp2")"}},
       R"("bootstrapServers":"h","securityProperties":{"protocol":"SASL_PLAINTEXT","mechanismSasl":"PLAIN"})",
       {"jp2"},
       {}},
      {"kafka: components change their security",
       "KAFKA",
       {{"bootstrap.servers", "h"},
        {"kafkaconnect.address", "http://c"},
        {"kafkaconnect.securityType", "BASIC"},
        {"kafkaconnect.username", "cu"},
        {"kafkaconnect.password", "cp1"},
        {"schemaregistry.address", "http://s"},
        {"schemaregistry.securityType", "BEARER"},
        {"schemaregistry.token", "st1"},
        {"ksqldb.address", "http://q"},
        {"ksqldb.securityType", "BASIC"},
        {"ksqldb.username", "qu"},
        {"ksqldb.password", "qp1"}},
       R"("bootstrapServers":"h","kafkaConnectProperties":{"url":"http://c","security":{"type":"BASIC","username":"cu"}},)"
       R"("schemaRegistryProperties":{"url":"http://s","security":{"type":"NO_AUTH"}},)"
       R"("ksqlDbProperties":{"url":"http://q","security":{"type":"BEARER"}})",
       {"cp1"},
       {"st1", "qp1"}},
      {"kafka: additional properties, one masked, one removed",
       "KAFKA",
       {{"bootstrap.servers", "h"}, {"metrics.password", "mp1"}, {"sasl.client.secret", "cs1"}, {"linger.ms", "5"}},
       R"("bootstrapServers":"h","additionalProperties":[{"parameterName":"metrics.password"},)"
       R"({"parameterName":"linger.ms","parameterValue":"5"}])",
       {"mp1"},
       {"cs1"}},
      {"rabbitmq: password left out, key store changed from JKS to PEM",
       "RABBITMQ",
       {{"rabbitmq.scheme", "amqp"},
        {"rabbitmq.host", "h"},
        {"rabbitmq.port", "5672"},
        {"rabbitmq.username", "u"},
        {"rabbitmq.password", "rp1"},
        {"rabbitmq.security", R"({"keystore":{"certificateId":1,"format":"JKS","keyPassword":"kk2","password":"ks2"},)"
                              R"("truststore":{"certificateId":2,"format":"JKS","password":"ts2"}})"}},
       R"("scheme":"amqp","host":"h","port":5672,"username":"u","securityProperties":{)"
       R"("keystore":{"format":"PEM","certificateId":3,"keyCertificateId":4},)"
       R"("truststore":{"format":"JKS","certificateId":2}})",
       {"rp1", "ts2"},
       {"ks2", "kk2"}},
      {"artemis: trust store dropped",
       "ARTEMIS",
       {{"url", "tcp://h:61616"},
        {"artemis.username", "u"},
        {"artemis.password", "ap1"},
        {"security.protocol", "SSL"},
        {"ssl.keystore.location", "/k"},
        {"ssl.keystore.password", "ak1"},
        {"ssl.truststore.location", "/t"},
        {"ssl.truststore.password", "at1"}},
       R"("url":"tcp://h:61616","username":"u","securityProperties":{"protocol":"SSL","keystore":{"location":"/k"}})",
       {"ap1", "ak1"},
       {"at1"}},
      {"artemis: security removed",
       "ARTEMIS",
       {{"url", "tcp://h:61616"},
        {"artemis.password", "ap2"},
        {"security.protocol", "SSL"},
        {"ssl.keystore.location", "/k"},
        {"ssl.keystore.password", "ak2"}},
       R"("url":"tcp://h:61616")",
       {"ap2"},
       {"ak2"}},
      {"etcd: PROVIDED edited to NONE",
       "ETCD",
       {{"etcd.host", "h:2379"},
        {"etcd.username", "u"},
        {"etcd.password", "ep1"},
        {"etcd.security.type", "PROVIDED"},
        {"etcd.certificate", "CERT"},
        {"etcd.keyCertificate", "KEY-ek1"}},
       R"("host":"h:2379","username":"u","securityProperties":{"type":"NONE"})",
       {"ep1"},
       {"KEY-ek1"}},
      {"etcd: PROVIDED kept, the private key left out",
       "ETCD",
       {{"etcd.host", "h:2379"}, {"etcd.security.type", "PROVIDED"}, {"etcd.keyCertificate", "KEY-ek2"}},
       R"("host":"h:2379","securityProperties":{"type":"PROVIDED","certificate":"CERT2"})",
       {"KEY-ek2"},
       {}},
      {"etcd: local stores, the trust store dropped",
       "ETCD",
       {{"etcd.host", "h:2379"},
        {"etcd.security.type", "LOCAL_STORAGE"},
        {"etcd.keystore.location", "/k"},
        {"etcd.keystore.password", "eks1"},
        {"etcd.truststore.location", "/t"},
        {"etcd.truststore.password", "ets1"}},
       R"("host":"h:2379","securityProperties":{"type":"LOCAL_STORAGE","keystore":{"location":"/k"}})",
       {"eks1"},
       {"ets1"}},
      {"redis: a password without a user name",
       "REDIS",
       {{"url", "h:6379"}, {"password", "rp2"}},
       R"("url":"h:6379")",
       {"rp2"},
       {}},
      {"nats: password left out",
       "NATS",
       {{"url", "nats://h:4222"}, {"nats.username", "u"}, {"nats.password", "np1"}},
       R"("url":"nats://h:4222","username":"u")",
       {"np1"},
       {}},
      {"tarantool: password left out",
       "TARANTOOL",
       {{"url", "h:3301"}, {"tarantool.username", "u"}, {"tarantool.password", "tnp1"}},
       R"("url":"h:3301","username":"u")",
       {"tnp1"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Broker stored = SecretRow(c.family, c.stored);
    auto dto =
        store::model::UnmarshalBrokerDTO(std::string(R"({"type":")") + c.family + R"(","name":"b",)" + c.update + "}", ProgramBrokerMapper());
    ASSERT_TRUE(dto) << dto.error().message();
    ProgramBrokerMapper m;
    auto fresh = m.MapDTOToEntity(**dto);
    ASSERT_TRUE(fresh) << fresh.error().message();
    m.KeepStoredSecrets(**dto, *fresh, stored);
    std::string props;
    for (const auto& [k, v] : *fresh->Properties.map) props += k + "=" + v + "\n";
    for (const auto& k : c.kept) EXPECT_NE(props.find(k), std::string::npos) << k << " lost:\n" << props;
    for (const auto& g : c.gone)
      EXPECT_EQ(props.find(g), std::string::npos) << g << " outlived its setting:\n" << props;
  }
}

TEST(SecretsTest, KafkaAdditionalPropertiesSurviveAnUpdate) {
  ProgramBrokerMapper m;
  Broker stored = SecretRow("KAFKA", {{"bootstrap.servers", "h"}, {"linger.ms", "5"}, {"sasl.password", "s"}});
  auto listed = std::dynamic_pointer_cast<store::model::KafkaBrokerDTO>(*m.MapEntityToDTO(stored));
  ASSERT_EQ(listed->AdditionalProperties.size(), 2u) << "listed back";

  // Not sent again: kept.
  store::model::KafkaBrokerDTO without;
  without.Name = "b";
  without.BootstrapServers = "h2";
  auto fresh = m.MapDTOToEntity(without);
  m.KeepStoredSecrets(without, *fresh, stored);
  EXPECT_EQ(*fresh->Properties.map,
            (StringMap{{"bootstrap.servers", "h2"}, {"linger.ms", "5"}, {"sasl.password", "s"}}));

  // Sent again (the list as it came, one dropped): the list is what counts.
  listed->AdditionalProperties.erase(listed->AdditionalProperties.begin());  // linger.ms
  fresh = m.MapDTOToEntity(*listed);
  m.KeepStoredSecrets(*listed, *fresh, stored);
  EXPECT_EQ(*fresh->Properties.map, (StringMap{{"bootstrap.servers", "h"}, {"sasl.password", "s"}}));
}

}  // namespace
}  // namespace zevu::mapper
