// The HTTP server: an Asio listener with Beast connections, handlers on a
// worker pool (a handler may block on an outside call), a router, the
// server-wide middleware chain and the central error handler.
//
//   http::Server server(opts);
//   server.Use(http::RequestLogger());  …        // outermost first
//   server.SetErrorHandler(http::CentralErrorHandler);
//   server.GET("/health", http::NewHealthHandler(probe));
//   ZEVU_RETURN_IF_ERROR(server.Start());         // binds and serves
//   …
//   server.Shutdown();                            // drains up to 30 s
//
// Every request is routed first; then the server-wide chain runs around the
// route's handler (or around the 404/405 answer of a miss), so that every
// request, also one for an unknown path, passes each middleware. An error
// returned by the chain goes to the error handler. The call's context of each
// request is a child of the server's own: it ends when the client goes away
// or the server stops.
//
// Registration (Use, SetErrorHandler, Add) happens before Start; afterwards
// the server is only read. Start and Shutdown may be called from any thread.
//
// Stable interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/http/exchange.h"
#include "libs/common/http/router.h"

namespace zevu::http {

struct TakenConnection;  // upgrade.h

struct ServerOptions {
  // Address to bind ("server.host"); loopback unless widened on purpose.
  std::string host = "127.0.0.1";
  // 0: any free port (see Server::port()).
  uint16_t port = 21820;
  // Largest request body accepted; larger ones are answered 413. Room for a
  // 64 MiB import part plus multipart overhead.
  uint64_t body_limit = 80ull << 20;
  // Largest request header block.
  uint32_t header_limit = 64u << 10;
  // Reading one whole request (headers and body) may take this long.
  std::chrono::seconds read_timeout{60};
  // Writing one whole answer may take this long.
  std::chrono::seconds write_timeout{165};
  // A kept-alive connection with no request is closed after this.
  std::chrono::seconds idle_timeout{60};
  // Shutdown waits this long for requests in flight.
  std::chrono::seconds drain_timeout{30};
  // Threads that run the connections and their handlers (0: 4 × hardware
  // threads, at least 8). A handler may block its thread.
  unsigned workers = 0;
  // Unused (kept for source compatibility): the same pool runs the I/O.
  unsigned io_threads = 0;
};

class Server : public EchoRouter {
 public:
  explicit Server(ServerOptions options = {});
  ~Server() override;  // shuts down (drain) if still serving
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Adds a server-wide middleware; the first added is outermost.
  void Use(MiddlewareFunc mw);
  void SetErrorHandler(ErrorHandlerFunc handler);
  RouteInfo Add(std::string_view method, std::string_view path, HandlerFunc handler,
                std::vector<MiddlewareFunc> middlewares = {}) override;
  const Router& router() const;

  // Binds and starts serving on background threads. Fails when the address
  // cannot be bound.
  Status Start();
  // The bound port (after Start).
  uint16_t port() const;
  const ServerOptions& options() const;
  // True when bound to a loopback address.
  bool loopback() const;

  // Stops accepting (new connections are refused), lets requests in flight
  // finish for up to the drain timeout (or until `ctx` ends), then cancels
  // the contexts of what remains and closes every connection. Idle
  // kept-alive connections are closed at once. Returns an error when the
  // drain ran out of time. Safe to call more than once.
  Status Shutdown(const Context& ctx = Context::Background());
  // Blocks until Shutdown has finished.
  void Wait();

  // The server's own context: ends when Shutdown gives up on the drain.
  const Context& context() const;

 private:
  friend Result<TakenConnection> TakeConnection(Exchange& x);
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace zevu::http
