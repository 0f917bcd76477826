// The facade's own answers over its routes: the application information,
// and 500 "unimplemented" for an area no handler serves yet.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "api/gen/operations.h"
#include "api/gen/routes.h"
#include "api/gen/testing_server.h"
#include "apps/zevu/compose/interface_routes.h"
#include "apps/zevu/testing/facade_members.h"
#include "libs/common/http/dispatch.h"
#include "libs/common/http/exchange.h"
#include "libs/common/http/middleware.h"
#include "libs/common/http/router.h"
#include "libs/store/db.h"

namespace zevu::compose {
namespace {

// Serves one body-less request through `router` and the central error
// handler, along the server's own dispatch path.
std::unique_ptr<http::Exchange> Serve(http::Router& router, std::string method, std::string target) {
  // The empty list means that no middleware runs, so a test sees only what the router, the
  // operation and the error handler produce.
  http::Pipeline pipeline(router, {}, http::CentralErrorHandler);
  http::ExchangeBuilder b;
  b.request().set_method(method);
  b.request().set_target(target);
  http::Dispatch(pipeline, b);
  // Release comes after the dispatch and hands the finished exchange to the caller, who can read
  // the response after the pipeline and the builder are gone.
  return b.Release();
}

// The body is compared byte for byte, including the key order and the final newline. A valid
// release time comes back as it was given: "2026-09-18T11:37:37.5+02:00" keeps its fraction and
// offset and is not turned into UTC. An empty version is answered as "0.0.0-dev".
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
    // Each case gets a new facade and router, since the facade is filled before its routes are
    // registered and only read afterwards.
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
    // The current time differs from run to run, so only the text before and after it is fixed.
    ASSERT_TRUE(body.starts_with("{\"released\":\"")) << body;
    EXPECT_TRUE(body.ends_with("\",\"version\":\"1.0\"}\n")) << body;
    EXPECT_NE(body.find("Z\""), std::string::npos) << body;  // now, in UTC
  }
}

// No slot is filled here, yet the routes exist: the answer must be the facade's 500 with this
// body, not a routing error.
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

// Counts of the operations each handler serves, as the table of
// members states them.
TEST(FacadeTest, MemberTableCoversTheRouteTable) {
  std::map<std::string_view, int> count;
  std::map<std::string_view, std::set<std::string_view>> areas;
  std::map<std::string_view, std::string_view> area_of;
  for (const auto& r : api::RouteTable()) area_of[r.operation] = r.area;
  for (const auto& m : FacadeMembers()) {
    ++count[m.member];
    // Stops the test at an unknown operation, because the lookup below would otherwise insert an
    // empty area for it.
    ASSERT_TRUE(area_of.contains(m.operation)) << m.operation;
    areas[m.member].insert(area_of[m.operation]);
  }
  EXPECT_EQ(FacadeMembers().size(), 424u);
  EXPECT_EQ(count[kUnimplemented], 28);
  EXPECT_EQ(count[kFacadeOwn], 2);
  const std::map<std::string_view, int> core = {
      {"NotificationHandler", 6}, {"BrokersHandler", 12},     {"FavoritesHandler", 4},  {"UserHandler", 14},
      {"TemplatesHandler", 9},    {"ParamsHandler", 2},       {"OnboardingHandler", 3}, {"UserGroupsHandler", 5},
      {"StrictHandler", 1},       {"ActionsStrictHandler", 2}};
  // A handler name that is missing from the table counts as 0 and so fails here.
  for (const auto& [member, n] : core) EXPECT_EQ(count[member], n) << member;
  // A handler is one class of one area's library: its operations share the
  // area (the user handler also serves the release-notes marker).
  for (const auto& [member, in] : areas) {
    // These two are not handlers of one area: the facade itself answers both the information and
    // the pictures, and stubs may lie in any area.
    if (member == kUnimplemented || member == kFacadeOwn) continue;
    if (member == "UserHandler") {
      EXPECT_EQ(in, (std::set<std::string_view>{"release-notes", "user"}));
      continue;
    }
    EXPECT_EQ(in.size(), 1u) << member;
  }
}

// Every route reaches the operation of its member through the facade; the
// facade's own two are answered without any area.
TEST(FacadeTest, EveryRouteReachesItsMember) {
  api::ScriptedStrictServer scripted;
  auto facade = NewZevuStrictHandler();
  // Replaces the whole set of slots at once, so it must precede the two setters below; afterwards
  // it would overwrite whatever they had put there.
  AreaOperations(*facade) = scripted.operations();
  SetApplicationInfo(*facade, "1.0", "2026-09-18T09:37:37Z");
  SetImageSource(*facade, "/nonexistent-zevu-root", store::DB());
  http::Router router;
  RegisterInterface(router, *facade);
  // shadowed_by holds an operation id while the members are keyed by operation name, hence the
  // second map.
  std::map<std::string_view, std::string_view> member, name_of;
  for (const auto& m : FacadeMembers()) member[m.operation] = m.member;
  for (const auto& r : api::RouteTable()) name_of[r.operation_id] = r.operation;
  int reached = 0;
  for (const auto& r : api::RouteTable()) {
    std::string path;
    std::string_view p = r.path;
    while (!p.empty()) {
      // The search starts at 1 to pass over the segment's own slash; from 0 it would find that one
      // and never advance.
      size_t slash = p.find('/', 1);
      std::string_view seg = p.substr(0, slash);
      path += seg.size() > 1 && seg[1] == ':' ? "/7" : seg == "/**" ? "/a.png" : std::string(seg);
      // The last segment has no further slash, and substr(npos) would throw, so the rest is set to
      // empty to end the loop.
      p = slash == std::string_view::npos ? std::string_view() : p.substr(slash);
    }
    if (!r.sample_query.empty()) path += "?" + std::string(r.sample_query);
    http::Pipeline pipeline(router, {http::RequestContext()}, http::CentralErrorHandler);
    http::ExchangeBuilder b;
    b.request().set_method(std::string(r.method));
    b.request().set_target(path);
    // The body is only the closing delimiter of boundary "b", a form without parts; the boundary
    // in the header and in the body must agree.
    if (r.body_kind == "multipart") {
      b.request().mutable_headers().Set("Content-Type", "multipart/form-data; boundary=b");
      b.request().set_body("--b--\r\n");
    }
    // Without this, a request that reaches no scripted operation would still show the name left by
    // the previous route.
    scripted.last_operation.clear();
    http::Dispatch(pipeline, b);
    auto x = b.Release();
    // A shadowed route's request is taken by the route that shadows it, so that route's operation
    // is the one to expect.
    std::string_view op = r.shadowed_by.empty() ? r.operation : name_of[r.shadowed_by];
    SCOPED_TRACE(std::string(r.method) + " " + path);
    if (member[op] == kFacadeOwn) {
      EXPECT_EQ(scripted.last_operation, "");
      EXPECT_NE(x->response().status(), 500) << x->response().body();
      continue;
    }
    if (member[op] == kUnimplemented) {
      // Scripted areas record their stubs too; the facade's own area does not.
      EXPECT_EQ(x->response().status(), 500) << x->response().body();
      continue;
    }
    EXPECT_EQ(scripted.last_operation, op);
    ++reached;
  }
  // Counts routes, not distinct operations: the table leaves 424 - 28 - 2 = 394 operations with a
  // handler, but a shadowed route counts for the operation that answers in its place.
  EXPECT_EQ(reached, 395);
}

}  // namespace
}  // namespace zevu::compose
