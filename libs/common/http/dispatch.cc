#include "libs/common/http/dispatch.h"

#include "libs/common/http/middleware.h"

namespace zevu::http {

Pipeline::Pipeline(const Router& router, std::vector<MiddlewareFunc> middlewares, ErrorHandlerFunc on_error)
    : router_(&router), on_error_(on_error ? std::move(on_error) : ErrorHandlerFunc(CentralErrorHandler)) {
  // Innermost: the route's handler, or the answer of a router miss.
  HandlerFunc inner = [](Exchange& x) -> Status {
    if (const HandlerFunc* h = ExchangeBuilder::RouteHandlerOf(x)) return (*h)(x);
    Router::Match m;
    m.outcome = x.request().allow().empty() ? Router::Outcome::kNotFound : Router::Outcome::kMethodNotAllowed;
    m.allow = x.request().allow();
    return AnswerRouterMiss(m, x);
  };
  for (auto it = middlewares.rbegin(); it != middlewares.rend(); ++it) inner = (*it)(std::move(inner));
  chain_ = std::move(inner);
}

Lane RouteExchange(const Pipeline& p, ExchangeBuilder& b) {
  Request& r = b.request();
  Router::Match m = p.router_->Find(r.method(), r.raw_path());
  r.set_allow(std::move(m.allow));
  if (m.outcome != Router::Outcome::kFound) return Lane::kPool;
  r.set_params(std::move(m.params), m.matched_raw);
  r.set_raw_params(std::move(m.raw_params));
  r.set_route_path(std::move(m.route_path));
  b.set_route_handler(m.handler);
  return m.lane;
}

void RunExchange(const Pipeline& p, ExchangeBuilder& b) {
  b.set_error_handler(&p.on_error_);
  Exchange& x = *b.x_;
  try {
    Status st = p.chain_(x);
    if (!st.has_value()) x.HandleError(&st.error());
    Response& res = x.response();
    if (!res.committed()) res.NoContent(200);
    if (res.streamed()) (void)res.EndStream();
  } catch (...) {
    // Outside the recovery middleware (or in the error handler itself).
    if (!x.response().committed()) x.response().SendJSON(500, ErrorBody("Internal Server Error"));
  }
}

void Dispatch(const Pipeline& p, ExchangeBuilder& b) {
  (void)RouteExchange(p, b);
  RunExchange(p, b);
}

}  // namespace zevu::http
