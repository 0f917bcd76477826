// Kafka, family key "KAFKA". Keys of the stored map:
//
//   bootstrap.servers                         always
//   security.protocol                         with SecurityProperties, when not empty
//   sasl.mechanism, sasl.jaas.config          protocol SASL_PLAINTEXT or SASL_SSL
//   ssl.truststore.location/.password, ssl.keystore.location/.password, ssl.key.password,
//   ssl.mtls ("true" only), ssl.endpoint.identification.algorithm,
//   ssl.cipher.suites, ssl.protocols (joined)  protocol SSL or SASL_SSL
//   kafkaconnect.address/.securityType/.username/.password/.token/.header
//   schemaregistry.address/.permanentDeletions/.securityType/.username/.password/.token/
//     .ssl.truststore.location/.ssl.truststore.password/.ssl.keystore.location/
//     .ssl.keystore.password/.ssl.key.password/.ssl.mtls/.ssl.endpoint.identification.algorithm/.header
//   ksqldb.address/.securityType/.username/.password/.token/.header
//   any other key: an additional property (metrics.* among them), written
//   last from AdditionalProperties and listed back into them.
#include <array>
#include <charconv>

#include "libs/brokers/kafka/mapper.h"
#include "libs/common/json/codec.h"

namespace zevu::kafka {
namespace {

using store::model::Broker;
namespace internal = mapper::internal;

using internal::Get;
using internal::SetIfNotEmpty;
using store::model::KafkaComponentSecurityConfig;
using store::model::KafkaFields;
using store::model::KafkaHeaderProperty;

// The keys that have a field of their own. IsKafkaNamedKey uses the list to decide what is an
// additional property, so a key newly handled by the readers and writers below has to be added
// here too, or ReadFields would also list it in AdditionalProperties. The metrics.* keys are left
// out and do appear there.
constexpr std::string_view kNamedKeys[] = {"bootstrap.servers",
                                           "security.protocol",
                                           "sasl.mechanism",
                                           "sasl.jaas.config",
                                           "ssl.truststore.location",
                                           "ssl.truststore.password",
                                           "ssl.keystore.location",
                                           "ssl.keystore.password",
                                           "ssl.key.password",
                                           "ssl.mtls",
                                           "ssl.endpoint.identification.algorithm",
                                           "ssl.cipher.suites",
                                           "ssl.protocols",
                                           "kafkaconnect.address",
                                           "kafkaconnect.securityType",
                                           "kafkaconnect.username",
                                           "kafkaconnect.password",
                                           "kafkaconnect.token",
                                           "kafkaconnect.header",
                                           "schemaregistry.address",
                                           "schemaregistry.permanentDeletions",
                                           "schemaregistry.securityType",
                                           "schemaregistry.username",
                                           "schemaregistry.password",
                                           "schemaregistry.token",
                                           "schemaregistry.ssl.truststore.location",
                                           "schemaregistry.ssl.truststore.password",
                                           "schemaregistry.ssl.keystore.location",
                                           "schemaregistry.ssl.keystore.password",
                                           "schemaregistry.ssl.key.password",
                                           "schemaregistry.ssl.mtls",
                                           "schemaregistry.ssl.endpoint.identification.algorithm",
                                           "schemaregistry.header",
                                           "ksqldb.address",
                                           "ksqldb.securityType",
                                           "ksqldb.username",
                                           "ksqldb.password",
                                           "ksqldb.token",
                                           "ksqldb.header"};

// Values that are empty leave their key out of the row, so an unset option and an empty one are
// stored alike.
void WriteSSL(Broker& row, const store::model::KafkaSecurityProperties& s) {
  SetIfNotEmpty(row, "ssl.truststore.location", s.truststoreLocation);
  SetIfNotEmpty(row, "ssl.truststore.password", s.truststorePassword);
  SetIfNotEmpty(row, "ssl.keystore.location", s.keystoreLocation);
  SetIfNotEmpty(row, "ssl.keystore.password", s.keystorePassword);
  SetIfNotEmpty(row, "ssl.key.password", s.keyPassword);
  // Only true is stored; ReadFields takes a missing key as false. WriteComponent differs and
  // stores "false" as well.
  if (s.mTls) row.Properties.Set("ssl.mtls", "true");
  SetIfNotEmpty(row, "ssl.endpoint.identification.algorithm", s.endpointIdentificationAlgorithm);
  // The list is stored as one joined text, which ReadFields cuts up again with internal::Split, so
  // the two helpers have to agree on the separator.
  if (!s.cipherSuites.empty()) row.Properties.Set("ssl.cipher.suites", internal::Join(s.cipherSuites));
  if (!s.protocols.empty()) row.Properties.Set("ssl.protocols", internal::Join(s.protocols));
}

// The headers are stored as one JSON text under a single key. An empty list, or one that cannot be
// encoded, sets no key.
void WriteHeaders(Broker& row, const std::string& key, const std::vector<KafkaHeaderProperty>& headers) {
  if (headers.empty()) return;
  if (auto text = json::Encode(headers)) row.Properties.Set(key, std::move(*text));
}

// Kafka Connect, Schema Registry and ksqlDB share one shape; only Schema
// Registry stores its TLS settings.
void WriteComponent(Broker& row, const std::string& prefix, const std::string& url,
                    const std::optional<KafkaComponentSecurityConfig>& security,
                    const std::vector<KafkaHeaderProperty>& headers, bool with_ssl) {
  // The prefix carries its own dot: "ksqldb." gives "ksqldb.address". The address is set even when
  // empty, and ReadFields then takes the component as not configured and skips its other keys.
  row.Properties.Set(prefix + "address", url);
  if (security) {
    const auto& s = *security;
    row.Properties.Set(prefix + "securityType", s.type);
    // Only the credentials of the chosen type are stored: with BEARER, a username or password in
    // the settings is left out of the row.
    if (s.type == "BASIC") {
      SetIfNotEmpty(row, prefix + "username", s.username);
      SetIfNotEmpty(row, prefix + "password", s.password);
    } else if (s.type == "BEARER") {
      SetIfNotEmpty(row, prefix + "token", s.token);
    } else if (s.type == "SSL" && with_ssl) {
      // Reached for type SSL when with_ssl is set. For Kafka Connect and ksqlDB the type SSL is
      // stored as such, without any of these keys.
      SetIfNotEmpty(row, prefix + "ssl.truststore.location", s.truststoreLocation);
      SetIfNotEmpty(row, prefix + "ssl.truststore.password", s.truststorePassword);
      SetIfNotEmpty(row, prefix + "ssl.keystore.location", s.keystoreLocation);
      SetIfNotEmpty(row, prefix + "ssl.keystore.password", s.keystorePassword);
      SetIfNotEmpty(row, prefix + "ssl.key.password", s.keyPassword);
      row.Properties.Set(prefix + "ssl.mtls", s.mTLS ? "true" : "false");
      SetIfNotEmpty(row, prefix + "ssl.endpoint.identification.algorithm", s.endpointIdentificationAlgorithm);
    }
  }
  WriteHeaders(row, prefix + "header", headers);
}

// Headers are optional, so text that does not decode gives an empty list and the broker still
// loads. The fresh {} is returned so that nothing a failed decode may have put into headers gets
// out.
std::vector<KafkaHeaderProperty> ReadHeaders(const Broker& row, const std::string& key) {
  std::vector<KafkaHeaderProperty> headers;
  std::string text = Get(row, key);
  if (text.empty() || !json::Decode(text, headers)) return {};
  return headers;
}

// Reads every key whatever the type says, unlike WriteComponent, which stores by type. The result
// fills the component's optional security, so a component stored without any comes back with a
// present one whose type is what the row gives for securityType.
KafkaComponentSecurityConfig ReadSecurity(const Broker& row, const std::string& prefix, bool with_ssl) {
  KafkaComponentSecurityConfig s;
  s.type = Get(row, prefix + "securityType");
  s.username = Get(row, prefix + "username");
  s.password = Get(row, prefix + "password");
  s.token = Get(row, prefix + "token");
  if (with_ssl) {
    s.truststoreLocation = Get(row, prefix + "ssl.truststore.location");
    s.truststorePassword = Get(row, prefix + "ssl.truststore.password");
    s.keystoreLocation = Get(row, prefix + "ssl.keystore.location");
    s.keystorePassword = Get(row, prefix + "ssl.keystore.password");
    s.keyPassword = Get(row, prefix + "ssl.key.password");
    // Only the exact text "true" counts; "TRUE" or any other text reads as false.
    s.mTLS = Get(row, prefix + "ssl.mtls") == "true";
    s.endpointIdentificationAlgorithm = Get(row, prefix + "ssl.endpoint.identification.algorithm");
  }
  return s;
}

// Shared by MapEntityToInternal and MapEntityToDTO, which differ in what they add around it, so a
// key read here shows up in both records.
void ReadFields(KafkaFields& f, const Broker& row) {
  f.BootstrapServers = Get(row, "bootstrap.servers");
  // The protocol decides whether the security section exists. Without it the section stays absent,
  // and sasl.* or ssl.* keys in the row are not read; being named keys, they do not turn up among
  // the additional properties either.
  if (std::string protocol = Get(row, "security.protocol"); !protocol.empty()) {
    auto& s = f.SecurityProperties.emplace();
    s.protocol = protocol;
    s.mechanismSasl = Get(row, "sasl.mechanism");
    s.config = Get(row, "sasl.jaas.config");
    s.truststoreLocation = Get(row, "ssl.truststore.location");
    s.truststorePassword = Get(row, "ssl.truststore.password");
    s.keystoreLocation = Get(row, "ssl.keystore.location");
    s.keystorePassword = Get(row, "ssl.keystore.password");
    s.keyPassword = Get(row, "ssl.key.password");
    s.mTls = Get(row, "ssl.mtls") == "true";
    s.endpointIdentificationAlgorithm = Get(row, "ssl.endpoint.identification.algorithm");
    // The guard leaves the list empty for an empty value, which does not depend on what Split
    // makes of empty text.
    if (std::string v = Get(row, "ssl.cipher.suites"); !v.empty()) s.cipherSuites = internal::Split(v);
    if (std::string v = Get(row, "ssl.protocols"); !v.empty()) s.protocols = internal::Split(v);
  }
  // A component exists when its address is not empty; the same rule holds for Schema Registry and
  // ksqlDB below.
  if (std::string url = Get(row, "kafkaconnect.address"); !url.empty()) {
    auto& c = f.KafkaConnectProperties.emplace();
    c.url = url;
    c.security = ReadSecurity(row, "kafkaconnect.", false);
    c.headers = ReadHeaders(row, "kafkaconnect.header");
  }
  if (std::string url = Get(row, "schemaregistry.address"); !url.empty()) {
    auto& c = f.SchemaRegistryProperties.emplace();
    c.url = url;
    c.security = ReadSecurity(row, "schemaregistry.", true);
    c.forceDelete = Get(row, "schemaregistry.permanentDeletions") == "true";
    c.headers = ReadHeaders(row, "schemaregistry.header");
  }
  if (std::string url = Get(row, "ksqldb.address"); !url.empty()) {
    auto& c = f.KsqlDbProperties.emplace();
    c.url = url;
    c.security = ReadSecurity(row, "ksqldb.", false);
    c.headers = ReadHeaders(row, "ksqldb.header");
  }
  // Every key the fields above do not name, by key.
  if (row.Properties.map) {
    for (const auto& [key, value] : *row.Properties.map) {
      // For example, "metrics.port" and "client.id" are copied here, while "ssl.mtls" is not.
      if (!IsKafkaNamedKey(key)) f.AdditionalProperties.push_back({.parameterName = key, .parameterValue = value});
    }
  }
}

// Gives a number only when the whole text is one: "9092" and "+9092" give 9092, while "9092x", "
// 9092" and a value beyond int64 give nullopt.
std::optional<int64_t> ParseInt(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const char* b = text.data();
  const char* e = b + text.size();
  // std::from_chars takes a minus sign but no plus, so a plus is stepped over by hand.
  if (*b == '+') ++b;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(b, e, v);
  // The test end != e refuses trailing characters, and b == e covers a lone "+", which leaves no
  // digits.
  if (ec != std::errc() || end != e || b == e) return std::nullopt;
  return v;
}

std::string Lower(std::string s) {
  // std::tolower is undefined for negative values other than EOF, and char may be signed, hence
  // the cast for bytes above 127.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// The match is exact and minds the case, so "SSL.mtls" is not a named key. An empty key is not one
// either and so counts as additional.
bool IsKafkaNamedKey(std::string_view key) {
  if (key.empty()) return false;
  for (std::string_view k : kNamedKeys) {
    if (k == key) return true;
  }
  return false;
}

void KafkaMapper::MapDTOToBroker(Broker& row, const store::model::KafkaBrokerDTO& dto) const {
  internal::BeginDTOToBroker(row, kType, dto);
  // Set without a check for empty, unlike most text fields here, so the key is stored even for an
  // empty server list.
  row.Properties.Set("bootstrap.servers", dto.BootstrapServers);
  if (dto.SecurityProperties) {
    const auto& s = *dto.SecurityProperties;
    SetIfNotEmpty(row, "security.protocol", s.protocol);
    // SASL_SSL passes this test and the next one and stores both groups of keys. A protocol such
    // as PLAINTEXT passes neither, so sasl and ssl values sent with it are not stored.
    if (s.protocol == "SASL_PLAINTEXT" || s.protocol == "SASL_SSL") {
      SetIfNotEmpty(row, "sasl.jaas.config", s.config);
      SetIfNotEmpty(row, "sasl.mechanism", s.mechanismSasl);
    }
    if (s.protocol == "SSL" || s.protocol == "SASL_SSL") WriteSSL(row, s);
  }
  if (const auto& c = dto.KafkaConnectProperties)
    WriteComponent(row, "kafkaconnect.", c->url, c->security, c->headers, false);
  if (const auto& c = dto.SchemaRegistryProperties) {
    WriteComponent(row, "schemaregistry.", c->url, c->security, c->headers, true);
    // Written apart from WriteComponent because neither of the other two components has this flag.
    // Both values are stored, and ReadFields compares with "true".
    row.Properties.Set("schemaregistry.permanentDeletions", c->forceDelete ? "true" : "false");
  }
  if (const auto& c = dto.KsqlDbProperties) WriteComponent(row, "ksqldb.", c->url, c->security, c->headers, false);
  // The metrics settings reach the row through this loop as plain metrics.* entries;
  // MapEntityToInternal later reads them back as MetricsConfig.
  for (const auto& p : dto.AdditionalProperties) row.Properties.Set(p.parameterName, p.parameterValue);
  internal::EndDTOToBroker(row, dto);
}

store::model::KafkaBroker KafkaMapper::MapEntityToInternal(const Broker& row) const {
  store::model::KafkaBroker b;
  internal::FillBase(b, row);
  ReadFields(b, row);
  // A readable port is what makes a metrics section: if it is empty or no number, MetricsConfig
  // stays unset even when metrics.type or a username is stored. The metrics.ssl text is
  // lower-cased first, so "True" counts, unlike the exact match for ssl.mtls. The same keys also
  // stay in AdditionalProperties.
  if (auto port = ParseInt(Get(row, "metrics.port"))) {
    b.MetricsConfig = store::model::KafkaMetricsConfig{.Type = Get(row, "metrics.type"),
                                                       .Port = port,
                                                       .SSL = Lower(Get(row, "metrics.ssl")) == "true",
                                                       .Username = Get(row, "metrics.username"),
                                                       .Password = Get(row, "metrics.password")};
  }
  return b;
}

// Sets no metrics section of its own; the metrics.* keys go out as additional properties and can
// come back the same way through MapDTOToBroker.
store::model::KafkaBrokerDTO KafkaMapper::MapEntityToDTO(const Broker& row) const {
  store::model::KafkaBrokerDTO d;
  internal::FillDTOBase(d, row);
  ReadFields(d, row);
  return d;
}

void KafkaMapper::KeepStoredSecrets(const store::model::BrokerDTOInterface& dto, Broker& fresh,
                                    const Broker& stored) const {
  // Both maps are dereferenced without a check, so the caller has to pass rows whose Properties
  // hold a map. Only fresh is changed.
  store::model::StringMap& now = *fresh.Properties.map;
  const store::model::StringMap& old = *stored.Properties.map;
  // A record that sends no additional properties keeps the stored ones
  // (keys its own fields do not name).
  if (const auto* k = dynamic_cast<const store::model::KafkaBrokerDTO*>(&dto); k && k->AdditionalProperties.empty()) {
    for (const auto& [key, value] : old) {
      // emplace leaves a key that is already in now untouched, so a fresh value wins over the
      // stored one. A record with even one additional property skips this copy, and so does a dto
      // of another type, for which the cast gives null.
      if (!IsKafkaNamedKey(key)) now.emplace(key, value);
    }
  }
  // Runs for every record, whether or not the copy above took place, and after it, so it sees the
  // additional properties that were carried over.
  mapper::FillMissingSecrets(now, old);
}

// Wraps KafkaMapper, which has the key handling above, in the mapping type shared through
// core::brokers. Each call makes a new object, owned by whoever holds the pointer.
std::shared_ptr<const core::brokers::FamilyMapping> NewMapping() {
  return std::make_shared<const mapper::FiledMapping<KafkaMapper>>();
}

}  // namespace zevu::kafka
