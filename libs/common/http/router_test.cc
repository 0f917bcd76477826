/*
 * Registers a small table of routes and checks which of them a request path resolves to, with
 * which parameter values and on which lane. The fixture builds the table afresh for each test, and
 * each of its handlers sends its own name as the body, so a test can tell from the body which
 * route ran. The matching tests run through case tables; the middleware test uses a router of its
 * own.
 */
#include "libs/common/http/router.h"

#include <gtest/gtest.h>

namespace zevu::http {
namespace {

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler holds its name by copy, since it runs long after this call has returned.
    auto named = [](std::string name) {
      return [name](Exchange& x) -> Status {
        x.response().Send(200, name);
        return {};
      };
    };
    r_.GET("/core/actions", named("GetActions"));
    r_.POST("/core/actions/all", named("GetAllActions"));
    r_.GET("/core/api/collections", named("GetCollections"));
    r_.GET("/core/api/folders/:collectionId", named("GetFolderContent"));
    r_.DELETE("/core/api/folders/:collectionId/:folderId", named("DeleteFolder"));
    r_.GET("/core/api/requests/list/:collectionId", named("GetRequests"));
    r_.POST("/core/api/requests/:collectionId", named("AddRequest"));
    r_.DELETE("/core/api/requests/:id", named("DeleteRequest"));
    r_.GET("/core/api/requests/:id", named("GetRequest"));
    r_.PATCH("/core/api/requests/:id", named("MoveRequestById"));
    // This longer shape keeps the parameter after "/core/api/" from being a leaf, so the DELETE
    // route on the next line takes exactly one segment.
    r_.GET("/core/api/:requestId/response", named("GetAllResponses"));
    r_.DELETE("/core/api/:responseId", named("DeleteResponse"));
    r_.POST("/core/faq/:categoryId", named("CreateFaqQuestion"));
    // The same method and shape as the line above, the parameter name aside, so this one replaces
    // it.
    r_.POST("/core/faq/:categoryName", named("CreateFaqCategory"));
    r_.GET("/core/resources/images/**", named("GetImage"));
  }

  // "name param=value …" for a found route, "404" or "405 <Allow>".
  std::string Resolve(std::string_view method, std::string_view path) {
    Router::Match m = r_.Find(method, path);
    if (m.outcome == Router::Outcome::kNotFound) return "404";
    if (m.outcome == Router::Outcome::kMethodNotAllowed) return "405 " + m.allow;
    Exchange x;
    EXPECT_TRUE((*m.handler)(x).has_value());
    std::string out = x.response().body();
    for (const auto& [k, v] : m.params) out += " " + k + "=" + v;
    return out;
  }

  Router r_;
};

TEST_F(RouterTest, MatchingRules) {
  // Some cases hang on the search rules. For DELETE "/core/api/collections" the literal node has
  // only GET, so the search goes on to ":responseId" and finds DELETE there. For
  // "/core/api/requests/" the last segment is empty, which a parameter refuses, while
  // "/core/resources/images/" passes because a wildcard takes an empty rest.
  struct Case {
    std::string_view method, path, want;
  } cases[] = {
      {"GET", "/core/actions", "GetActions"},
      {"GET", "/core/actions/", "404"},  // paths are not normalised
      {"DELETE", "/core/actions", "405 OPTIONS, GET"},
      {"HEAD", "/core/actions", "405 OPTIONS, GET"},
      {"GET", "/core/api/requests/list/5", "GetRequests collectionId=5"},  // literal before parameter
      {"GET", "/core/api/requests/5", "GetRequest id=5"},
      {"GET", "/core/api/requests/5/6", "GetRequest id=5/6"},  // a last parameter takes the rest
      {"POST", "/core/api/requests/7", "AddRequest collectionId=7"},  // names belong to the method
      {"PUT", "/core/api/requests/7", "405 OPTIONS, DELETE, GET, PATCH, POST"},
      {"GET", "/core/api/requests/", "404"},
      {"POST", "/core/faq/7", "CreateFaqCategory categoryName=7"},  // later registration replaces
      {"GET", "/core/resources/images/", "GetImage *="},
      {"GET", "/core/resources/images/small/1.png", "GetImage *=small/1.png"},
      {"GET", "/core/resources/images", "404"},
      {"GET", "/core/api/x/response", "GetAllResponses requestId=x"},
      // "collections" leads nowhere below; the router backs up to the parameter.
      {"GET", "/core/api/collections/response", "GetAllResponses requestId=collections"},
      {"GET", "/core/api/collections", "GetCollections"},
      {"DELETE", "/core/api/collections", "DeleteResponse responseId=collections"},
      {"GET", "/core/api/folders/c1", "GetFolderContent collectionId=c1"},
      {"DELETE", "/core/api/folders/c1/f1", "DeleteFolder collectionId=c1 folderId=f1"},
      {"DELETE", "/core/api/folders/c1", "405 OPTIONS, GET"},
      // An escaped "/" keeps the path as sent; canonical escapes match decoded.
      {"GET", "/core/api/a%2Fb/response", "GetAllResponses requestId=a%2Fb"},
      {"GET", "/core/api/requests/a%20b", "GetRequest id=a b"},
      {"GET", "/core/api/requests/50%2541", "GetRequest id=50%41"},
      {"GET", "/nothing", "404"},
      {"GET", "/", "404"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Resolve(c.method, c.path), c.want) << c.method << " " << c.path;
  }
}

