#include "libs/brokers/kafka/config.h"

#include <regex>

#include "libs/common/tls/client_tls.h"
#include "libs/brokers/kafka/words.h"

namespace zevu::kafka {
namespace {

constexpr Sentinel kErrUnsupportedMechanism{"unsupported SASL mechanism"};

}  // namespace

Result<tls::ClientTLSConfig> BuildTls(const store::model::KafkaSecurityProperties& s) {
  tls::ClientTLSSettings settings{
      .TruststoreLocation = s.truststoreLocation,
      .TruststorePassword = s.truststorePassword,
      .KeystoreLocation = s.keystoreLocation,
      .KeystorePassword = s.keystorePassword,
      .KeyPassword = s.keyPassword,
      .MTLS = s.mTls,
      .EndpointIdentificationAlgorithm = s.endpointIdentificationAlgorithm,
      .CipherSuites = s.cipherSuites,
      .Protocols = s.protocols,
  };
  auto config = tls::BuildClientTLSConfig(settings);
  if (!config) return Fail(Wrap("failed to build TLS config", config.error()));
  return config;
}

namespace {

Status AddTls(ClientConfig& out, const store::model::KafkaSecurityProperties& s) {
  ZEVU_ASSIGN_OR_RETURN(tls::ClientTLSConfig config, BuildTls(s));
  auto props = tls::KafkaTlsProperties(config);
  if (!props) return Fail(Wrap("failed to build TLS config", props.error()));
  for (auto& kv : *props) out.properties.push_back(std::move(kv));
  return {};
}

Status AddSasl(ClientConfig& out, const KafkaBroker& b) {
  auto fail = [](Error cause) { return Fail(Wrap("failed to build SASL mechanism", std::move(cause))); };
  if (!b.SecurityProperties) return fail(Error("security properties not configured"));
  const auto& s = *b.SecurityProperties;
  if (s.mechanismSasl != "PLAIN" && s.mechanismSasl != "SCRAM-SHA-256" && s.mechanismSasl != "SCRAM-SHA-512") {
    return fail(Error("unsupported SASL mechanism: " + s.mechanismSasl, Error(kErrUnsupportedMechanism)));
  }
  SaslCredentials creds = ParseJaasCredentials(s.config);
  out.properties.emplace_back("sasl.mechanisms", s.mechanismSasl);
  out.properties.emplace_back("sasl.username", creds.username);
  out.properties.emplace_back("sasl.password", creds.password);
  return {};
}

}  // namespace

std::string ClientConfig::Get(std::string_view key) const {
  for (const auto& [k, v] : properties) {
    if (k == key) return v;
  }
  return "";
}

std::vector<std::string> SplitAddresses(std::string_view servers) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t comma = servers.find(',', start);
    out.emplace_back(Trim(servers.substr(start, comma == std::string_view::npos ? comma : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

SaslCredentials ParseJaasCredentials(std::string_view jaas) {
  // ECMAScript's "." does not match a line break: both values on one line.
  static const std::regex kCredentials(R"re(username="([^"]+)".*password="([^"]+)")re");
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_search(jaas.begin(), jaas.end(), m, kCredentials)) return {};
  return {.username = m[1].str(), .password = m[2].str()};
}

SecurityChoice ChooseSecurity(const KafkaBroker& b) {
  if (!b.SecurityProperties) return {};
  const std::string& p = b.SecurityProperties->protocol;
  if (p == "SSL") return {.tls = true, .sasl = false};
  if (p == "SASL_PLAINTEXT") return {.tls = false, .sasl = true};
  if (p == "SASL_SSL") return {.tls = true, .sasl = true};
  return {};
}

Result<ClientConfig> BuildClientConfig(const KafkaBroker& b, HandleKind kind) {
  ClientConfig out;
  out.kind = kind;
  // Every address of the list is tried, not the list as one address.
  std::string bootstrap;
  for (const std::string& a : SplitAddresses(b.BootstrapServers)) {
    if (a.empty()) continue;
    if (!bootstrap.empty()) bootstrap += ',';
    bootstrap += a;
  }
  if (bootstrap.empty()) return Fail("no bootstrap address");
  out.properties.emplace_back("bootstrap.servers", bootstrap);
  out.properties.emplace_back("client.id", "zevu");
  out.properties.emplace_back("socket.connection.setup.timeout.ms",
                              std::to_string(std::chrono::milliseconds(kConnectTimeout).count()));
  out.properties.emplace_back("broker.address.family", "any");
  // Looking a topic up never creates it.
  out.properties.emplace_back("allow.auto.create.topics", "false");
  if (kind == HandleKind::kConsumer) {
    out.properties.emplace_back("isolation.level", "read_uncommitted");
  }
  SecurityChoice choice = ChooseSecurity(b);
  const char* protocol =
      choice.tls ? (choice.sasl ? "sasl_ssl" : "ssl") : (choice.sasl ? "sasl_plaintext" : "plaintext");
  out.properties.emplace_back("security.protocol", protocol);
  if (choice.tls) ZEVU_RETURN_IF_ERROR(AddTls(out, *b.SecurityProperties));
  if (choice.sasl) ZEVU_RETURN_IF_ERROR(AddSasl(out, b));
  return out;
}

std::string UnenforcedTlsProtocols(const KafkaBroker& b) {
  if (!ChooseSecurity(b).tls) return "";
  uint16_t low = 0, high = 0;
  std::string joined;
  for (const std::string& name : b.SecurityProperties->protocols) {
    std::string_view n = Trim(name);
    if (n.empty()) continue;
    auto v = tls::ProtocolVersionByName(n);
    if (!v) continue;  // refused when the handle is made
    if (low == 0 || *v < low) low = *v;
    if (*v > high) high = *v;
    if (!joined.empty()) joined += ',';
    joined += n;
  }
  if (low == 0) return "";
  return (high < tls::kTls13 || low > tls::kTls12) ? joined : "";
}

}  // namespace zevu::kafka
