// The server side of an exchange and the one path every request takes
// through the frame: the HTTP server runs it for each request it reads, and
// tests run it without a connection, so the two cannot differ.
//
//   http::Pipeline pipeline(router, {http::RequestLogger(), …}, http::CentralErrorHandler);
//   http::ExchangeBuilder b(ctx);
//   b.request().set_method("GET");
//   b.request().set_target("/core/brokers");
//   http::Dispatch(pipeline, b);        // routing, chain, error handler
//   b.exchange().response().status();   // the answer
//
// The path, in order:
//   1. RouteExchange: the router finds the route for method and path; the
//      request gets its parameters, route path and "Allow" text.
//   2. RunExchange: the server-wide middlewares run around the route's
//      handler, or around the 404/405 answer of a router miss (so every
//      request, also one for an unknown path, passes each middleware); an
//      error the chain returns goes to the error handler; an answer that
//      was never given is 200 with no body; an exception that escapes the
//      chain (outside the recovery middleware) is answered 500.
// The server runs step 1 on its I/O thread (the route tells the lane) and
// step 2 on the lane's thread, or, for a light route whose ready check
// says so (ReadyNow), on the I/O thread too.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/http/exchange.h"
#include "libs/common/http/router.h"

namespace zevu::http {

class Pipeline;

// Builds one exchange and reaches what its handlers must not: the request
// to fill in, the connection's sink, the answer's bytes. Owns the exchange
// until Release. Used by one thread at a time.
class ExchangeBuilder {
 public:
  explicit ExchangeBuilder(Context ctx = Context::Background())
      : x_(std::make_unique<Exchange>(std::move(ctx))) {}

  // The request, to fill in before dispatch.
  Request& request() { return x_->request_; }
  // The exchange as handlers see it.
  Exchange& exchange() { return *x_; }
  const Exchange& exchange() const { return *x_; }
  // Hands the exchange over; the builder is empty afterwards.
  std::unique_ptr<Exchange> Release() { return std::move(x_); }
  // Makes the exchange new for another request with the call's context
  // `ctx`, as a builder made with `ctx` would hold it, keeping the room its
  // texts and lists have grown (a connection's next request then needs no
  // allocation for them); a large body's room is let go.
  void Reset(Context ctx);

  // When the request was received (the request log's latency).
  void set_start(std::chrono::steady_clock::time_point t) { x_->start_ = t; }
  // Where a streamed answer's bytes go (the server's connection). Without
  // one, streamed bytes collect in the response's body.
  void set_stream_sink(StreamSink* sink) { x_->response_.sink_ = sink; }
  // The whole answer's body, moved out for writing.
  std::string TakeBody() { return std::move(x_->response_.body_); }

  // The sink the server gave the exchange of `x` (null outside the server).
  static StreamSink* StreamSinkOf(const Exchange& x) { return x.response_.sink_; }

 private:
  friend class Pipeline;
  friend Lane RouteExchange(const Pipeline& p, ExchangeBuilder& b);
  friend void RunExchange(const Pipeline& p, ExchangeBuilder& b);
  friend bool ReadyNow(ExchangeBuilder& b);
  static const HandlerFunc* RouteHandlerOf(const Exchange& x) { return x.route_handler_; }
  void set_route_handler(const HandlerFunc* h) { x_->route_handler_ = h; }
  void set_route_ready(const ReadyCheck* r) { x_->route_ready_ = r; }
  static const ReadyCheck* RouteReadyOf(const Exchange& x) { return x.route_ready_; }
  void set_error_handler(const ErrorHandlerFunc* h) { x_->error_handler_ = h; }
  std::unique_ptr<Exchange> x_;
};

// The routes, the server-wide middlewares (the first outermost) and the
// error handler, composed once; afterwards only read, from any thread.
class Pipeline {
 public:
  // `router` must outlive the pipeline and is only read from here on.
  explicit Pipeline(const Router& router, std::vector<MiddlewareFunc> middlewares = {},
                    ErrorHandlerFunc on_error = {});
  const Router& router() const { return *router_; }

 private:
  friend Lane RouteExchange(const Pipeline& p, ExchangeBuilder& b);
  friend void RunExchange(const Pipeline& p, ExchangeBuilder& b);
  const Router* router_;
  HandlerFunc chain_;
  ErrorHandlerFunc on_error_;
};

// Step 1: routes the request of `b`; returns the lane of the matched route
// (kPool for a miss).
Lane RouteExchange(const Pipeline& p, ExchangeBuilder& b);
// After step 1: asks the ready check of the routed light route (see
// ReadyCheck in router.h); false when the route has none.
bool ReadyNow(ExchangeBuilder& b);
// Step 2: runs the chain on a routed exchange and settles its answer.
void RunExchange(const Pipeline& p, ExchangeBuilder& b);
// Both steps: the whole path, as the server takes it.
void Dispatch(const Pipeline& p, ExchangeBuilder& b);

}  // namespace zevu::http
