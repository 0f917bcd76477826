// The NATS family's client: one connection to one server (nats.c kept in
// client.cc), behind the small interface the services use, so that tests
// give them a fake. JetStream is spoken over it as JSON requests to the
// "$JS.API." subjects (jetstream.h).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"

namespace zevu::nats {

// How a client connects.
struct ClientOptions {
  std::string url{};       // "nats://host:port", "tls://host:port" or "host:port", passed to the library as given
  std::string name{};      // the client name the server shows
  std::string username{};  // empty: no credentials are sent
  std::string password{};
  // TLS ("tls://" URLs): the server's certificate is checked against
  // `ca_file` (the system's trusted CAs when empty).
  std::string ca_file{};
  bool operator==(const ClientOptions&) const = default;
};

// The connect time-out and the JetStream request time-out.
inline constexpr std::chrono::seconds kConnectTimeout{10};
inline constexpr std::chrono::seconds kRequestTimeout{5};

// One message as sent or received. Headers keep their order, spelling and
// repeated names. `status` is set (and `data` empty) for the server's own
// status messages: 100 heartbeats and flow control, 404/408 of a pull, 503
// no responders.
struct Msg {
  std::string subject{};
  std::string reply{};
  std::string data{};
  std::vector<std::pair<std::string, std::string>> headers{};
  int status = 0;
  std::string description{};
};

// What the server said about itself in its INFO greeting.
struct ServerInfo {
  std::string version{};
  std::string cluster{};
  bool auth_required = false;
  int64_t max_payload = 0;
  std::string connected_url{};  // the address of the server the client is on
};

// A subscription whose messages the caller takes one at a time.
class Subscription {
 public:
  virtual ~Subscription() = default;
  // The next message; nullopt when none came within `wait` (or before `ctx`
  // ended: then the context's error). Fails once the connection is closed
  // or lost, or the subscription was dropped as a slow consumer.
  virtual Result<std::optional<Msg>> Next(const Context& ctx, std::chrono::milliseconds wait) = 0;
  // Ends the subscription (idempotent; also the destructor).
  virtual void Unsubscribe() = 0;
};

class Client {
 public:
  virtual ~Client() = default;
  // Sends `msg` (its subject, headers and data) and waits for the one reply,
  // at most `timeout` and never beyond `ctx`. No responders and a time-out
  // are errors.
  virtual Result<Msg> Request(const Context& ctx, const Msg& msg, std::chrono::milliseconds timeout) = 0;
  // Sends `msg` without waiting (its reply subject when not empty).
  virtual Status Publish(const Msg& msg) = 0;
  // Subscribes to `subject`; `pending` bounds the messages held for Next.
  virtual Result<std::unique_ptr<Subscription>> Subscribe(const std::string& subject, int pending) = 0;
  // A new unique reply subject of this connection.
  virtual std::string NewInbox() = 0;
  // "CONNECTED", "CLOSED", "DISCONNECTED", "RECONNECTING", "CONNECTING",
  // "DRAINING_SUBS", "DRAINING_PUBS" or "unknown status".
  virtual std::string StatusName() = 0;
  // The server's INFO, read afresh from the server the client is on.
  virtual Result<ServerInfo> Info(const Context& ctx) = 0;
  // Closes the connection; later calls fail.
  virtual void Close() = 0;

  bool Connected() { return StatusName() == "CONNECTED"; }
};

// Connects within `ctx` (at most kConnectTimeout) and never reconnects:
// a client that lost its server stays closed.
using ClientFactory = std::function<Result<std::shared_ptr<Client>>(const Context& ctx, const ClientOptions& options)>;

Result<std::shared_ptr<Client>> ConnectNats(const Context& ctx, const ClientOptions& options);

// Reads the INFO line a NATS server sends first on `host:port`, within
// `ctx` (at most kRequestTimeout).
Result<ServerInfo> ReadServerInfo(const Context& ctx, const std::string& host, int port);

}  // namespace zevu::nats
