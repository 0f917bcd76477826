#include "libs/requests/http/handler.h"

#include <gtest/gtest.h>

#include "api/gen/requests/types.h"
#include "libs/common/errors/apierror.h"
#include "libs/requests/http/pipeline.h"
#include "libs/requests/http/test_support.h"

namespace zevu::http_run::handler_test {
namespace {

using testing::FromJson;

struct OneStoredRequest : StoredRequests {
  Result<api::HttpRequestDto> GetRequestDTO(const Context&, int64_t id) const override {
    if (id != 5) return Fail(kErrRequestNotFound);
    return FromJson<api::HttpRequestDto>(R"({"id":5,"url":"http://stored/","protocol":"HTTP","type":"REQUEST"})");
  }
};

// "k=v;…" of the details that are texts or whole numbers.
std::string DetailsText(const apierror::Details& d) {
  std::string out;
  for (const auto& [k, v] : d) {
    out += k + "=";
    if (const auto* s = std::get_if<std::string>(&v)) out += *s;
    else if (const auto* i = std::get_if<int64_t>(&v)) out += std::to_string(*i);
    else out += "?";
    out += ";";
  }
  return out;
}

const apierror::APIError& ApiError(const Error& err) {
  static const apierror::APIError kNone{};
  const apierror::APIError* e = apierror::FromError(err);
  EXPECT_NE(e, nullptr) << err.message();
  return e ? *e : kNone;
}

class SendOperationsTest : public ::testing::Test {
 protected:
  SendOperationsTest()
      : logs_(std::make_shared<testing::LogLines>()),
        service_(std::make_shared<RequestService>(nullptr, NewScriptService(nullptr), std::make_shared<OneStoredRequest>(),
                                                  log::Logger(logs_))),
        ops_(service_, log::Logger(logs_)) {}

  static api::RequestDto Envelope(std::string_view json) { return FromJson<api::RequestDto>(json); }

  std::shared_ptr<testing::LogLines> logs_;
  std::shared_ptr<RequestService> service_;
  SendOperations ops_;
  Context ctx_ = Context::Background();
};

TEST_F(SendOperationsTest, FailuresAreAnsweredWithTheirCodes) {
  struct Case {
    const char* name;
    std::optional<std::string> body;
    int64_t iterations;  // 0: SendRequest
    int status;
    const char* code;
    const char* message;
    const char* details;
  };
  const Case cases[] = {
      {"no body", std::nullopt, 0, 400, "VALIDATION_ERROR", "Exception thrown due to validation. invalid request body",
       "field=body;"},
      {"no url", R"({"protocol":"HTTP","type":"HttpRequestDto","method":"GET"})", 0, 400, "REQUEST_SEND_ERROR",
       "Error due to sending request: url is required", ""},
      {"no url, with an id", R"({"protocol":"HTTP","type":"HttpRequestDto","id":7})", 0, 400, "REQUEST_SEND_ERROR",
       "Error due to sending request: url is required", "requestId=7;"},
      {"content that is no HTTP request", R"({"protocol":"HTTP","type":"HttpRequestDto","headers":"x"})", 0, 400,
       "VALIDATION_ERROR", "Exception thrown due to validation. invalid request body", "field=body;"},
      {"unsupported body", R"({"protocol":"HTTP","type":"HttpRequestDto","url":"http://h/","body":{"type":"XML"}})", 0,
       400, "REQUEST_SEND_ERROR", "Error due to sending request: unsupported body type: XML", ""},
      {"too many sends", R"({"protocol":"HTTP","type":"HttpRequestDto","url":"http://h/"})", 1001, 400,
       "VALIDATION_ERROR", "Exception thrown due to validation. too many iterations: at most 1000 sends at a time",
       "field=iterations;"},
      {"several sends without url", R"({"protocol":"HTTP","type":"HttpRequestDto","id":7})", 3, 400,
       "REQUEST_SEND_ERROR", "Error due to sending request: url is required", ""},
  };
  for (const auto& c : cases) {
    std::optional<api::RequestDto> body;
    if (c.body) body = Envelope(*c.body);
    Error err("none");
    if (c.iterations == 0) {
      auto r = ops_.SendRequest(ctx_, api::SendRequestRequestObject{.Body = body});
      ASSERT_FALSE(r) << c.name;
      err = r.error();
    } else {
      auto r = ops_.SendRequestMultiple(
          ctx_, api::SendRequestMultipleRequestObject{.Params = {.Iterations = c.iterations}, .Body = body});
      ASSERT_FALSE(r) << c.name;
      err = r.error();
    }
    const auto& e = ApiError(err);
    EXPECT_EQ(e.status, c.status) << c.name;
    EXPECT_EQ(e.code, c.code) << c.name;
    EXPECT_EQ(e.message, c.message) << c.name;
    EXPECT_EQ(DetailsText(e.details), c.details) << c.name;
  }
  EXPECT_EQ(logs_->all(), "") << "none of these failures is logged";
}

TEST_F(SendOperationsTest, StoredRequestsComeFromTheirStore) {
  auto found = service_->GetRequestDTO(ctx_, 5);
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(found->url, "http://stored/");
  auto missing = service_->GetRequestDTO(ctx_, 6);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(kErrRequestNotFound));
  RequestService without(nullptr, nullptr, nullptr, log::Logger(logs_));
  EXPECT_TRUE(without.GetRequestDTO(ctx_, 5).error().Is(kErrRequestNotFound));
}

class PipelineTest : public ::testing::Test {
 protected:
  PipelineTest()
      : logs_(std::make_shared<testing::LogLines>()),
        service_(std::make_shared<RequestService>(store_.params, NewScriptService(store_.params), nullptr,
                                                  log::Logger(logs_))) {
    store_.params->SetRestRunner(service_);
  }

