/*
 * Takes one exchange from routing through the middleware chain to a finished response.
 * RouteExchange stores the match in the exchange, ReadyNow may then ask the route's check, and
 * RunExchange calls the chain, whose innermost handler reads the stored match. Routing therefore
 * has to come before the other two, and Reset prepares the builder for the next request.
 */
#include "libs/common/http/dispatch.h"

#include "libs/common/http/middleware.h"

namespace zevu::http {

Pipeline::Pipeline(const Router& router, std::vector<MiddlewareFunc> middlewares, ErrorHandlerFunc on_error)
    : router_(&router), on_error_(on_error ? std::move(on_error) : ErrorHandlerFunc(CentralErrorHandler)) {
  // Innermost: the route's handler, or the answer of a router miss.
  HandlerFunc inner = [](Exchange& x) -> Status {
    // No stored handler means a router miss. The allow list then decides the answer: empty gives
    // not found, otherwise method not allowed.
    if (const HandlerFunc* h = ExchangeBuilder::RouteHandlerOf(x)) return (*h)(x);
    Router::Match m;
    m.outcome = x.request().allow().empty() ? Router::Outcome::kNotFound : Router::Outcome::kMethodNotAllowed;
    m.allow = x.request().allow();
    return AnswerRouterMiss(m, x);
  };
  // Wrapping from the back makes the first middleware the outermost: {A, B} becomes A(B(inner)).
  for (auto it = middlewares.rbegin(); it != middlewares.rend(); ++it) inner = (*it)(std::move(inner));
  chain_ = std::move(inner);
}

namespace {
// A body's room above this is let go between two requests.
constexpr size_t kKeptBody = 64 << 10;

void ClearBody(std::string& body) {
  if (body.capacity() > kKeptBody) {
    // Swapping with an empty string gives the memory back, while clear() would normally keep it.
    std::string().swap(body);
  } else {
    body.clear();
  }
}
}  // namespace

// Later calls reuse the exchange and its buffers, so any field left out here would carry the last
// request's value into the next.
void ExchangeBuilder::Reset(Context ctx) {
  if (!x_) {
    x_ = std::make_unique<Exchange>(std::move(ctx));
    return;
  }
  Exchange& x = *x_;
  Request& r = x.request_;
  r.method_.assign("GET");
  r.target_.assign("/");
  r.path_.assign("/");
  r.raw_path_.assign("/");
  r.raw_query_.clear();
  r.version_.assign("1.1");
  r.remote_ip_.clear();
  r.headers_.fields_.clear();
  ClearBody(r.body_);
  r.params_.clear();
  r.raw_params_.clear();
  r.path_matched_raw_ = false;
  r.arrived_on_loopback_ = true;
  r.route_path_.clear();
  r.allow_.clear();
  r.query_.reset();
  Response& res = x.response_;
  res.headers_.fields_.clear();
  res.status_ = 0;
  ClearBody(res.body_);
  res.streamed_ = false;
  res.stream_ended_ = false;
  res.bytes_out_ = 0;
  res.sink_ = nullptr;
  x.ctx_ = std::move(ctx);
  x.values_.clear();
  x.error_handler_ = nullptr;
  x.route_handler_ = nullptr;
  x.route_ready_ = nullptr;
  x.start_ = std::chrono::steady_clock::now();
}

Lane RouteExchange(const Pipeline& p, ExchangeBuilder& b) {
  Request& r = b.request();
  Router::Match m = p.router_->Find(r.method(), r.raw_path());
  // Stored even on a miss, because the chain builds its method-not-allowed answer from it.
  r.set_allow(std::move(m.allow));
  if (m.outcome != Router::Outcome::kFound) return Lane::kPool;
  r.set_params(std::move(m.params), m.matched_raw);
  r.set_raw_params(std::move(m.raw_params));
  r.set_route_path(std::move(m.route_path));
  b.set_route_handler(m.handler);
  b.set_route_ready(m.ready);
  return m.lane;
}

bool ReadyNow(ExchangeBuilder& b) {
  const ReadyCheck* ready = ExchangeBuilder::RouteReadyOf(*b.x_);
  return ready != nullptr && (*ready)(*b.x_);
}

void RunExchange(const Pipeline& p, ExchangeBuilder& b) {
  // Must be set before the chain runs, since HandleError may be called from inside it. The
  // exchange keeps a pointer into `p`, which has to outlive the run.
  b.set_error_handler(&p.on_error_);
  Exchange& x = *b.x_;
  try {
    Status st = p.chain_(x);
    if (!st.has_value()) x.HandleError(&st.error());
    Response& res = x.response();
    // A handler that succeeds without writing anything is answered with an empty 200.
    if (!res.committed()) res.NoContent(200);
    if (res.streamed()) (void)res.EndStream();
  } catch (...) {
    // Outside the recovery middleware (or in the error handler itself).
    if (!x.response().committed()) x.response().SendJSON(500, ErrorBody("Internal Server Error"));
  }
}

void Dispatch(const Pipeline& p, ExchangeBuilder& b) {
  (void)RouteExchange(p, b);
  // Runs directly after routing, whatever lane the route asked for.
  RunExchange(p, b);
}

}  // namespace zevu::http
