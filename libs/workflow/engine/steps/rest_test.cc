// The request step on its own, over a request service that answers what
// the test set (testing/fakes.h).
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "libs/common/model/gen/HttpRequestDto.h"
#include "libs/common/model/gen/RawHttpBody.h"
#include "libs/core/registry.h"
#include "libs/core/steps.h"
#include "libs/requests/params/service.h"
#include "libs/workflow/context/store.h"
#include "libs/workflow/engine/steps/document.h"
#include "libs/workflow/engine/steps/read_all.h"
#include "libs/workflow/engine/steps/read_message.h"
#include "libs/workflow/engine/placeholders.h"
#include "libs/workflow/engine/steps/rest.h"
#include "libs/workflow/engine/steps/send_message.h"
#include "libs/workflow/engine/steps/sql.h"
#include "libs/workflow/engine/steps/steps.h"
#include "libs/workflow/engine/steps/sub_scenario.h"
#include "libs/workflow/engine/steps/testing/call.h"
#include "libs/workflow/engine/steps/testing/fakes.h"
#ifdef ZEVU_STEPS_HAVE_SCRIPT
#include "libs/requests/script/engine.h"
#include "libs/workflow/engine/steps/script.h"
#endif

namespace zevu::workflow::steps {
namespace {

using namespace std::chrono_literals;
using testing::Call;
using testing::GraphOf;
using testing::Answer;
using testing::Answering;

TEST(RestStep, SendsTheStoredRequestWithRunVariablesAndBindsTheAnswer) {
  auto store = std::make_shared<context::Store>();
  store->MergeVariables(8, {{"id", vars::Value(int64_t{42})}, {"token", vars::Value("t-1")}, {"old", vars::Value("keep")}});
  auto service = std::make_shared<Answering>();
  service->stored.url = "http://svc.test/users/%{id}?t=%{token}";
  service->stored.headers = std::vector<api::HttpHeader>{{.key = "X-Token", .value = "%{token}"}};
  service->answer = Answer(200, R"({"data":{"id":5,"name":null,"tags":[1]},"n":1.5})",
                           {{"Content-Type", "application/json"}, {"X-Empty", ""}});
  RestExecutor rest({.requests = service,
                     .collection_of = [](const Context&, int64_t id) -> Result<int64_t> {
                       if (id == 4) return Fail("not allowed");
                       return id == 2 ? 20 : 10;
                     },
                     .context_store = store});
  auto node = [](std::string props) { return R"({"uuid":"r1","type":"REST","properties":)" + props + "}"; };
  auto ok = Call(node(R"({"type":"REST","requestId":1,"collectionId":10,)"
                      R"("bindingRules":"{\"data.id\":\"%{userId}\",\"data.name\":\"nobody\",\"data.tags\":\"tags\",)"
                      R"(\"missing.path\":\"x\",\"n\":null}",)"
                      R"("headersBindingRules":[{"header":"content-type","propertyName":"%{ ct }"},)"
                      R"({"header":"X-Empty","propertyName":"old"},{"enabled":false,"header":"content-type",)"
                      R"("propertyName":"off"},{"header":"content-type"}]})"),
                 8)
                .Run(rest);
  ASSERT_TRUE(ok) << ok.error().message();
  ASSERT_EQ(service->sent.size(), 1u);
  EXPECT_EQ(service->sent[0].url.value_or(""), "http://svc.test/users/42?t=t-1");
  EXPECT_EQ(service->sent[0].headers->at(0).value.value_or(""), "t-1");
  auto vars = *store->GetContextMap(8);
  EXPECT_EQ(vars.at("userId"), vars::Value(5.0)) << "JSON numbers bind as doubles";
  EXPECT_TRUE(vars.at("nobody").is_null());
  EXPECT_EQ(vars::ToJson(vars.at("tags")).value_or(""), "[1]");
  EXPECT_EQ(vars.at("ct"), vars::Value("application/json"));
  EXPECT_EQ(vars.at("old"), vars::Value("keep")) << "an empty header binds nothing";
  EXPECT_FALSE(vars.contains("off"));
  EXPECT_FALSE(vars.contains("x"));

  // Rules with a value that is no text bind nothing from the body; the
  // headers still bind; a list body binds nothing.
  auto mixed = RestResponseBindings(R"({"data.id":"a","n":5})",
                                    std::vector<api::HeaderBindingRuleDto>{{.header = "CONTENT-TYPE", .propertyName = "h"}},
                                    Answer(200, R"({"data":{"id":1},"n":2})", {{"Content-Type", "text/plain"}}));
  EXPECT_EQ(vars::ToJson(vars::Value(mixed)).value_or(""), R"({"h":"text/plain"})");
  EXPECT_TRUE(RestResponseBindings(R"({"a":"a"})", std::nullopt, Answer(200, "[1]")).empty());
  EXPECT_TRUE(RestResponseBindings(R"({"a":"a"})", std::nullopt, Answer(200, "not json")).empty());

  struct Fault {
    std::string props, text;
  } faults[] = {
      {R"({})", "REST: requestId is required"},
      {R"({"collectionId":10})", "REST: requestId is required"},
      {R"({"requestId":1})", "REST: collectionId is required"},
      {R"({"requestId":2,"collectionId":10})", "REST: request 2 does not belong to collection 10"},
      {R"({"requestId":4,"collectionId":10})", "REST: load request: not allowed"},
      {R"({"requestId":3,"collectionId":10})", "REST: build request DTO: request not found"},
      {R"({"requestId":"1","collectionId":10})", "REST node r1: error reading 'requestId'"},
  };
  for (const Fault& f : faults) {
    auto got = Call(node(f.props), 8).Run(rest);
    ASSERT_FALSE(got) << f.props;
    EXPECT_TRUE(got.error().message().starts_with(f.text)) << got.error().message();
  }
  service->answer = Answer(404, R"({"data":{"id":9}})");
  auto missing = Call(node(R"({"requestId":1,"collectionId":10,"bindingRules":"{\"data.id\":\"userId\"}"})"), 8).Run(rest);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "REST: HTTP status 404");
  EXPECT_EQ(store->GetContextMap(8)->at("userId"), vars::Value(5.0)) << "a failed step binds nothing";
  service->answer = Answer(302, R"({"data":{"id":7}})");
  ASSERT_TRUE(Call(node(R"({"requestId":1,"collectionId":10,"bindingRules":"{\"data.id\":\"userId\"}"})"), 8).Run(rest));
  EXPECT_EQ(store->GetContextMap(8)->at("userId"), vars::Value(7.0));
  service->answer = Fail(Error("request send error: connection refused"));
  auto down = Call(node(R"({"requestId":1,"collectionId":10})"), 8).Run(rest);
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().message(), "REST: send: request send error: connection refused");

  RestExecutor bare({});
  auto unconfigured = Call(node(R"({"requestId":1,"collectionId":10})"), 8).Run(bare);
  ASSERT_FALSE(unconfigured);
  EXPECT_EQ(unconfigured.error().message(), "REST executor is not configured");
  EXPECT_EQ(UrlForLog("https://u:p@svc.test:8/a/b?token=1#x"), "https://svc.test:8/a/b");
  EXPECT_EQ(UrlForLog("http://svc.test/a@b"), "http://svc.test/a@b");
}

// A body that writes a large run variable many times is refused before
// anything is sent, with the step's error; it does not grow without end.
TEST(RestStep, ASubstitutionPastItsBoundFailsTheStepAndSendsNothing) {
  auto store = std::make_shared<context::Store>();
  store->MergeVariables(8, {{"v", vars::Value(std::string(1u << 20, 'x'))}});
  auto service = std::make_shared<Answering>();
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "%{v}";
  api::RawHttpBody raw;
  raw.type = api::HttpBodyType("RAW");
  raw.content = forty;
  api::HttpBody body;
  ASSERT_TRUE(body.FromRawHttpBody(raw));
  service->stored.url = "http://svc.test/x";
  service->stored.body = body;
  RestExecutor rest({.requests = service,
                     .collection_of = [](const Context&, int64_t) -> Result<int64_t> { return 10; },
                     .context_store = store});
  auto got = Call(R"({"uuid":"r1","type":"REST","properties":{"type":"REST","requestId":1,"collectionId":10}})", 8)
                 .Run(rest);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(engine::kErrSubstitutionTooLarge));
  EXPECT_EQ(got.error().message(), "REST: run variable placeholders would make the text too large: more than 16 MiB");
  EXPECT_TRUE(service->sent.empty());
  // Sixteen times fit.
  raw.content = forty.substr(0, 16 * 4);
  ASSERT_TRUE(body.FromRawHttpBody(raw));
  service->stored.body = body;
  ASSERT_TRUE(Call(R"({"uuid":"r1","type":"REST","properties":{"type":"REST","requestId":1,"collectionId":10}})", 8)
                  .Run(rest));
  ASSERT_EQ(service->sent.size(), 1u);
}

}  // namespace
}  // namespace zevu::workflow::steps
