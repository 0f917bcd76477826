// The facade's own answers over its routes: the application information,
// and 500 "unimplemented" for an area no handler serves yet.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "apps/zevu/compose/interface_routes.h"
#include "libs/common/http/dispatch.h"
#include "libs/common/http/exchange.h"
#include "libs/common/http/middleware.h"
#include "libs/common/http/router.h"

namespace zevu::compose {
namespace {

// Serves one body-less request through `router` and the central error
// handler, along the server's own dispatch path.
std::unique_ptr<http::Exchange> Serve(http::Router& router, std::string method, std::string target) {
  http::Pipeline pipeline(router, {}, http::CentralErrorHandler);
  http::ExchangeBuilder b;
  b.request().set_method(method);
  b.request().set_target(target);
  http::Dispatch(pipeline, b);
  return b.Release();
}

TEST(FacadeTest, AnswersTheApplicationInformation) {
  struct Case {
    std::string version, release_time, body;
  };
  const Case cases[] = {
      {"5.2633.15", "2026-09-18T09:37:37Z", "{\"released\":\"2026-09-18T09:37:37Z\",\"version\":\"5.2633.15\"}\n"},
      {"1.0", "2026-09-18T11:37:37.5+02:00", "{\"released\":\"2026-09-18T11:37:37.5+02:00\",\"version\":\"1.0\"}\n"},
      {"", "2026-01-02T03:04:05Z", "{\"released\":\"2026-01-02T03:04:05Z\",\"version\":\"0.0.0-dev\"}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version + " " + c.release_time);
    auto facade = NewZevuStrictHandler();
    SetApplicationInfo(*facade, c.version, c.release_time);
    http::Router router;
    RegisterInterface(router, *facade);
    auto x = Serve(router, "GET", "/core/info");
    EXPECT_EQ(x->response().status(), 200);
    EXPECT_EQ(x->response().headers().Get("Content-Type"), "application/json");
    EXPECT_EQ(x->response().body(), c.body);
  }
}

// A release time that is blank or no RFC 3339 time gives the current time.
TEST(FacadeTest, ReleaseTimeFallsBackToNow) {
  for (const std::string release : {"", "yesterday", "2026-13-01T00:00:00Z"}) {
    SCOPED_TRACE(release);
    auto facade = NewZevuStrictHandler();
    SetApplicationInfo(*facade, "1.0", release);
    http::Router router;
    RegisterInterface(router, *facade);
    auto x = Serve(router, "GET", "/core/info");
    EXPECT_EQ(x->response().status(), 200);
    const std::string& body = x->response().body();
    ASSERT_TRUE(body.starts_with("{\"released\":\"")) << body;
    EXPECT_TRUE(body.ends_with("\",\"version\":\"1.0\"}\n")) << body;
    EXPECT_NE(body.find("Z\""), std::string::npos) << body;  // now, in UTC
  }
}

TEST(FacadeTest, AreasWithoutAHandlerAnswerUnimplemented) {
  auto facade = NewZevuStrictHandler();
  SetApplicationInfo(*facade, "1.0", "2026-09-18T09:37:37Z");
  http::Router router;
  RegisterInterface(router, *facade);
  for (const std::string target : {"/core/brokers", "/core/redis/keys/b1", "/core/faq"}) {
    SCOPED_TRACE(target);
    auto x = Serve(router, "GET", target);
    EXPECT_EQ(x->response().status(), 500);
    EXPECT_EQ(x->response().body(), http::ErrorBody("unimplemented"));
  }
}

}  // namespace
}  // namespace zevu::compose
