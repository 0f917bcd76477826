// The HTTP server: an Asio listener with Beast connections, a router, the
// server-wide middleware chain and the central error handler, and two
// executors for the handlers apart from the I/O threads.
//
//   http::Server server(opts);
//   server.Use(http::RequestLogger());  …        // outermost first
//   server.SetErrorHandler(http::CentralErrorHandler);
//   server.GET("/core/brokers", handler);          // on the handler pool
//   server.AddLight("GET", "/health", http::NewHealthHandler(probe),
//                   http::NewHealthReady(try_probe));  // see ReadyCheck
//   ZEVU_RETURN_IF_ERROR(server.Start());         // binds and serves
//   …
//   server.Shutdown();                            // ends the requests, waits up to 30 s
//
// Every request is routed first; then the server-wide chain runs around the
// route's handler (or around the 404/405 answer of a miss), so that every
// request, also one for an unknown path, passes each middleware. An error
// returned by the chain goes to the error handler (see http::Dispatch in
// dispatch.h, the path tests share). The call's context of each request is
// a child of the server's own: it ends when the client goes away or the
// server begins to shut down.
//
// Threads:
//   - I/O threads (`io_threads`) accept, read and parse requests and write
//     answers; they run no handler but that of a light route whose ready
//     check lets them (below). Each accepts on the listening socket and
//     polls the connections it accepted, so connections arriving together
//     are taken by whichever I/O threads are on a core then.
//   - The handler pool (up to `workers` threads) runs the chain of every route
//     and of every router miss. A handler may block there on an outside
//     call (with a deadline). The pool has about as many threads as the
//     process has cores while its handlers keep them busy, and grows past
//     that by the handlers that wait (see WorkPool): short handlers under
//     load then take turns on a few threads that seldom sleep, instead of
//     on a thread each that sleeps and is woken for every request. When every thread is busy, requests wait in
//     a queue of at most `handler_queue`; a request that finds the queue
//     full is answered 503 {"error":"Service Unavailable"} with
//     "Retry-After: 1" at once, by the I/O thread, without running a
//     middleware. A request whose context ended while it waited (the client
//     went away, the server shuts down) is not run: it is closed, or
//     answered 503.
//   - The light lane (`light_threads`, queue `light_queue`) runs the routes
//     registered through Light(): "/health" and the WebSocket upgrade. It
//     never waits behind the pool, so they are served while every pool
//     handler is blocked. Its handlers must be short: they may wait on a
//     store probe with a deadline, never on a broker. A light route with a
//     ready check (AddLight) that finds it can be answered at once (the
//     store free: its probe made without waiting) runs, chain and handler,
//     on the I/O thread that read it, with no hand-over to the lane.
//   A handler's whole answer is sent by the handler's thread when the
//   socket takes it at once (the usual case) and otherwise by an I/O
//   thread; while requests wait for the lane, every other answer is
//   written by an I/O thread (the lane goes on with the next request); a streamed answer is written by the handler's thread as it
//   produces it, each write bounded by the write time limit. A lane thread
//   that has answered takes its connection's next request itself when the
//   request follows within a millisecond and no other request waits for
//   that lane (a kept-alive connection then costs no hand-over between
//   threads); otherwise the connection goes back to the I/O threads.
//
// Framing and header faults are answered by the connection itself, 400 and
// close, before any handler runs: a Transfer-Encoding whose last coding is
// not "chunked" (its body could not be delimited), an HTTP/1.1 request
// without exactly one non-empty Host, a repeated Origin.
//
// Registration (Use, SetErrorHandler, Add, Light) happens before Start;
// afterwards the server is only read. Start and Shutdown may be called from
// any thread.
//
// Stable interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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
  // A listening socket made by Listen() (below) to serve on instead of
  // binding host and port; it stays the caller's (the server works on a
  // copy). -1: none.
  int listen_fd = -1;
  // Largest request body accepted; larger ones are answered 413. Room for a
  // 64 MiB import part plus multipart overhead.
  uint64_t body_limit = 80ull << 20;
  // Largest request header block.
  uint32_t header_limit = 64u << 10;
  // Reading one whole request (headers and body) may take this long.
  std::chrono::seconds read_timeout{60};
  // The header block of a request must be whole this long after its first
  // byte (on a new connection: after the connection opened); never longer
  // than the read time-out. Slow or silent clients cannot hold a connection
  // for the whole read time-out.
  std::chrono::seconds header_timeout{10};
  // Writing one whole answer may take this long.
  std::chrono::seconds write_timeout{165};
  // A kept-alive connection with no request is closed after this.
  std::chrono::seconds idle_timeout{60};
  // Shutdown waits this long for the handlers in flight to return.
  std::chrono::seconds drain_timeout{30};
  // Threads of the handler pool at most (0: 4 × the cores the process may
  // run on, at least 8). A handler may block its thread. The pool keeps
  // `idle_workers` threads while idle and grows with work: a request that
  // finds every thread busy starts one more while there are fewer threads
  // than cores, and beyond that once the running handlers are seen to wait
  // (asleep for a millisecond or two); a thread idle for
  // `idle_thread_exit` ends (down to `idle_workers`). The light lane grows
  // between one thread and `light_threads` the first way only.
  unsigned workers = 0;
  unsigned idle_workers = 2;
  std::chrono::milliseconds idle_thread_exit{2000};
  // Requests that may wait for a pool thread; beyond, 503 (0: 64 × workers).
  size_t handler_queue = 0;
  // Threads that accept, read and write, and answer the light requests
  // whose ready check lets them (0: as many as the cores the process may
  // run on, 1 to 4).
  unsigned io_threads = 0;
  // Threads and queue of the light lane.
  unsigned light_threads = 2;
  size_t light_queue = 256;

  // Connections open at once from one client address. The shell's page
  // opens a handful from 127.0.0.1 (a browser keeps about six per host,
  // plus the live channel); load tools use up to a few dozen. When a client
  // is at its cap, its oldest connection that is waiting for (or still
  // receiving) a request header is closed to make room; when none is, the
  // new connection is closed.
  size_t connections_per_client = 256;
  // Connections open at once in all (0: three quarters of the process's
  // descriptor limit at Start, at least 64); beyond, the same rule as
  // above over every client.
  size_t max_connections = 0;
  // After a request whose body was at least this large the allocator hands
  // its free memory back to the system (0: never).
  uint64_t trim_after_body = 4ull << 20;

  // Asked once a request's header block is read, before any of its body:
  // true when the request will be refused anyway (the origin and Host
  // guards, see CORSRefuses in middleware.h). Its body is then never read:
  // the request runs through the chain without one and the connection
  // closes after the answer.
  std::function<bool(const Request& head)> refused_before_body;
};