  Result<api::HttpResponseDto> Send(std::string_view json) {
    return service_->SendRequest(Context::Background(), FromJson<api::HttpRequestDto>(json));
  }

  testing::ParamsStore store_;
  std::shared_ptr<testing::LogLines> logs_;
  std::shared_ptr<RequestService> service_;
};

TEST_F(PipelineTest, AnEmptyUrlFailsAfterThePreScriptWithoutALogLine) {
  auto r = Send(R"js({"url":"http://127.0.0.1:1/","scripts":{
      "pre":{"enabled":true,"scriptContent":"request.url = ''"},
      "post":{"enabled":true,"scriptContent":"zevu.globals.set('post', 'ran')"}}})js");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "request send error: url is required");
  EXPECT_TRUE(r.error().Is(kErrRequestSend));
  EXPECT_EQ(logs_->all(), "");
  EXPECT_TRUE(store_.params->GetUserParameters(Context::Background())->empty()) << "the post-script never ran";
}

TEST_F(PipelineTest, FailuresAreLoggedWithMethodAndHostButNeverTheUrl) {
  struct Case {
    const char* request;
    const char* error;
    const char* log;
  };
  const Case cases[] = {
      {R"({"url":"http://127.0.0.1:1/private/path?key=SECRET","method":"GE T"})",
       "request send error: invalid method \"GE T\"",
       "error REST SendRequest: build request failed method=\"GE T\" host=\"127.0.0.1:1\" "
       "error=\"invalid method \\\"GE T\\\"\"\n"},
      {R"({"url":"ftp://127.0.0.1/SECRET"})", "request send error: unsupported protocol scheme \"ftp\"",
       "error REST SendRequest: build request failed method=\"GET\" error=\"unsupported protocol scheme \\\"ftp\\\"\"\n"},
      {R"({"url":"http://127.0.0.1:1/private?key=SECRET","body":{"type":"RAW","content":"SECRET"}})",
       "request send error: Failed to connect to 127.0.0.1 port 1", "error REST SendRequest: HTTP request failed "
       "method=\"GET\" host=\"127.0.0.1:1\" error=\"Failed to connect to 127.0.0.1 port 1"},
      {R"({"url":"http://127.0.0.1:1/SECRET","settings":{"ssl":{"cipherSuites":["NOPE"]}}})",
       "request send error: unknown cipher suite \"NOPE\"",
       "error REST SendRequest: HTTP request failed method=\"GET\" host=\"127.0.0.1:1\" "
       "error=\"unknown cipher suite \\\"NOPE\\\"\"\n"},
  };
  for (const auto& c : cases) {
    auto logs = std::make_shared<testing::LogLines>();
    RequestService service(nullptr, nullptr, nullptr, log::Logger(logs));
    auto r = service.SendRequest(Context::Background(), FromJson<api::HttpRequestDto>(c.request));
    ASSERT_FALSE(r) << c.request;
    EXPECT_TRUE(r.error().message().starts_with(c.error)) << r.error().message();
    EXPECT_TRUE(logs->all().starts_with(c.log)) << logs->all();
    EXPECT_EQ(logs->all().find("SECRET"), std::string::npos) << logs->all();
    EXPECT_EQ(logs->all().find("private"), std::string::npos) << logs->all();
  }
}

TEST_F(PipelineTest, AParameterThatCannotBeResolvedFailsTheSend) {
  // The REST value's stored request is not found: there is no store.
  auto r = Send(R"({"url":"http://127.0.0.1:1/{{p}}",
      "params":[{"key":"p","value":{"type":"REST","requestId":5,"jsonPath":"$.a"}}]})");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kErrRequestSend)) << r.error().message();
  EXPECT_NE(r.error().message().find("\"p\""), std::string::npos) << r.error().message();
}

}  // namespace
}  // namespace zevu::http_run::handler_test
