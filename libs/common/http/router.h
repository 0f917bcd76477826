// Routes: method + path shape -> handler.
//
// Path shapes are literal segments, ":name" parameters and "*" (or "**") for
// the rest of the path:
//   "/core/api/requests/:id"   "/core/resources/images/**"
// Matching, on the decoded path (or the path as sent when that holds an
// escape the canonical encoding would not produce, such as "%2F"):
//   - at each segment a literal is tried before a parameter and a parameter
//     before a wildcard, backing up when a branch leads nowhere;
//   - ":name" takes the text up to the next "/"; a parameter at which no
//     route shape continues takes the whole rest of the path, "/" included;
//   - "*" takes the whole rest, "/" included, and also an empty rest;
//   - parameter names belong to each method's registration; registering the
//     same method on the same shape again replaces the earlier route.
// No shape matches: 404 "Not Found". A shape matches but not for the
// method: 405 "Method Not Allowed" with "Allow: OPTIONS, <methods>" (in the
// order DELETE, GET, PATCH, POST, PUT, then others).
//
// Routes are registered before the server starts and only read afterwards.
//
// Lanes: a route runs on the server's handler pool (Lane::kPool, where a
// handler may block on an outside call) unless it was registered through
// Light() (Lane::kLight): "/health" and the WebSocket upgrade, short
// handlers that must be served even while every pool handler waits.
//   router.Light().GET("/health", http::NewHealthHandler(probe));
// A light route may come with a ready check (AddLight): the server's I/O
// thread that read the request asks it first, and when it says the route
// can be answered at once, runs the request there (chain and handler)
// instead of handing it to the light lane.
//   router.AddLight("GET", "/health", http::NewHealthHandler(probe), http::NewHealthReady(try_probe));
// A route registered on the pool (by the generated route table) whose
// handler never waits is moved there with MakeLight and AlwaysReady: the
// I/O thread answers it with no hand-over to another thread.
//   router.MakeLight("GET", "/core/info", http::AlwaysReady());
//
// Stable interface (generated code registers its routes through EchoRouter).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/common/http/exchange.h"

namespace zevu::http {

// Where a route's handler runs (see the server).
enum class Lane {
  kPool,   // the bounded handler pool (every route unless marked)
  kLight,  // a small executor of its own, never behind the pool
};

// A light route's ready check, asked on the I/O thread that read the
// request, before any of its chain runs: true when the route can be
// answered there at once, without waiting (what the check found, such as a
// probe's result, it leaves in the exchange's values for the handler);
// false when the handler may have to wait: the request then goes to the
// light lane as any light request. The check itself never waits, and the
// server-wide chain must not wait either for a request it lets through.
using ReadyCheck = std::function<bool(Exchange&)>;

// The ready check of a route whose handler never waits (it answers from
// what the program holds in memory, with no store, file or peer in
// between): always answered by the I/O thread that read it.
ReadyCheck AlwaysReady();

// The router's record of a registered route.
struct RouteInfo {
  std::string method;
  std::string path;
  std::string name;
};

// The registration interface the generated route table needs. The HTTP
// server is one; so is Router.
class EchoRouter {
 public:
  virtual ~EchoRouter() = default;
  // Registers `handler` for `method` on `path`; route middlewares wrap it,
  // the first outermost, inside the server-wide chain.
  virtual RouteInfo Add(std::string_view method, std::string_view path, HandlerFunc handler,
                        std::vector<MiddlewareFunc> middlewares = {}) = 0;

