// Test harness for the generated interface layer: serves one request through
// the route table into a ScriptedStrictServer and the central error handler,
// without a network connection, and converts model values to and from JSON
// text so tests can state bodies as the wire carries them.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "api/gen/routes.h"
#include "api/gen/testing_server.h"
#include "api/runtime/adapter.h"
#include "libs/common/http/middleware.h"
#include "libs/common/json/codec.h"
#include "libs/common/http/router.h"

namespace zevu::api::testing {

struct Call {
  std::string method;
  std::string target;
  std::string body = {};
  std::map<std::string, std::string> headers = {};
};

class ApiHarness : public ::testing::Test {
 protected:
  void SetUp() override { RegisterHandlers(router_, server_); }

  // Routes `c` and runs the handler it reaches (or the router's 404/405),
  // then the central error handler on a returned error.
  std::unique_ptr<http::Exchange> Serve(const Call& c) {
    auto x = std::make_unique<http::Exchange>();
    http::Request& rq = x->request();
    rq.set_method(c.method);
    rq.set_target(c.target);
    for (const auto& [k, v] : c.headers) rq.mutable_headers().Set(k, v);
    if (!c.body.empty() && !rq.headers().Has("Content-Length") && !rq.headers().Has("Transfer-Encoding")) {
      rq.mutable_headers().Set("Content-Length", std::to_string(c.body.size()));
    }
    rq.set_body(c.body);
    http::Router::Match m = router_.Find(c.method, rq.raw_path());
    rq.set_allow(m.allow);
    Status st;
    if (m.outcome == http::Router::Outcome::kFound) {
      rq.set_params(m.params, m.matched_raw);
      rq.set_raw_params(m.raw_params);
      rq.set_route_path(m.route_path);
      st = (*m.handler)(*x);
    } else {
      st = http::AnswerRouterMiss(m, *x);
    }
    if (!st) http::CentralErrorHandler(&st.error(), *x);
    return x;
  }
  std::unique_ptr<http::Exchange> Get(std::string target) {
    Call c;
    c.method = "GET";
    c.target = std::move(target);
    return Serve(c);
  }
  // A request with a body and its Content-Type.
  std::unique_ptr<http::Exchange> Json(std::string method, std::string target, std::string body,
                                       std::string content_type = "application/json") {
    return Serve({std::move(method), std::move(target), std::move(body), {{"Content-Type", content_type}}});
  }

  http::Router router_;
  ScriptedStrictServer server_;
};

// The central error handler's body for `message`.
inline std::string Err(std::string_view message) { return http::ErrorBody(message); }

// A model value read from JSON text by the interface's reading rules.
template <class T>
T FromJson(std::string_view text) {
  T v{};
  auto st = ::zevu::json::Decode(text, v);
  EXPECT_TRUE(st.has_value()) << (st ? "" : st.error().message()) << " in " << text;
  return v;
}

// A model value written by the interface's writer (no trailing newline).
template <class T>
std::string ToJson(const T& v) {
  auto text = ::zevu::json::Encode(v);
  EXPECT_TRUE(text.has_value()) << (text ? "" : text.error().message());
  return text ? *text : std::string();
}

}  // namespace zevu::api::testing