// Binds and listens on host:port as Start does, for a program that must
// hold its port before it builds the server (so a taken port ends the start
// before any store is touched). The descriptor (close-on-exec) is the
// caller's; hand it over through ServerOptions::listen_fd. Fails with
// "failed to listen on ADDRESS:PORT: …" or "failed to resolve listen
// address …".
Result<int> Listen(const std::string& host, uint16_t port);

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
  // Registration on the light lane: Light().GET("/health", …).
  EchoRouter& Light();
  // A light route with its ready check: answered by the I/O thread that
  // read it when the check says it can be at once (see ReadyCheck).
  RouteInfo AddLight(std::string_view method, std::string_view path, HandlerFunc handler, ReadyCheck ready,
                     std::vector<MiddlewareFunc> middlewares = {});
  // Moves a registered route to the light lane with its ready check (see
  // Router::MakeLight); false when there is no such route.
  bool MakeLight(std::string_view method, std::string_view path, ReadyCheck ready);
  const Router& router() const;

  // Binds and starts serving on background threads. Fails when the address
  // cannot be bound.
  Status Start();
  // The bound port (after Start).
  uint16_t port() const;
  const ServerOptions& options() const;
  // True when bound to a loopback address.
  bool loopback() const;
  // Requests waiting for a thread of the handler pool now (0 when stopped).
  size_t waiting() const;
  // Connections open now, as counted against the caps.
  size_t connections() const;

  // Stops accepting (new connections are refused), closes idle kept-alive
  // connections and ends the context of every request at once (a handler
  // waiting on a peer stops waiting; requests waiting for a thread are
  // answered 503), then waits for the handlers to return and their answers
  // to go out for up to the drain timeout (or until `ctx` ends) and closes
  // every connection. Returns an error when handlers still ran after the
  // drain timeout. Safe to call more than once.
  Status Shutdown(const Context& ctx = Context::Background());
  // Blocks until Shutdown has finished.
  void Wait();

  // The server's own context: ends when Shutdown begins.
  const Context& context() const;

 private:
  friend Result<TakenConnection> TakeConnection(Exchange& x);
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace zevu::http
