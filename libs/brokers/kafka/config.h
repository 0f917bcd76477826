// How a Kafka broker's settings become the settings of a librdkafka
// handle: the bootstrap addresses, the security protocol, the SASL
// mechanism and credentials, and the TLS material (PEM, PKCS#12 or Java
// key stores, all handed to librdkafka as PEM; cipher names in OpenSSL's
// form). No librdkafka type appears here: client.cc hands the pairs over.
//
// Every handle refuses to create a topic by asking for it
// (allow.auto.create.topics=false); consumers read uncommitted records
// (isolation.level=read_uncommitted).
//
// librdkafka has no setting for a TLS version range: the names of
// "ssl.protocols" are checked, but Kafka connections use the machine's
// OpenSSL defaults (TLS 1.2 and up on Debian); UnenforcedTlsProtocols
// says when a broker asks for more than that.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/common/base/error.h"
#include "libs/common/tls/client_tls.h"
#include "libs/store/model/brokers.h"

namespace zevu::kafka {

using store::model::KafkaBroker;

// Connection set-up (TCP, TLS, SASL) is bounded by this.
inline constexpr std::chrono::seconds kConnectTimeout{10};
// Every request of a handle waits at most this long for its answer.
inline constexpr std::chrono::seconds kRequestTimeout{30};

// What a handle is for; consumers get their read settings.
enum class HandleKind { kAdmin, kConsumer, kProducer };

// librdkafka settings, in the order they are set. Values may hold
// passwords and private keys: never log them.
struct ClientConfig {
  HandleKind kind = HandleKind::kAdmin;
  std::vector<std::pair<std::string, std::string>> properties;

  bool operator==(const ClientConfig&) const = default;
  // The value of `key`, or "" when it is not set.
  std::string Get(std::string_view key) const;
  // The bootstrap list as librdkafka gets it ("a:1,b:2").
  std::string Bootstrap() const { return Get("bootstrap.servers"); }
};

// The addresses of a bootstrap list: split at every ",", blanks around each
// trimmed; empty pieces stay (a trailing "," adds an empty address).
std::vector<std::string> SplitAddresses(std::string_view servers);

struct SaslCredentials {
  std::string username;
  std::string password;
};
// The user name and password of a login-module line
// (`... username="u" password="p";`): both empty unless the user name comes
// before the password on the same line.
SaslCredentials ParseJaasCredentials(std::string_view jaas);

// Which of TLS and SASL a security protocol asks for ("SSL",
// "SASL_PLAINTEXT", "SASL_SSL"; anything else, the empty text included:
// neither).
struct SecurityChoice {
  bool tls = false;
  bool sasl = false;
};
SecurityChoice ChooseSecurity(const KafkaBroker& b);

// The settings of a handle for `b`. Failures: "failed to build TLS config:
// %w", "failed to build SASL mechanism: %w" (around "unsupported SASL
// mechanism: %s" or "security properties not configured"), and "no
// bootstrap address" when the list holds none.
Result<ClientConfig> BuildClientConfig(const KafkaBroker& b, HandleKind kind);

// The TLS description of a broker's security settings: "failed to build
// TLS config: %w".
Result<tls::ClientTLSConfig> BuildTls(const store::model::KafkaSecurityProperties& s);

// The broker's "ssl.protocols" as a range that librdkafka cannot hold
// (highest below TLS 1.3, or lowest above TLS 1.2), joined with ","; ""
// when the machine's defaults already give what was asked, or TLS is off.
std::string UnenforcedTlsProtocols(const KafkaBroker& b);

}  // namespace zevu::kafka
