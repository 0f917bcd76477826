// The Jolokia management client of the Artemis family: MBean searches,
// attribute reads and operation calls, one at a time or several in one
// batch, POSTed as JSON to the broker's Jolokia endpoint over an HTTP
// client that the family caches per broker (service.h).
//
// Every call sends HTTP basic authentication with the given user name and
// password, and is bounded by the HTTP client's 30 s limit and by the
// caller's Context, whichever ends first. Failures are texts:
// "request failed: ...", "unexpected status: 401, response: ... Verify
// Username/Password ...", "jolokia request failed: <the broker's error>",
// "jolokia read <attribute> failed: ...", "decode jolokia response: ...".
//
// Safe from any thread: an ApiClient only reads its HTTP client, which is
// safe for concurrent use.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "libs/brokers/artemis/value.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/tls/client_tls.h"

namespace zevu::artemis {

// The limit of one whole HTTP exchange.
inline constexpr std::chrono::seconds kHttpTimeout{30};

struct HttpClientOptions {
  // TLS material for https connections; none: the system's trusted roots.
  std::optional<tls::ClientTLSConfig> tls;
  // Redirects may lead only to https addresses (the endpoint asked for TLS,
  // so neither the body nor the credentials may ever travel in clear).
  bool https_only = false;
};

struct HttpAnswer {
  long status = 0;
  std::string body;
};

// A pooled HTTP/1.1 client over libcurl: no proxy (the environment's
// settings are not read), redirects followed (at most 10), idle
// connections kept up to 90 s, TLS 1.2 and up with the peer's certificate
// and host name checked.
class HttpClient {
 public:
  static Result<std::shared_ptr<HttpClient>> Make(HttpClientOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // POSTs `body` to `url` with `headers` ("Name: value") and basic
  // authentication; the status and at most `max_body` bytes of the body
  // (the whole body when 0). A failed exchange is "request failed: ...".
  Result<HttpAnswer> Post(const Context& ctx, const std::string& url, const std::vector<std::string>& headers,
                          const std::string& body);
  // Closes the idle connections; requests in flight finish normally.
  void Close();

  struct Handle;

 private:
  explicit HttpClient(HttpClientOptions options);
  HttpClientOptions options_;
  std::mutex mu_;
  std::vector<Handle*> idle_;  // guarded by mu_
};

// One Jolokia request. Keys are written in this order; "type" and "mbean"
// always, the others only when not empty.
struct JolokiaRequest {
  std::string Type;  // "search", "read", "exec"
  std::string MBean;
  std::string Attribute;
  std::string Operation;
  std::vector<std::string> Signature;
  std::string Path;
  std::vector<Value> Arguments;
};

// The JSON text of one request.
std::string EncodeRequest(const JolokiaRequest& r);

// The broker's listings of connections, sessions, producers and consumers.
struct Connection {
  std::string ID;              // "connectionID"
  std::string Address;         // "clientAddress"
  int64_t Timestamp = 0;       // "creationTime"
  std::string Implementation;  // "implementation"
  int64_t SessionCount = 0;    // "sessionCount"
};
struct Session {
  std::string ID;  // "sessionID"
  int64_t Timestamp = 0;
  int64_t ConsumerCount = 0;
  std::string Principal;
  std::map<std::string, std::string> Metadata;
};
struct Producer {
  std::string ConnectionID, SessionID, Destination, LastUUIDSent;
  int64_t MsgSent = 0;
};
struct Consumer {
  std::string ID;  // "consumerID": a string, a bare literal (42 -> "42"), or null -> ""
  // "sequentialId" as ID (Artemis 2.x lists it beside the id; the broker's
  // closeConsumerWithID takes it), "" when absent.
  std::string SequentialID;
  std::string ConnectionID, SessionID, QueueName;
  bool BrowseOnly = false;
  int64_t CreationTime = 0;
  int64_t DeliveringCount = 0;
};

// A JSON list of records; a key that is missing leaves its field at zero,
// other keys are ignored. A value of the wrong kind fails the decoding.
Result<std::vector<Connection>> DecodeConnections(const Value& list);
Result<std::vector<Session>> DecodeSessions(const Value& list);
Result<std::vector<Producer>> DecodeProducers(const Value& list);
Result<std::vector<Consumer>> DecodeConsumers(const Value& list);
// The raw "consumerID" text as an identifier (see Consumer::ID).
Result<std::string> UnmarshalStringLike(std::string_view raw);

using AttributeMap = std::map<std::string, Value>;

class ApiClient {
 public:
  explicit ApiClient(std::shared_ptr<HttpClient> http) : http_(std::move(http)) {}

