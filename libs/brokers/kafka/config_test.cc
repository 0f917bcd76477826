// A Kafka broker's settings as librdkafka gets them: the security protocol
// table, SASL credentials, TLS material from every store form, the fixed
// settings every handle carries, and that librdkafka takes every key.
#include "libs/brokers/kafka/config.h"

#include <gtest/gtest.h>

#include "libs/brokers/kafka/client.h"
#include "libs/common/tls/tls_server.h"

namespace zevu::kafka {
namespace {

using store::model::KafkaSecurityProperties;

KafkaBroker Broker(std::optional<KafkaSecurityProperties> security, std::string servers = "127.0.0.1:9092") {
  KafkaBroker b;
  b.Name = "k";
  b.BootstrapServers = std::move(servers);
  b.SecurityProperties = std::move(security);
  return b;
}

KafkaSecurityProperties Sasl(std::string protocol, std::string mechanism, std::string jaas) {
  KafkaSecurityProperties s;
  s.protocol = std::move(protocol);
  s.mechanismSasl = std::move(mechanism);
  s.config = std::move(jaas);
  return s;
}

constexpr const char* kJaas =
    R"(org.apache.kafka.common.security.plain.PlainLoginModule required username="alice" password="s3cret";)";

TEST(KafkaConfig, SecurityProtocolsAndSaslMechanisms) {
  struct Case {
    const char* name;
    std::optional<KafkaSecurityProperties> security;
    std::string protocol;  // "" when the build fails
    std::string mechanism, username, password;
    std::string error;
  } cases[] = {
      {"no security record", std::nullopt, "plaintext", "", "", "", ""},
      {"PLAINTEXT keeps stored SASL keys off", Sasl("PLAINTEXT", "PLAIN", kJaas), "plaintext", "", "", "", ""},
      {"an unknown protocol is plain", Sasl("sasl_ssl", "PLAIN", kJaas), "plaintext", "", "", "", ""},
      {"SASL PLAIN", Sasl("SASL_PLAINTEXT", "PLAIN", kJaas), "sasl_plaintext", "PLAIN", "alice", "s3cret", ""},
      {"SCRAM-SHA-256", Sasl("SASL_PLAINTEXT", "SCRAM-SHA-256", kJaas), "sasl_plaintext", "SCRAM-SHA-256", "alice",
       "s3cret", ""},
      {"SCRAM-SHA-512 over TLS", Sasl("SASL_SSL", "SCRAM-SHA-512", kJaas), "sasl_ssl", "SCRAM-SHA-512", "alice",
       "s3cret", ""},
      {"password before the user name", Sasl("SASL_PLAINTEXT", "PLAIN", R"(x password="p" username="u";)"),
       "sasl_plaintext", "PLAIN", "", "", ""},
      {"values on two lines", Sasl("SASL_PLAINTEXT", "PLAIN", "x username=\"u\"\npassword=\"p\";"), "sasl_plaintext",
       "PLAIN", "", "", ""},
      {"GSSAPI", Sasl("SASL_SSL", "GSSAPI", kJaas), "", "", "", "",
       "failed to build SASL mechanism: unsupported SASL mechanism: GSSAPI"},
      {"no mechanism", Sasl("SASL_PLAINTEXT", "", kJaas), "", "", "", "",
       "failed to build SASL mechanism: unsupported SASL mechanism: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = BuildClientConfig(Broker(c.security), HandleKind::kAdmin);
    if (!c.error.empty()) {
      ASSERT_FALSE(config);
      EXPECT_EQ(config.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(config) << config.error().message();
    EXPECT_EQ(config->Get("security.protocol"), c.protocol);
    EXPECT_EQ(config->Get("sasl.mechanisms"), c.mechanism);
    EXPECT_EQ(config->Get("sasl.username"), c.username);
    EXPECT_EQ(config->Get("sasl.password"), c.password);
    EXPECT_EQ(config->Get("ssl.ca.pem").empty(), true);
  }
}

TEST(KafkaConfig, EveryAddressOfTheBootstrapListIsTried) {
  EXPECT_EQ(SplitAddresses(" a:1 ,\tb:2 ,"), (std::vector<std::string>{"a:1", "b:2", ""}));
  EXPECT_EQ(SplitAddresses("a:1"), (std::vector<std::string>{"a:1"}));
  auto config = BuildClientConfig(Broker(std::nullopt, " a:1 , b:2 ,"), HandleKind::kAdmin);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->Bootstrap(), "a:1,b:2");
  auto none = BuildClientConfig(Broker(std::nullopt, " , "), HandleKind::kAdmin);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "no bootstrap address");
}

TEST(KafkaConfig, NoHandleCreatesTopicsAndConsumersReadUncommitted) {
  for (HandleKind kind : {HandleKind::kAdmin, HandleKind::kProducer, HandleKind::kConsumer}) {
    auto config = BuildClientConfig(Broker(std::nullopt), kind);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->Get("allow.auto.create.topics"), "false");
    EXPECT_EQ(config->Get("isolation.level"), kind == HandleKind::kConsumer ? "read_uncommitted" : "");
    EXPECT_EQ(config->Get("socket.connection.setup.timeout.ms"), "10000");
  }
}

KafkaSecurityProperties Tls(std::string protocol = "SSL") {
  KafkaSecurityProperties s;
  s.protocol = std::move(protocol);
  return s;
}

TEST(KafkaConfig, TlsMaterialFromEveryStoreFormReachesLibrdkafkaAsPem) {
  struct Case {
    const char* name;
    std::string trust, trust_password, key, key_password, key_key_password;
  } cases[] = {
      {"JKS", "trust.jks", "trustpass", "client-a.jks", "storepass1", "keypass12"},
      {"PKCS#12", "trust.p12", "trustpass", "client-a.p12", "storepass1", ""},
      {"PEM", "ca.pem", "", "client-a.pem", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KafkaSecurityProperties s = Tls();
    s.truststoreLocation = tls::testing::TestData(c.trust);
    s.truststorePassword = c.trust_password;
    s.keystoreLocation = tls::testing::TestData(c.key);
    s.keystorePassword = c.key_password;
    s.keyPassword = c.key_key_password;
    s.mTls = true;
    auto config = BuildClientConfig(Broker(s), HandleKind::kAdmin);
    ASSERT_TRUE(config) << config.error().message();
    EXPECT_EQ(config->Get("security.protocol"), "ssl");
    EXPECT_TRUE(config->Get("ssl.ca.pem").starts_with("-----BEGIN CERTIFICATE-----"));
    EXPECT_TRUE(config->Get("ssl.certificate.pem").starts_with("-----BEGIN CERTIFICATE-----"));
    EXPECT_TRUE(config->Get("ssl.key.pem").starts_with("-----BEGIN PRIVATE KEY-----"));
    // The host name is checked although the setting is blank.
    EXPECT_EQ(config->Get("ssl.endpoint.identification.algorithm"), "https");
    EXPECT_EQ(config->Get("enable.ssl.certificate.verification"), "true");
    // librdkafka takes every key and value.
    auto client = NewRdKafkaClient(*config, log::Logger());
    ASSERT_TRUE(client) << client.error().message();
    (*client)->Close();
  }
}

TEST(KafkaConfig, CipherNamesBecomeOpenSslsAndBadSettingsAreRefused) {
  KafkaSecurityProperties s = Tls("SASL_SSL");
  s.mechanismSasl = "PLAIN";
  s.config = kJaas;
  s.cipherSuites = {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", " ", "TLS_AES_128_GCM_SHA256"};
  auto config = BuildClientConfig(Broker(s), HandleKind::kConsumer);
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(config->Get("ssl.cipher.suites"), "ECDHE-RSA-AES128-GCM-SHA256");
  EXPECT_EQ(config->Get("security.protocol"), "sasl_ssl");
  auto client = NewRdKafkaClient(*config, log::Logger());
  ASSERT_TRUE(client) << client.error().message();
  (*client)->Close();

  struct Bad {
    const char* name;
    KafkaSecurityProperties s;
    std::string error;
  } bad[] = {
      {"unknown protocol version",
       [] {
         auto t = Tls();
         t.protocols = {"TLSv9"};
         return t;
       }(),
       "failed to build TLS config: unsupported TLS protocol \"TLSv9\""},
      {"unknown cipher",
       [] {
         auto t = Tls();
         t.cipherSuites = {"TLS_NOPE"};
         return t;
       }(),
       "failed to build TLS config: unsupported cipher suite \"TLS_NOPE\""},
      {"mutual TLS without a key store",
       [] {
         auto t = Tls();
         t.mTls = true;
         return t;
       }(),
       "failed to build TLS config: keystore location is required for mTLS"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    auto c = BuildClientConfig(Broker(b.s), HandleKind::kAdmin);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().message(), b.error);
  }
}

TEST(KafkaConfig, TlsVersionRangesLibrdkafkaCannotHoldAreNamed) {
  struct Case {
    std::vector<std::string> protocols;
    std::string unenforced;
  } cases[] = {
      {{}, ""},
      {{"TLSv1.2", "TLSv1.3"}, ""},
      {{"TLSv1.2"}, "TLSv1.2"},
      {{"TLSv1.3"}, "TLSv1.3"},
      {{"TLSv1", "TLSv1.1"}, "TLSv1,TLSv1.1"},
      {{" ", "TLSv1.3", "TLSv1.2"}, ""},
  };
  for (const Case& c : cases) {
    KafkaSecurityProperties s = Tls();
    s.protocols = c.protocols;
    EXPECT_EQ(UnenforcedTlsProtocols(Broker(s)), c.unenforced);
  }
  KafkaSecurityProperties plain = Tls("PLAINTEXT");
  plain.protocols = {"TLSv1.3"};
  EXPECT_EQ(UnenforcedTlsProtocols(Broker(plain)), "");
}

TEST(KafkaConfig, CredentialsOfTheLoginModuleLine) {
  EXPECT_EQ(ParseJaasCredentials(kJaas).username, "alice");
  EXPECT_EQ(ParseJaasCredentials(kJaas).password, "s3cret");
  EXPECT_EQ(ParseJaasCredentials(R"(username="" password="p")").username, "");
  EXPECT_EQ(ParseJaasCredentials("").password, "");
}

}  // namespace
}  // namespace zevu::kafka
