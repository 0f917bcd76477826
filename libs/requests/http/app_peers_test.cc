// The sends through the running backend's interface, to httpbin.
#include <gtest/gtest.h>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "libs/common/json/types.h"
#include "tests/peers/httpbin.h"

namespace zevu::http_run::app_test {
namespace {

TEST(RequestsInterface, SendsRunThroughThePipeline) {
  peers::Httpbin bin = peers::StartHttpbin();
  test::RunningApp app("zevu-http");
  Status up = app.Start();
  ASSERT_TRUE(up) << up.error().message();
  const std::string url = bin.Url("/anything");

  // One send with a pre-script and a post-script test.
  std::string body = R"js({"protocol":"HTTP","type":"REQUEST","method":"post","url":")js" + url +
                     R"js(","body":{"type":"RAW","content":"{\"a\":1}"},"headers":[{"key":"X-Row","value":"r"}],
      "scripts":{"pre":{"enabled":true,"scriptContent":"request.headers['X-Pre'] = 'p'"},
                 "post":{"enabled":true,"scriptContent":"zevu.test('ok', () => zevu.expect(zevu.responseStatus()).eql(200))"}}})js";
  // The body mixes what the pipeline must bring together: a lower-case method, a raw JSON body, a
  // header from the request and another set by the pre-script. httpbin's /anything sends back what
  // it received, so the checks see the request as it went out.
  test::Answer a = test::Call(app.port(), "POST", "/core/api/requests/send", body);
  ASSERT_EQ(a.status, 200) << a.body;
  auto j = a.Json();
  EXPECT_EQ(j["status"], 200);
  // The answer carries the response body in Base64, so it is decoded before httpbin's JSON can be
  // parsed.
  auto decoded = json::Base64Decode(j["body"].get<std::string>());
  ASSERT_TRUE(decoded);
  auto echo = nlohmann::json::parse(*decoded);
  // Sent as "post", it arrives in upper case.
  EXPECT_EQ(echo["method"], "POST");
  EXPECT_EQ(echo["json"], nlohmann::json({{"a", 1}}));
  EXPECT_EQ(echo["headers"]["X-Pre"], "p");
  EXPECT_EQ(echo["headers"]["X-Row"], "r");
  // The post-script's test result travels in the same answer, beside the response it looked at.
  EXPECT_EQ(j["scripts"]["post"]["result"]["tests"][0]["passed"], true) << a.body;
  EXPECT_EQ(j["network"]["remoteAddress"], "127.0.0.1:" + std::to_string(bin.port));

  // Repeated sends.
  test::Answer many = test::Call(app.port(), "POST", "/core/api/requests/send/multiple?iterations=3&delay=10ms",
                                 R"({"protocol":"HTTP","type":"REQUEST","url":")" + bin.Url("/get") + R"("})");
  ASSERT_EQ(many.status, 200) << many.body;
  // Three iterations give an array of three entries, one for each send.
  EXPECT_EQ(many.Json().size(), 3u);

  // Failures.
  test::Answer no_url = test::Call(app.port(), "POST", "/core/api/requests/send", R"({"protocol":"HTTP","id":4})");
  EXPECT_EQ(no_url.status, 400) << no_url.body;
  EXPECT_EQ(no_url.Json()["code"], "REQUEST_SEND_ERROR") << no_url.body;
  EXPECT_EQ(no_url.Json()["error"], "Error due to sending request: url is required") << no_url.body;
  // Ten redirects at most, whatever the request's setting, and the answer
  // says so.
  test::Answer loop = test::Call(app.port(), "POST", "/core/api/requests/send",
                                 R"({"protocol":"HTTP","type":"REQUEST","url":")" + bin.Url("/redirect/11") +
                                     R"(","settings":{"redirect":{"maxNumbersOfRedirect":50}}})");
  // /redirect/11 needs one hop more than the ten allowed, and the setting of 50 does not raise
  // that limit. The send counts as failed, so the status is 400 and not that of the last redirect.
  EXPECT_EQ(loop.status, 400) << loop.body;
  EXPECT_EQ(loop.Json()["code"], "REQUEST_SEND_ERROR") << loop.body;
  EXPECT_NE(loop.Json()["error"].get<std::string>().find(
                "stopped after 10 redirects: at most 10 are followed, whatever maxNumbersOfRedirect says"),
            std::string::npos)
      << loop.body;
  // An empty body is refused as a bad request as well, and the backend must still stop in good
  // order afterwards.
  test::Answer no_body = test::Call(app.port(), "POST", "/core/api/requests/send", "");
  EXPECT_EQ(no_body.status, 400) << no_body.body;
  EXPECT_TRUE(app.Stop());
}

}  // namespace
}  // namespace zevu::http_run::app_test