  // One "search": the string elements of the answer's list, in order.
  Result<std::vector<std::string>> SearchMBeans(const Context& ctx, const std::string& url, const std::string& user,
                                                const std::string& password, const std::string& pattern) const;
  // One batch of single-attribute reads, keyed by the attribute names the
  // server echoes. No names: an empty map, nothing sent.
  Result<AttributeMap> ReadAttributes(const Context& ctx, const std::string& url, const std::string& user,
                                      const std::string& password, const std::string& mbean,
                                      const std::vector<std::string>& attributes) const;
  // One "read" without an attribute: every attribute the MBean has, by
  // name (nothing fails for an attribute the broker's version lacks).
  Result<AttributeMap> ReadAllAttributes(const Context& ctx, const std::string& url, const std::string& user,
                                         const std::string& password, const std::string& mbean) const;
  // One batch of reads of every attribute of every MBean (MBeans outer),
  // keyed by the echoed MBean and attribute.
  Result<std::map<std::string, AttributeMap>> ReadAttributesBatch(const Context& ctx, const std::string& url,
                                                                  const std::string& user, const std::string& password,
                                                                  const std::vector<std::string>& mbeans,
                                                                  const std::vector<std::string>& attributes) const;
  // One "exec"; its value as it came, null included.
  Result<Value> Exec(const Context& ctx, const std::string& url, const std::string& user, const std::string& password,
                     const std::string& mbean, const std::string& operation, std::vector<Value> arguments) const;
  // The requests as one batch; the values in the order of the answer.
  Result<std::vector<Value>> ExecBatch(const Context& ctx, const std::string& url, const std::string& user,
                                       const std::string& password, const std::vector<JolokiaRequest>& requests) const;
  // Requests of any kind as one batch, each answered on its own: its value,
  // or its failure ("jolokia <type> failed: <the broker's error>"). Only a
  // failed exchange or an answer that does not decode fails the call.
  Result<std::vector<Result<Value>>> Batch(const Context& ctx, const std::string& url, const std::string& user,
                                           const std::string& password,
                                           const std::vector<JolokiaRequest>& requests) const;

 private:
  struct Response;
  static Result<Response> DecodeResponseValue(const Value& v);
  Result<std::string> Exchange(const Context& ctx, const std::string& url, const std::string& user,
                               const std::string& password, const std::string& body) const;
  Result<Response> DoRequest(const Context& ctx, const std::string& url, const std::string& user,
                             const std::string& password, const JolokiaRequest& request) const;
  Result<std::vector<Response>> DoBatch(const Context& ctx, const std::string& url, const std::string& user,
                                        const std::string& password, const std::vector<JolokiaRequest>& requests,
                                        bool exec) const;
  Result<std::vector<Response>> DecodeBatch(const Context& ctx, const std::string& url, const std::string& user,
                                            const std::string& password,
                                            const std::vector<JolokiaRequest>& requests) const;

  std::shared_ptr<HttpClient> http_;
};

// "Origin" for a URL: scheme "://" host[:port], or "" when either is missing.
std::string RequestOrigin(const std::string& url);
// The error of an answer whose status is not 200 (first 1024 bytes of the
// body, trimmed).
Error JolokiaHttpError(long status, std::string_view body);
// The agent's own error text; when its access rules refuse the request's
// origin, "Origin ... is not allowed to call this agent" and what to
// change.
std::string JolokiaErrorText(const std::string& error);

}  // namespace zevu::artemis
