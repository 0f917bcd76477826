// The Redis family's client: one connection to one server, speaking RESP2
// (resp.h), behind the small interface the service uses, so that tests
// give the service a fake. The real client keeps Asio and OpenSSL in
// client.cc.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libs/brokers/redis/resp.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"

namespace zevu::redis {

// Where and how a client connects.
struct ClientOptions {
  std::string host{};
  int port = 6379;
  std::string username{};  // empty: AUTH with the password alone (the default user)
  std::string password{};  // empty: no AUTH
  int db = 0;              // SELECT after connecting when not 0
  bool tls = false;
  // The server's certificate chain and host name are checked unless the
  // user turned it off ("skip_verify=true" in a rediss:// URL).
  bool tls_verify = true;
  std::string ca_file{};  // trusted CAs; empty: the system's
  bool operator==(const ClientOptions&) const = default;
};

// The options for a broker's URL and credentials: a "redis://" or
// "rediss://" URL (user, password, host, port, "/db", "?skip_verify=true";
// "rediss" is TLS) or a bare "host:port" (plain, database 0). Blanks around
// the URL are ignored; a non-empty `username` or `password` replaces the
// URL's own. A URL that does not read is an error; "rediss://" never falls
// back to a plain connection.
Result<ClientOptions> OptionsFor(std::string_view url, const std::string& username, const std::string& password);

class Client {
 public:
  virtual ~Client() = default;
  // Sends one command and waits for its reply, within `ctx`; connects
  // (TLS, AUTH, SELECT) first when not connected. A server error reply is
  // an error wrapping kErrServerReply with the server's text. Safe from
  // any thread: commands on one client are sent one at a time.
  virtual Result<Reply> Do(const Context& ctx, const std::vector<std::string>& args) = 0;
  // Closes the connection; a later Do connects again.
  virtual void Close() = 0;

  // Sends every command before reading any reply (one exchange with the
  // server), within `ctx`. Each command's outcome is its own: a server
  // error reply fails that command only; a broken connection fails the
  // whole call. The default sends them one by one with Do.
  virtual Result<std::vector<Result<Reply>>> Pipeline(const Context& ctx,
                                                      const std::vector<std::vector<std::string>>& commands);

  // ---- subscriber connections (SUBSCRIBE, PSUBSCRIBE) ----
  // Waits, within `ctx`, for the next reply the server sends on its own: a
  // message of the channels or patterns this connection subscribed to with
  // Do. Fails when the connection is not open; a broken connection or the
  // end of `ctx` closes it. A client that serves commands only (a test's
  // fake) fails.
  virtual Result<Reply> Receive(const Context& ctx);
};

// Makes a new, not yet connected client.
using ClientFactory = std::function<std::shared_ptr<Client>(const ClientOptions&)>;

std::shared_ptr<Client> NewRespClient(const ClientOptions& options);

}  // namespace zevu::redis
