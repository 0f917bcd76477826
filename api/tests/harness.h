// Test harness for the generated interface layer: serves one request through
// the route table into the scripted implementation of every area
// (ScriptedStrictServer) and the central error handler,
// without a network connection, and converts model values to and from JSON
// text so tests can state bodies as the wire carries them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "api/gen/operations.h"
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
  void SetUp() override { RegisterRoutes(router_, server_.operations()); }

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

// The decoded body of the last request of type R, as the writer puts it
// ("<absent>" when the operation got none).
template <class R>
std::function<std::string(const ScriptedStrictServer&)> BodyOf() {
  return [](const ScriptedStrictServer& s) {
    const auto& body = s.Last<R>().Body;
    return body ? ToJson(*body) : std::string("<absent>");
  };
}

// A JSON response whose body is a record, read from the text a handler
// would have produced.
template <class Resp, class Body>
Resp RecordResponse(std::string_view text) {
  Resp r;
  static_cast<Body&>(r) = FromJson<Body>(text);
  return r;
}
// A JSON response that holds its body (a list, map or scalar), read from text.
template <class Resp>
Resp BodyResponse(std::string_view text) {
  Resp r;
  r.body = FromJson<decltype(r.body)>(text);
  return r;
}

// A download body that counts how often it is closed.
class CountingSource : public ByteSource {
 public:
  CountingSource(std::string data, int* closed) : data_(std::move(data)), closed_(closed) {}
  Result<size_t> Read(char* buf, size_t n) override {
    size_t k = std::min(n, data_.size() - pos_);
    std::copy_n(data_.data() + pos_, k, buf);
    pos_ += k;
    return k;
  }
  void Close() override { ++*closed_; }

 private:
  std::string data_;
  size_t pos_ = 0;
  int* closed_;
};

}  // namespace zevu::api::testing