// "50%2541" is decoded once, to "50%41", and not again to "50A". "%7E" stands for "~", which the
// canonical encoding leaves bare, so that path is matched as sent and both texts keep the escape.
TEST_F(RouterTest, ParametersAlsoAsSent) {
  struct Case {
    std::string_view path;
    bool raw;
    std::string matched, sent;
  } cases[] = {
      {"/core/api/a%2Fb/response", true, "a%2Fb", "a%2Fb"},
      {"/core/api/requests/a%20b", false, "a b", "a%20b"},
      {"/core/api/requests/50%2541", false, "50%41", "50%2541"},
      {"/core/api/requests/5/%7E6", true, "5/%7E6", "5/%7E6"},
      {"/core/api/requests/5/6%20", false, "5/6 ", "5/6%20"},
  };
  for (const Case& c : cases) {
    Router::Match m = r_.Find("GET", c.path);
    ASSERT_EQ(m.outcome, Router::Outcome::kFound) << c.path;
    EXPECT_EQ(m.matched_raw, c.raw) << c.path;
    // Stops the test before the [0] below could read an empty vector.
    ASSERT_EQ(m.params.size(), 1u);
    EXPECT_EQ(m.params[0].second, c.matched) << c.path;
    EXPECT_EQ(m.raw_params[0].second, c.sent) << c.path;
  }
}

TEST(Router, RouteMiddlewaresWrapFirstOutermost) {
  Router r;
  std::string trace;
  // Each layer writes its tag and "(" before the inner handler and ")" after it, so the trace
  // shows the nesting: "1(2(h))" means 1 was entered first and left last.
  auto mw = [&trace](std::string tag) -> MiddlewareFunc {
    return [&trace, tag](HandlerFunc next) -> HandlerFunc {
      return [&trace, tag, next](Exchange& x) {
        trace += tag + "(";
        Status s = next(x);
        trace += ")";
        return s;
      };
    };
  };
  r.GET("/a", [&trace](Exchange&) -> Status { trace += "h"; return {}; }, {mw("1"), mw("2")});
  Router::Match m = r.Find("GET", "/a");
  ASSERT_EQ(m.outcome, Router::Outcome::kFound);
  Exchange x;
  ASSERT_TRUE((*m.handler)(x).has_value());
  EXPECT_EQ(trace, "1(2(h))");
  EXPECT_EQ(r.Routes().size(), 1u);
}

// A pool route moved to the light lane keeps its handler and shape; the
// other methods on the shape, and shapes never registered, stay as they are.
TEST_F(RouterTest, MakeLightMovesOneRegisteredRoute) {
  // The path is the shape as registered; "/core/api/requests/7" among the refused cases below
  // fails because "7" is looked up as a literal.
  EXPECT_TRUE(r_.MakeLight("GET", "/core/api/requests/:id", AlwaysReady()));
  Router::Match m = r_.Find("GET", "/core/api/requests/7");
  ASSERT_EQ(m.outcome, Router::Outcome::kFound);
  EXPECT_EQ(m.lane, Lane::kLight);
  ASSERT_NE(m.ready, nullptr);
  Exchange x;
  EXPECT_TRUE((*m.ready)(x));
  EXPECT_EQ(Resolve("GET", "/core/api/requests/7"), "GetRequest id=7");
  Router::Match other = r_.Find("DELETE", "/core/api/requests/7");
  EXPECT_EQ(other.lane, Lane::kPool);
  EXPECT_EQ(other.ready, nullptr);
  struct Case {
    std::string_view method, path;
  } missing[] = {{"POST", "/core/actions"}, {"GET", "/core/api/requests/7"}, {"GET", "/core/none"},
                 {"GET", "/core/api/folders/:other/:more"}, {"GET", "/core/resources/images"}};
  // In the folders case the shape exists under other parameter names, but only with DELETE; in the
  // images case the node is only on the way to "**" and holds no route.
  for (const Case& c : missing) EXPECT_FALSE(r_.MakeLight(c.method, c.path, AlwaysReady())) << c.method << " " << c.path;
  EXPECT_EQ(r_.Find("GET", "/core/none").outcome, Router::Outcome::kNotFound);
  // The wildcard shape moves as a whole: a path of two segments under it comes back as light.
  EXPECT_TRUE(r_.MakeLight("GET", "/core/resources/images/**", AlwaysReady()));
  EXPECT_EQ(r_.Find("GET", "/core/resources/images/a/b.png").lane, Lane::kLight);
}

}  // namespace
}  // namespace zevu::http
