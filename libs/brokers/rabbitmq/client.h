// The RabbitMQ family's two clients behind the small interfaces the service
// uses, so that tests give the service fakes:
//
//   - Management: the broker's management HTTP interface ("/api/..."),
//     one shared client for every broker (libcurl, connections reused),
//     each call bounded by its Context and by kManagementLimit;
//   - Amqp: AMQP 0-9-1 work that needs a connection of its own (the check
//     of a broker, queue and exchange bindings, the demo consumer). Every
//     call dials its own connection, uses it on the calling thread only
//     and closes it before it returns (rabbitmq-c connections are not
//     thread-safe), bounded by its Context and by kDialLimit;
//   - AmqpMessages: the messages' AMQP 0-9-1 work (messages.h uses it):
//     a Publisher that keeps its connection between publishes (confirm
//     mode, mandatory), the peek of a queue through a consumer that is
//     cancelled with its deliveries unacknowledged, and the consumer of a
//     listen. Each owns its connection and is used by one thread at a time.
//
// Stream queues are read over the stream protocol (stream.h). The record
// types of the management answers are in records.h; the libraries' own
// headers stay in client.cc and amqp.cc.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/brokers/rabbitmq/records.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/json/types.h"
#include "libs/store/model/brokers.h"

namespace zevu::rabbitmq {

using store::model::RabbitBroker;

// The longest a management call waits when its Context allows more.
inline constexpr std::chrono::seconds kManagementLimit{30};
// The longest the TCP connect, and then the TLS and AMQP handshakes, of one
// AMQP connection may take each.
inline constexpr std::chrono::seconds kDialLimit{30};
// The heartbeat asked for when the broker's settings name none.
inline constexpr int kDefaultHeartbeatSeconds = 10;

// The AMQP settings of a broker, resolved from its record: the connection
// factory's host, port and virtual host win over the record's when set.
struct ConnectionParams {
  std::string scheme;  // "amqp" or "amqps"
  std::string host;
  int64_t port = 0;
  std::string vhost;
  std::string username;  // may be empty: see Amqp
  std::string password;
  bool tls = false;  // scheme == "amqps"
  // Checks of the server's certificate: the chain always; the host name
  // unless the broker's "hostnameVerification" is false.
  bool verify_hostname = true;
  int heartbeat_seconds = kDefaultHeartbeatSeconds;
  bool operator==(const ConnectionParams&) const = default;
};
ConnectionParams ResolveConnectionParams(const RabbitBroker& b);

// One URL path segment: ASCII letters, digits and - _ . ~ $ & + : = @ as
// they are, every other byte as %XX (upper-case hexadecimal).
std::string EscapeSegment(std::string_view s);
// The AMQP address of `p`, "amqp://user:password@host:port/vhost", with
// the user name, password and virtual host escaped as path segments and a
// ":" in the user name escaped as well, so that the address reads back to
// the same user. Holds the password: for the connection only, never for a
// log or an answer (ScrubSecrets).
std::string BuildAMQPURL(const ConnectionParams& p);
// The base address of the broker's management interface.
std::string ManagementURL(const RabbitBroker& b);

// ---- the management interface ----

// Where a management call goes and as whom. Empty user and password send
// no credentials at all.
struct Endpoint {
  std::string base;  // ManagementURL
  std::string user;
  std::string password;
};
Endpoint EndpointOf(const RabbitBroker& b);

// The largest page the management interface cuts.
inline constexpr int64_t kMaxManagementPage = 500;

struct QueuePage {
  std::vector<RabbitQueue> items;
  int64_t page_count = 0;
};

struct ExchangeDeclaration {
  std::string type;
  bool durable = true;
  bool auto_delete = false;
  bool internal = false;
  std::optional<std::string> alternate_exchange;  // the only argument sent
};
struct QueueDeclaration {
  bool durable = true;
  bool auto_delete = false;
  bool exclusive = false;
  std::string queue_type;  // "x-queue-type"
  // Further queue arguments ("x-message-ttl", …), sent after the type.
  json::Any::Object arguments;
};

// The page of a paged read is not there to read (GetQueuesPage): the
// whole list is then the one to read.
inline constexpr Sentinel kErrPageUnavailable{"page unavailable"};

// Errors: "invalid management URL: ...", "request failed: ..." (transport,
// TLS, the deadline), "unexpected status: N", "decode <what>: ...".
// Empty virtual hosts mean "/". Safe from any thread.
class Management {
 public:
  virtual ~Management() = default;
  virtual Result<ApiOverview> GetOverview(const Context& ctx, const Endpoint& e) = 0;
  virtual Result<std::vector<RabbitNode>> GetAllNodes(const Context& ctx, const Endpoint& e) = 0;
  virtual Result<std::vector<RabbitConnection>> GetConnections(const Context& ctx, const Endpoint& e) = 0;
  virtual Result<std::vector<RabbitChannel>> GetChannels(const Context& ctx, const Endpoint& e,
                                                         const std::string& vhost) = 0;
  virtual Result<std::vector<RabbitConsumer>> GetAllConsumers(const Context& ctx, const Endpoint& e,
                                                              const std::string& vhost) = 0;
  virtual Result<RabbitQueue> GetQueue(const Context& ctx, const Endpoint& e, const std::string& vhost,
                                       const std::string& name) = 0;
  virtual Result<std::vector<RabbitQueue>> GetAllQueues(const Context& ctx, const Endpoint& e,
                                                        const std::string& vhost) = 0;
  // One page of the queue list as the management interface cuts it (at
  // most kMaxManagementPage a page, pages from 1), with the number of
  // pages. kErrPageUnavailable when there is no such page to read: a page
  // beyond the end ("unexpected status: 400"), or an interface that does
  // not page (it answers the whole list); any other failure, a time-out
  // among them, is the read's own.
  virtual Result<QueuePage> GetQueuesPage(const Context& ctx, const Endpoint& e, const std::string& vhost, int64_t page,
                                          int64_t size) = 0;
  virtual Result<std::vector<RabbitBinding>> GetQueueBindings(const Context& ctx, const Endpoint& e,
                                                              const std::string& vhost, const std::string& name) = 0;
  virtual Result<int64_t> PurgeQueue(const Context& ctx, const Endpoint& e, const std::string& vhost,
                                     const std::string& name) = 0;
  virtual Status DeclareQueue(const Context& ctx, const Endpoint& e, const std::string& vhost, const std::string& name,
                              const QueueDeclaration& q) = 0;
  virtual Status DeleteQueue(const Context& ctx, const Endpoint& e, const std::string& vhost,
                             const std::string& name) = 0;
  virtual Status BindQueue(const Context& ctx, const Endpoint& e, const std::string& vhost, const std::string& exchange,
                           const std::string& queue, const std::string& routing_key) = 0;
  virtual Result<std::vector<RabbitExchange>> GetAllExchanges(const Context& ctx, const Endpoint& e,
                                                              const std::string& vhost) = 0;
  virtual Result<RabbitExchange> GetExchange(const Context& ctx, const Endpoint& e, const std::string& vhost,
                                             const std::string& name) = 0;
  // `source`: the bindings whose source is the exchange, else those whose
  // destination it is.
  virtual Result<std::vector<RabbitBinding>> GetExchangeBindings(const Context& ctx, const Endpoint& e,
                                                                 const std::string& vhost, const std::string& name,
                                                                 bool source) = 0;
  virtual Status DeclareExchange(const Context& ctx, const Endpoint& e, const std::string& vhost,
                                 const std::string& name, const ExchangeDeclaration& x) = 0;
  virtual Status DeleteExchange(const Context& ctx, const Endpoint& e, const std::string& vhost,
                                const std::string& name, bool if_unused) = 0;
  virtual Status CloseConnection(const Context& ctx, const Endpoint& e, const std::string& name) = 0;
};

// The libcurl client: certificates of https addresses checked against the
// system's trusted roots, proxies from the environment, at most 10
// redirects that carry the credentials only to the same host.
std::shared_ptr<Management> NewCurlManagement();

// ---- AMQP ----

// What a binding or unbinding changes.
struct BindingChange {
  bool bind = true;                   // else unbind
  bool exchange_to_exchange = false;  // else a queue to an exchange
  std::string destination;            // the queue, or the destination exchange
  std::string source;                 // the exchange
  std::string routing_key;
};

// Errors of the dial begin "amqp dial: "; a record without user name and
// password is refused before any dial ("amqp dial: no user name and
// password are set for this broker"): no account is ever made up.
class Amqp {
 public:
  virtual ~Amqp() = default;
  // Dials, opens the virtual host and closes again.
  virtual Status Check(const Context& ctx, const ConnectionParams& p) = 0;
  // One queue.bind/unbind or exchange.bind/unbind on a channel of its
  // own. Errors: "create channel: ...", or the broker's reply.
  virtual Status ChangeBinding(const Context& ctx, const ConnectionParams& p, const BindingChange& change) = 0;
  // Runs `while_attached` while a consumer tagged `tag` is attached to a
  // temporary server-named, exclusive, auto-delete queue of its own (never
  // a user's queue: it takes no message of theirs). Failing to attach it
  // is an error and `while_attached` does not run.
  virtual Status WithDemoConsumer(const Context& ctx, const ConnectionParams& p, const std::string& tag,
                                  const std::function<void()>& while_attached) = 0;
};

// ---- AMQP messages ----

// The basic properties of a message. A zero delivery mode or priority and
// an empty text mean unset.
struct BasicProperties {
  std::string content_type, content_encoding, correlation_id, reply_to, expiration, message_id, type, user_id, app_id;
  uint8_t delivery_mode = 0;
  uint8_t priority = 0;
  std::optional<int64_t> timestamp;  // seconds since 1970
  // In the message's order. Published headers are texts; received ones
  // keep their type (numbers, booleans, texts; times as RFC 3339 text,
  // byte strings as Base64, nested tables and arrays as objects and lists).
  std::vector<std::pair<std::string, json::Any>> headers;
};

struct Publishing {
  std::string exchange;
  std::string routing_key;
  BasicProperties properties;
  std::string body;
};

struct Delivery {
  uint64_t delivery_tag = 0;
  std::string exchange;
  std::string routing_key;
  bool redelivered = false;
  BasicProperties properties;
  std::string body;
};

// Publishes over one connection and channel kept between publishes (in
// confirm mode), dialled on the first publish and again when the last one
// broke it or it sat idle longer than its heartbeat. Every publish is
// mandatory and waits for the broker's confirmation, so a message that
// reaches no queue, or an exchange that does not exist, is a failure.
// Not thread-safe: one thread at a time; closes on destruction.
// Errors: "create connection: …", "create channel: …", "publish: …"
// ("publish: the message was not routed to any queue (312 NO_ROUTE)",
// the broker's refusal, a negative confirmation).
class Publisher {
 public:
  virtual ~Publisher() = default;
  virtual Status Publish(const Context& ctx, const Publishing& p) = 0;
};

// What one peek reads.
struct PeekRequest {
  std::string queue;
  std::string consumer_tag;
  // The count to read when the broker says no message is ready (the
  // management count of all messages, waiting for acknowledgement or not).
  int64_t fallback_count = 0;
  std::optional<int64_t> max_count;  // at most this many, when above 0
  std::chrono::milliseconds idle{3000};
};

// How many deliveries a peek takes: the ready count, else the fallback;
// at most `max_count` when above 0, and never more than kPeekLimit.
inline constexpr int64_t kPeekLimit = 100000;
int64_t PeekCount(int64_t ready, int64_t fallback, std::optional<int64_t> max_count);
// The prefetch that lets `count` deliveries come at once: the count when
// it fits AMQP's 16 bits, else 0 (no limit; the read stops at the count).
uint16_t PeekPrefetch(int64_t count);

// A consumer on a queue of its own connection and channel, prefetch and
// manual acknowledgement; not thread-safe (one thread at a time).
class QueueConsumer {
 public:
  virtual ~QueueConsumer() = default;
  // The next delivery, or none when `wait` passed first. Errors: the
  // connection broke, the broker cancelled the consumer or closed the
  // channel (the queue was deleted …), or `ctx` ended.
  virtual Result<std::optional<Delivery>> Next(const Context& ctx, std::chrono::milliseconds wait) = 0;
  virtual Status Ack(uint64_t delivery_tag) = 0;
  // Cancels the consumer and closes the channel and the connection (what
  // was delivered and not acknowledged goes back to the queue); the
  // result of closing the connection. Each closing step waits for the
  // broker at most until `within` ends: then the connection is dropped as
  // it stands, which gives the deliveries back all the same once the
  // broker sees it gone. Later calls do nothing.
  virtual Status Close(const Context& within) = 0;
};

class AmqpMessages {
 public:
  virtual ~AmqpMessages() = default;
  virtual std::unique_ptr<Publisher> NewPublisher(const ConnectionParams& p) = 0;
  // Reads without acknowledging: a passive declaration gives the count
  // (PeekCount), then a consumer takes that many deliveries and hands each
  // to `each` (false ends the read early) until the count, the idle time
  // without a delivery or `ctx` ends it; then the consumer is cancelled
  // and the channel closed, which returns every delivery to the queue.
  // No consumer is made for a count of 0. Errors: "create connection: …",
  // "create channel: …", "inspect queue: …", "consume: …".
  virtual Status Peek(const Context& ctx, const ConnectionParams& p, const PeekRequest& req,
                      const std::function<bool(Delivery&&)>& each) = 0;
  // A consumer tagged `tag` on `queue`. Errors: "connect: …", "channel: …",
  // "qos: …", "consume: …".
  virtual Result<std::unique_ptr<QueueConsumer>> Consume(const Context& ctx, const ConnectionParams& p,
                                                         const std::string& queue, const std::string& tag,
                                                         uint16_t prefetch) = 0;
};

std::shared_ptr<Amqp> NewRabbitAmqp();
std::shared_ptr<AmqpMessages> NewRabbitAmqpMessages();

}  // namespace zevu::rabbitmq
