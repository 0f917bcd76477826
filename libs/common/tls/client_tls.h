// Client TLS set-up shared by every outside connection.
//
// `BuildClientTLSConfig` turns the TLS settings a user keeps with a
// connection (trust store, key store, protocols, cipher suites, host-name
// checking) into one neutral `ClientTLSConfig`. The description holds no
// library types: adapters turn it into what a client library takes
// (openssl_context.h for libcurl and Asio; `KafkaTlsProperties` below for
// librdkafka).
//
// Stores are files named by the user, read on every call, in PEM, PKCS#12
// or Java key-store form, chosen by the file's extension. Nothing is kept
// between calls and nothing is logged; calls may run at the same time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/common/base/error.h"
#include "libs/common/tls/secret.h"

namespace zevu::tls {

// TLS protocol versions on the wire.
inline constexpr uint16_t kTls10 = 0x0301;
inline constexpr uint16_t kTls11 = 0x0302;
inline constexpr uint16_t kTls12 = 0x0303;
inline constexpr uint16_t kTls13 = 0x0304;

// The user's TLS settings. Locations are used with surrounding white space
// removed; passwords exactly as given.
struct ClientTLSSettings {
  std::string TruststoreLocation;
  std::string TruststorePassword;
  std::string KeystoreLocation;
  std::string KeystorePassword;
  std::string KeyPassword;
  bool MTLS = false;  // the user asks for mutual TLS: a key store is required
  // Kept for what users write in Kafka settings. The server's host name is
  // checked whatever this holds, blank included: only
  // `SkipHostnameVerification` turns the check off.
  std::string EndpointIdentificationAlgorithm;
  std::vector<std::string> CipherSuites;  // IANA names
  std::vector<std::string> Protocols;     // "TLSv1", "TLSv1.1", "TLSv1.2", "TLSv1.3"
  // The user's own switch that turns the host-name check off (the chain is
  // still verified).
  bool SkipHostnameVerification = false;
};

// How the server's certificate is checked.
enum class PeerVerification {
  kFull,       // chain to a trusted root and the dialled host name
  kChainOnly,  // chain to a trusted root; host name not checked
  kNone,       // nothing checked: only when a user's own setting asks for it
};

// The neutral TLS client description.
struct ClientTLSConfig {
  uint16_t min_version = kTls12;
  std::optional<uint16_t> max_version;  // none: the library's highest
  // IANA names of the TLS 1.2-and-lower suites to offer, in order; empty:
  // the library's default list. TLS 1.3 suites are not configurable.
  std::vector<std::string> cipher_suites;
  // DER certificates that are the only trusted roots; empty: the system's.
  std::vector<std::string> trusted_roots;
  // The client certificate chain (DER, leaf first) and its private key
  // (PKCS#8 DER, wiped when the description goes). Both empty: none.
  std::vector<std::string> client_chain;
  SecretBytes client_key;
  PeerVerification verification = PeerVerification::kFull;

  bool has_client_certificate() const { return !client_chain.empty() && !client_key.empty(); }
};

Result<ClientTLSConfig> BuildClientTLSConfig(const ClientTLSSettings& settings);

// The protocol version for a name ("TLSv1.2"), matched exactly.
std::optional<uint16_t> ProtocolVersionByName(std::string_view name);

// A cipher suite by its IANA name.
struct CipherSuiteInfo {
  std::string_view iana_name;
  std::string_view openssl_name;
  bool tls13_only;
};
// The suite, or null when the name is not one we implement.
const CipherSuiteInfo* CipherSuiteByIanaName(std::string_view name);

// librdkafka configuration (ssl.* properties) for the description, as
// key/value pairs in a fixed order. librdkafka has no setting for a TLS
// version range: min_version and max_version are NOT applied to Kafka
// connections, which use the OpenSSL defaults of the machine (on Debian,
// TLS 1.2 and up). kNone turns certificate verification off;
// kChainOnly sets ssl.endpoint.identification.algorithm to "none".
// The values include the private key in PEM: handle them as secrets.
Result<std::vector<std::pair<std::string, std::string>>> KafkaTlsProperties(
    const ClientTLSConfig& config);

}  // namespace zevu::tls