  RouteInfo CONNECT(std::string_view p, HandlerFunc h, std::vector<MiddlewareFunc> m = {}) { return Add("CONNECT", p, std::move(h), std::move(m)); }
  RouteInfo DELETE(std::string_view p, HandlerFunc h, std::vector<MiddlewareFunc> m = {}) { return Add("DELETE", p, std::move(h), std::move(m)); }
  RouteInfo GET(std::string_view p, HandlerFunc h, std::vector<MiddlewareFunc> m = {}) { return Add("GET", p, std::move(h), std::move(m)); }
  RouteInfo HEAD(std::string_view p, HandlerFunc h, std::vector<MiddlewareFunc> m = {}) { return Add("HEAD", p, std::move(h), std::move(m)); }
  RouteInfo OPTIONS(std::string_view p, HandlerFunc h, std::vector<MiddlewareFunc> m = {}) { return Add("OPTIONS", p, std::move(h), std::move(m)); }
  RouteInfo PATCH(std::string_view p, HandlerFunc h, std::vector<MiddlewareFunc> m = {}) { return Add("PATCH", p, std::move(h), std::move(m)); }
  RouteInfo POST(std::string_view p, HandlerFunc h, std::vector<MiddlewareFunc> m = {}) { return Add("POST", p, std::move(h), std::move(m)); }
  RouteInfo PUT(std::string_view p, HandlerFunc h, std::vector<MiddlewareFunc> m = {}) { return Add("PUT", p, std::move(h), std::move(m)); }
  RouteInfo TRACE(std::string_view p, HandlerFunc h, std::vector<MiddlewareFunc> m = {}) { return Add("TRACE", p, std::move(h), std::move(m)); }
};

class Router : public EchoRouter {
 public:
  Router();
  ~Router() override;
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  RouteInfo Add(std::string_view method, std::string_view path, HandlerFunc handler,
                std::vector<MiddlewareFunc> middlewares = {}) override;
  // Registers on the given lane.
  RouteInfo Add(Lane lane, std::string_view method, std::string_view path, HandlerFunc handler,
                std::vector<MiddlewareFunc> middlewares = {}, ReadyCheck ready = {});
  // The registration interface for light routes: Light().GET(...).
  EchoRouter& Light();
  // Registers a light route with its ready check (see ReadyCheck).
  RouteInfo AddLight(std::string_view method, std::string_view path, HandlerFunc handler, ReadyCheck ready,
                     std::vector<MiddlewareFunc> middlewares = {});
  // Moves the route registered for `method` on the path shape `path` (as
  // registered) to the light lane with its ready check, as AddLight would
  // have registered it; false when there is no such route.
  bool MakeLight(std::string_view method, std::string_view path, ReadyCheck ready);

  enum class Outcome { kFound, kNotFound, kMethodNotAllowed };
  struct Match {
    Outcome outcome = Outcome::kNotFound;
    // The route's handler with its route middlewares applied (kFound only).
    const HandlerFunc* handler = nullptr;
    // The route's lane (kPool unless kFound on a light route).
    Lane lane = Lane::kPool;
    // The light route's ready check (kFound only; null when it has none).
    const ReadyCheck* ready = nullptr;
    // The route's path as registered (kFound only).
    std::string route_path;
    std::vector<std::pair<std::string, std::string>> params;
    // The same placeholders' texts as sent (still percent-encoded).
    std::vector<std::pair<std::string, std::string>> raw_params;
    // True when the path as sent was matched rather than the decoded one.
    bool matched_raw = false;
    // "OPTIONS, GET, …" of the matched path shape ("" when no shape matched).
    std::string allow;
  };
  // Finds the route for `method` on a request path (raw: as sent, without
  // query). Safe from any thread once registration is over.
  Match Find(std::string_view method, std::string_view raw_path) const;

  // Every route registered, in registration order (replaced ones once).
  std::vector<RouteInfo> Routes() const;

 private:
  class LightLane : public EchoRouter {
   public:
    explicit LightLane(Router& r) : r_(r) {}
    RouteInfo Add(std::string_view method, std::string_view path, HandlerFunc handler,
                  std::vector<MiddlewareFunc> middlewares = {}) override {
      return r_.Add(Lane::kLight, method, path, std::move(handler), std::move(middlewares));
    }

   private:
    Router& r_;
  };
  struct Impl;
  std::unique_ptr<Impl> impl_;
  LightLane light_{*this};
};

// The handler every router miss ends in: returns the 404 or 405 HTTP error
// (setting "Allow" for 405). Used by the server at the end of the chain.
Status AnswerRouterMiss(const Router::Match& m, Exchange& x);

}  // namespace zevu::http
