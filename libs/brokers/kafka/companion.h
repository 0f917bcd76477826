// The companion services a Kafka broker may name: a Schema Registry, a
// ksqlDB server and a Kafka Connect cluster, reached over HTTP(S) through
// libcurl (kept in companion.cc). A client is made for one operation or one
// check and dropped after it; it has its own connections, TLS settings,
// custom headers and credentials.
//
// TLS: with the security type "SSL", or an "https" address, the server's
// chain and host name are checked against the settings' trust store (the
// system's roots without one), and a key store gives the client
// certificate. The type "SSL" with a plain "http" address is refused: it
// would send everything in the clear.
//
// Redirects are followed (at most 10, within the request's time), but
// credentials and custom headers go only to the address the user gave:
// a redirect to another scheme, host or port loses them.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/store/model/brokers.h"

namespace zevu::kafka {

using store::model::KafkaComponentSecurityConfig;
using store::model::KafkaConnectProperties;
using store::model::KafkaHeaderProperty;
using store::model::KafkaSchemaRegistryProperties;
using store::model::KsqlDbProperties;

inline constexpr std::chrono::seconds kSchemaRegistryTimeout{30};
inline constexpr std::chrono::seconds kKsqlDbTimeout{60};
inline constexpr std::chrono::seconds kKafkaConnectTimeout{60};
inline constexpr int kMaxRedirects = 10;
// What is read of an answer at most: a ksqlDB statement answer and a Kafka
// Connect answer beyond their bound fail; a ksqlDB query's answer is read
// up to its bound and parsed as far as it came.
inline constexpr size_t kKsqlAnswerLimit = size_t{64} << 20;
inline constexpr size_t kKsqlQueryAnswerLimit = size_t{32} << 20;
inline constexpr size_t kKafkaConnectAnswerLimit = size_t{64} << 20;

// An error answer of the Schema Registry, found with
// err.Find<RequestError>(); the error's text is `Msg`.
struct RequestError {
  int Code = 0;  // the HTTP status
  std::string Msg;
};
inline constexpr Sentinel kErrSchemaRegistryRequest{"schema registry request error"};

struct HttpAnswer {
  long status = 0;
  std::string reason;  // the status line's reason phrase
  std::string body;
  bool cut = false;  // the body was longer than the request's bound and was cut there
};

// One request as a service sends it: headers by canonical name.
struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::string body;
  std::map<std::string, std::string> headers;  // everything sent to the given address
  // The service's own protocol headers (Accept, Content-Type), the only
  // ones a redirect to another origin keeps.
  std::map<std::string, std::string> own;
  // At most this many bytes of the answer's body are read (0: no bound).
  // A longer body fails the request ("<service> answer is larger than N
  // bytes"), or with `cut_at_bound` ends the reading there without error
  // and marks the answer `cut`.
  size_t max_body = 0;
  bool cut_at_bound = false;
};

// The HTTP side shared by the three clients.
class HttpTransport {
 public:
  // `security` absent: no TLS settings of its own (an https address still
  // gets the system's roots and the full check).
  static Result<std::shared_ptr<HttpTransport>> Make(std::string_view service, const std::string& url,
                                                     const std::optional<KafkaComponentSecurityConfig>& security,
                                                     std::chrono::milliseconds timeout);
  ~HttpTransport();
  // Sends `req`, following redirects. A transport failure, a time-out or
  // the end of `ctx` is the error; any status is an answer.
  Result<HttpAnswer> Do(const Context& ctx, HttpRequest req) const;

  struct Impl;

 private:
  explicit HttpTransport(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The header name in canonical form ("content-type" -> "Content-Type").
std::string CanonicalHeaderName(std::string_view name);
// The base URL: blanks around removed, then every trailing "/".
std::string BaseUrl(std::string_view url);

// ---- Schema Registry ----
class SchemaRegistryClient {
 public:
  // "schema registry url is not configured" without settings or URL.
  static Result<SchemaRegistryClient> New(const std::optional<KafkaSchemaRegistryProperties>& props);
  // base URL + path [+ "?" query in key order]; a status of 400 or more
  // is a RequestError.
  Result<std::string> DoRequest(const Context& ctx, const std::string& method, const std::string& path,
                                const std::map<std::string, std::string>& query = {}, const std::string& body = {},
                                const std::string& content_type = {}) const;
  const std::string& base_url() const { return base_url_; }
  // The headers a request carries (custom headers, credentials, content
  // type), for tests.
  std::map<std::string, std::string> Headers(const std::string& content_type) const;

 private:
  std::string base_url_;
  std::shared_ptr<HttpTransport> http_;
  KafkaSchemaRegistryProperties props_;
};

// ---- ksqlDB ----
class KsqlClient {
 public:
  // "ksqldb url is not configured" without settings or a URL that is not
  // blank.
  static Result<KsqlClient> New(const std::optional<KsqlDbProperties>& props);
  Result<HttpAnswer> PostKsql(const Context& ctx, const std::string& statement) const;
  // The answer's body is read up to kKsqlQueryAnswerLimit (`cut` beyond).
  Result<HttpAnswer> PostQuery(const Context& ctx, const std::string& statement) const;
  Result<HttpAnswer> GetInfo(const Context& ctx) const;
  const std::string& base_url() const { return base_url_; }
  std::map<std::string, std::string> Headers() const;

 private:
  Result<HttpAnswer> Send(const Context& ctx, const std::string& method, const std::string& path, std::string body,
                          size_t max_body, bool cut_at_bound) const;
  std::string base_url_;
  std::shared_ptr<HttpTransport> http_;
  KsqlDbProperties props_;
};
// The text of a ksqlDB error answer: "ksqldb: status %d", "ksqldb: %s".
std::string KsqlHTTPError(long status, std::string_view body);

// ---- Kafka Connect ----
class ConnectClient {
 public:
  // "kafka connect url is not configured" without settings or a URL that
  // is not blank.
  static Result<ConnectClient> New(const std::optional<KafkaConnectProperties>& props);
  // The answer's body; a status of 400 or more is an error whose text
  // begins with "kafka connect".
  Result<std::string> Do(const Context& ctx, const std::string& method, const std::string& path,
                         const std::string& body = {}) const;
  const std::string& base_url() const { return base_url_; }
  std::map<std::string, std::string> Headers(bool with_body) const;

 private:
  std::string base_url_;
  std::shared_ptr<HttpTransport> http_;
  KafkaConnectProperties props_;
};
// "kafka connect: status %d" or "kafka connect: %s".
std::string ConnectHTTPErr(long status, std::string_view body);

// ---- reachability checks of the broker verification ----
Status VerifySchemaRegistry(const Context& ctx, const std::optional<KafkaSchemaRegistryProperties>& props);
Status VerifyKsqlDb(const Context& ctx, const std::optional<KsqlDbProperties>& props);
Status VerifyKafkaConnect(const Context& ctx, const std::optional<KafkaConnectProperties>& props);

}  // namespace zevu::kafka
