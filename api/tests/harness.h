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
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "api/gen/operations.h"
#include "api/gen/routes.h"
#include "api/gen/testing_server.h"
#include "api/runtime/adapter.h"
#include "libs/common/http/dispatch.h"
#include "libs/common/http/middleware.h"
#include "libs/common/http/router.h"
#include "libs/common/json/codec.h"

namespace zevu::api::testing {

struct Call {
  std::string method;
  std::string target;
  std::string body = {};
  std::map<std::string, std::string> headers = {};
};

// A call with a body of `content_type` (none when it is "").
inline Call BodyCall(std::string method, std::string target, std::string body,
                     std::string content_type = "application/json") {
  Call c{std::move(method), std::move(target), std::move(body), {}};
  if (!content_type.empty()) c.headers["Content-Type"] = std::move(content_type);
  return c;
}

using Check = std::function<void(const ScriptedStrictServer&)>;
using Script = std::function<void(ScriptedStrictServer&)>;
// What an operation got, as text (its body written again, a value ...).
using Seen = std::function<std::string(const ScriptedStrictServer&)>;

// A check that `seen` reads `want`, then `more` (if any).
inline Check SeenIs(Seen seen, std::string want, Check more = nullptr) {
  return [seen = std::move(seen), want = std::move(want), more = std::move(more)](const ScriptedStrictServer& s) {
    EXPECT_EQ(seen(s), want);
    if (more) more(s);
  };
}

// The operation of a Case that no operation may be called for.
inline constexpr std::string_view kNoOperation = "";
// The operation of a Case that reaches one operation, whichever it is.
inline constexpr std::string_view kAnyOperation = "*";

// One row of an area table: a request and what must come of it. The shared
// runner (ApiHarness::Run) scripts the answers, serves the request and then
// checks the operation reached (called once), the status, the Content-Type,
// the body, and last the row's own check on what the operation got.
struct Case {
  Call call = {};
  // The operation the request reaches; kNoOperation: none is called (the
  // request is answered before any operation runs).
  std::string op = {};
  int status = 0;                                          // 0: not checked
  std::optional<std::string> content_type = std::nullopt;  // "": no Content-Type header
  std::optional<std::string> body = std::nullopt;          // the body written, exactly
  // The body written, one "*" in it standing for any text.
  std::optional<std::string> body_pattern = std::nullopt;
  std::optional<std::string> body_prefix = std::nullopt;  // the start of the body written
  // Other headers of the answer: name -> value ("": the header is missing).
  std::map<std::string, std::string> headers = {};
  Check check = nullptr;    // run when `op` was reached
  Script script = nullptr;  // run before the request
  std::string trace = {};   // shown with a failure (else method, target, body)
};

class ApiHarness : public ::testing::Test {
 protected:
  void SetUp() override { RegisterRoutes(router_, server_.operations()); }

  // Routes `c` and runs the handler it reaches (or the router's 404/405),
  // then the central error handler on a returned error: the server's own
  // dispatch path, without middlewares.
  std::unique_ptr<http::Exchange> Serve(const Call& c) {
    http::ExchangeBuilder b;
    http::Request& rq = b.request();
    rq.set_method(c.method);
    rq.set_target(c.target);
    for (const auto& [k, v] : c.headers) rq.mutable_headers().Set(k, v);
    if (!c.body.empty() && !rq.headers().Has("Content-Length") && !rq.headers().Has("Transfer-Encoding")) {
      rq.mutable_headers().Set("Content-Length", std::to_string(c.body.size()));
    }
    rq.set_body(c.body);
    http::Dispatch(pipeline_, b);
    return b.Release();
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

  // The tables' runner: one request, checked as `c` says. Returns the
  // exchange for checks a row cannot state.
  std::unique_ptr<http::Exchange> Run(const Case& c) {
    SCOPED_TRACE(!c.trace.empty()
                     ? c.trace
                     : c.call.method + " " + c.call.target + (c.call.body.empty() ? "" : " " + c.call.body));
    server_.calls = 0;
    server_.last_operation.clear();
    if (c.script) c.script(server_);
    auto x = Serve(c.call);
    const http::Response& resp = x->response();
    bool reached = false;
    if (c.op == kNoOperation) {
      EXPECT_EQ(server_.calls, 0) << "operation called: " << server_.last_operation;
    } else {
      EXPECT_EQ(server_.calls, 1) << resp.body();
      if (c.op != kAnyOperation) {
        EXPECT_EQ(server_.last_operation, c.op) << resp.body();
      }
      reached = server_.calls == 1 && (c.op == kAnyOperation || server_.last_operation == c.op);
    }
    if (c.status != 0) {
      EXPECT_EQ(resp.status(), c.status) << resp.body();
    }
    if (c.content_type) {
      EXPECT_EQ(resp.headers().Has("Content-Type"), !c.content_type->empty());
      EXPECT_EQ(resp.headers().Get("Content-Type"), *c.content_type);
    }
    for (const auto& [name, value] : c.headers) {
      EXPECT_EQ(resp.headers().Has(name), !value.empty()) << name;
      EXPECT_EQ(resp.headers().Get(name), value) << name;
    }
    if (c.body) {
      EXPECT_EQ(resp.body(), *c.body);
    }
    if (c.body_pattern) {
      const std::string& want = *c.body_pattern;
      const size_t star = want.find('*');
      if (star == std::string::npos) {
        EXPECT_EQ(resp.body(), want);
      } else {
        EXPECT_TRUE(resp.body().starts_with(want.substr(0, star)) && resp.body().ends_with(want.substr(star + 1)) &&
                    resp.body().size() >= want.size() - 1)
            << resp.body() << " is not " << want;
      }
    }
    if (c.body_prefix) {
      EXPECT_TRUE(resp.body().starts_with(*c.body_prefix)) << resp.body() << " does not start with " << *c.body_prefix;
    }
    if (c.check && reached) c.check(server_);
    return x;
  }
  // Every row of a table, each turned into its Case by `to_case`.
  template <class Rows, class ToCase>
  void RunTable(const Rows& rows, ToCase to_case) {
    for (const auto& row : rows) Run(to_case(row));
  }
  template <class Rows>
  void RunTable(const Rows& rows) {
    for (const Case& c : rows) Run(c);
  }

  http::Router router_;
  http::Pipeline pipeline_{router_, {}, http::CentralErrorHandler};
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
