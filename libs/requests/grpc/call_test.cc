/*
 * Tests the request helpers as plain functions, then the handler over an in-memory SQLite
 * database. Requests are decoded from JSON, so that an absent field and one that is present but
 * empty stay separate cases. The handler tests share a fixture that joins the proto store, the
 * service and the handler. No test needs a gRPC server to answer: each handler case expects an
 * error, told apart by its code and message.
 */
#include "libs/requests/grpc/call.h"

#include <gtest/gtest.h>

#include "api/gen/grpc/types.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/json/codec.h"
#include "libs/requests/grpc/errors.h"
#include "libs/requests/grpc/handler.h"
#include "libs/requests/grpc/proto.h"
#include "libs/store/db.h"
#include "libs/store/migrate/migrate.h"

namespace zevu::grpc_run::call_test {
namespace {

// Throws instead of using ASSERT_*, which needs a function returning void. Bad JSON in a test thus
// ends that test with the decoder's message.
template <class T>
T FromJson(std::string_view text) {
  T out;
  if (auto st = json::Decode(text, out); !st) throw std::runtime_error("bad test JSON: " + st.error().message());
  return out;
}

api::GrpcRequestDto Request(std::string_view json) { return FromJson<api::GrpcRequestDto>(json); }

TEST(GrpcCall, DefaultsFillOnlyWhatIsMissing) {
  // The settings are present but partial, so the defaults must be filled in field by field: true
  // and 0 stay as given, while the absent flags get their values.
  auto r = Request(R"({"settings":{"tlsEnabled":true,"maxResponseMessageSizeMb":0}})");
  ApplyGrpcRequestDefaults(r);
  EXPECT_EQ(r.type.str(), "REQUEST");
  EXPECT_EQ(r.protocol.str(), "GRPC");
  EXPECT_EQ(r.authorization->type.str(), "NO_AUTH");
  EXPECT_TRUE(r.messages && r.metadata && r.params);
  EXPECT_EQ(r.settings->tlsEnabled, true);
  EXPECT_EQ(r.settings->maxResponseMessageSizeMb, 0);  // present: kept (counts as 10 when dialling)
  EXPECT_EQ(r.settings->serverCertificateVerificationEnabled, true);
  EXPECT_EQ(r.settings->includeDefaultValuesInResponse, true);
  EXPECT_EQ(r.settings->connectionTimeoutMs, 0);
  // Without a settings object the whole block is compared, so a field added to the defaults is
  // covered here as well.
  auto bare = Request("{}");
  ApplyGrpcRequestDefaults(bare);
  EXPECT_EQ(bare.settings, DefaultGrpcRequestSettings());
}

TEST(GrpcCall, ChecksInOrder) {
  const char* method = R"("method":{"serviceName":"a.S","name":"M","type":"UNARY"})";
  struct Case {
    std::string json;
    const char* error;  // null: passes
  };
  // Several rows break more than one rule, and the expected text pins which check answers first:
  // {"url":"h","proto":0} has no method either, yet the proto id is reported. A url of three
  // spaces passes these checks and is refused later, when the target is resolved.
  const Case cases[] = {
      {"{}", "url is required"},
      {R"({"url":""})", "url is required"},
      {R"({"url":"   ","proto":1,)" + std::string(method) + R"(,"messages":[{"payload":"{}"}]})", nullptr},
      {R"({"url":"h","proto":0})", "proto id must be positive"},
      {R"({"url":"h","proto":-4})", "proto id must be positive"},
      {R"({"url":"h"})", "method is required"},
      {R"({"url":"h","method":{"name":"M","type":"UNARY"}})", "method.serviceName is required"},
      {R"({"url":"h","method":{"serviceName":"a.S","type":"UNARY"}})", "method.name is required"},
      {R"({"url":"h","method":{"serviceName":"a.S","name":"M"}})", "method.type is required"},
      {R"({"url":"h",)" + std::string(method) + R"(,"messages":[{"payload":"  "}]})",
       "enabled message payload is required"},
      {R"({"url":"h",)" + std::string(method) + R"(,"messages":[{"payload":"{}"},{"payload":"{}"}]})",
       "UNARY requires exactly one enabled message"},
      {R"({"url":"h",)" + std::string(method) + R"(,"messages":[{"payload":"{}"},{"enabled":false,"payload":""}]})",
       nullptr},
      {R"({"url":"h","method":{"serviceName":"a.S","name":"M","type":"SERVER_STREAMING"},"messages":[]})",
       "SERVER_STREAMING requires exactly one enabled message"},
      {R"({"url":"h","method":{"serviceName":"a.S","name":"M","type":"CLIENT_STREAMING"},"messages":[]})",
       "CLIENT_STREAMING requires at least one enabled message"},
      {R"({"url":"h","method":{"serviceName":"a.S","name":"M","type":"BIDI_STREAMING"},"messages":[{"payload":"{}"}]})",
       "BIDI_STREAMING requires websocket connection via /app/grpc/connect"},
  };
  for (const Case& c : cases) {
    auto st = ValidateRequest(Request(c.json));
    // The streamed text is evaluated only when the expectation fails, so error() is not read from
    // a success.
    if (c.error == nullptr) {
      EXPECT_TRUE(st) << c.json << ": " << st.error().message();
    } else {
      ASSERT_FALSE(st) << c.json;
      EXPECT_EQ(st.error().message(), c.error) << c.json;
    }
  }
  // This request has no messages either, but the expected answer is about its type.
  auto unary = Request(R"({"url":"h",)" + std::string(method) + "}");
  EXPECT_EQ(ValidateStreamingRequest(unary).error().message(),
            "method.type must be a streaming type (SERVER_STREAMING, CLIENT_STREAMING or BIDI_STREAMING)");
}

TEST(GrpcCall, EnabledMessagesBySequenceStable) {
  auto r = Request(R"({"messages":[{"payload":"c","sequence":2},{"payload":"a"},{"payload":"x","enabled":false},
                                   {"payload":"d","sequence":2},{"payload":"b","sequence":0},{"payload":"z","sequence":-1}]})");
  std::string order;
  for (const auto& m : EnabledMessages(r.messages)) order += *m.payload;
  // An absent sequence counts as 0, so "a" ties with "b" and stays ahead of it by input order. z
  // (-1) comes first, then a and b (0), then c and d (both 2, again in input order); x is disabled
  // and dropped.
  EXPECT_EQ(order, "zabcd");
  EXPECT_TRUE(EnabledMessages(std::nullopt).empty());
  EXPECT_EQ(MethodFullName(api::GrpcMethodDto{.name = "M", .serviceName = "a.b.S"}), "/a.b.S/M");
}

TEST(GrpcCall, OutgoingMetadataAndAuthorization) {
  auto rows = R"("metadata":[{"key":"X-Trace","value":"1"},{"key":"x-trace","value":"2"},{"key":"","value":"e"},
                 {"key":"off","value":"v","enabled":false},{"key":"Authorization","value":"mine"},{"key":"k"}])";
  auto plain = BuildOutgoingMetadata(Request("{" + std::string(rows) + "}"));
  // The two spellings of X-Trace fold into one key with both values in row order. The empty key
  // and the disabled row are gone, and a key without a value is sent with an empty string.
  EXPECT_EQ(plain, (OutgoingMetadata{{"x-trace", {"1", "2"}}, {"authorization", {"mine"}}, {"k", {""}}}));
  auto bearer = BuildOutgoingMetadata(
      Request("{" + std::string(rows) + R"(,"authorization":{"type":"BEARER","token":"t0k"}})"));
  EXPECT_EQ(bearer["authorization"], std::vector<std::string>{"Bearer t0k"});
  auto basic = BuildOutgoingMetadata(Request(R"({"authorization":{"type":"BASIC","password":"pw"}})"));
  // A missing username does not stop Basic authorization when a password is given; with both
  // present but empty, as in the next case, no header is made.
  EXPECT_EQ(basic["authorization"], std::vector<std::string>{"Basic OnB3"});
  auto empty = BuildOutgoingMetadata(Request(R"({"authorization":{"type":"BASIC","username":"","password":""}})"));
  // Uses contains because operator[] would insert the very key whose absence is checked.
  EXPECT_FALSE(empty.contains("authorization"));
  // A type with no header of its own adds nothing and is no error.
  auto aws = BuildOutgoingMetadata(Request(R"({"authorization":{"type":"AWS_SIGNATURE"}})"));
  EXPECT_TRUE(aws.empty());
}

// After recording the failure, falls back to a static empty value so that the caller's next
// comparison does not dereference null. The reference may point into err, so read it while that
// error is alive.
const apierror::APIError& Api(const Error& err) {
  static const apierror::APIError kNone{};
  const apierror::APIError* e = apierror::FromError(err);
  EXPECT_NE(e, nullptr) << err.message();
  return e ? *e : kNone;
}

// gtest builds a new fixture for each test, so stored definitions and their ids do not carry over.
// The migrations run before anything uses the database, and a failure throws because ASSERT_*
// cannot be used in a constructor. db_ is declared first and so destroyed last, after the objects
// built over it.
class GrpcHandlerTest : public ::testing::Test {
 protected:
  GrpcHandlerTest() : db_(*store::DB::Open("sqlite", ":memory:")) {
    if (auto st = store::migrate::Run(&db_, log::Logger()); !st) throw std::runtime_error(st.error().message());
    protos_ = std::make_shared<ProtoSourceService>(store::repository::GrpcProtoRepository(db_));
    service_ = std::make_shared<GrpcService>(nullptr, protos_, nullptr, log::Logger());
    ops_ = std::make_unique<GrpcHandler>(service_, protos_, log::Logger());
  }
  store::DB db_;
  std::shared_ptr<ProtoSourceService> protos_;
  std::shared_ptr<GrpcService> service_;
  std::unique_ptr<GrpcHandler> ops_;
  Context ctx_ = Context::Background();
};

TEST_F(GrpcHandlerTest, MethodListingNeedsExactlyOneSource) {
  // No source, an id of 0 with a blank url, and both sources at once must all get the same answer.
  for (auto params : {api::GetGrpcMethodsParams{}, api::GetGrpcMethodsParams{.ProtoSourceId = 0, .Url = "  "},
                      api::GetGrpcMethodsParams{.ProtoSourceId = 3, .Url = "localhost:1"}}) {
    auto got = ops_->GetGrpcMethods(ctx_, {params});
    ASSERT_FALSE(got);
    EXPECT_EQ(Api(got.error()).code, "VALIDATION_ERROR");
    EXPECT_NE(Api(got.error()).message.find("exactly one of protoSourceId or url must be provided"), std::string::npos);
  }
  auto missing = ops_->GetGrpcMethods(ctx_, {api::GetGrpcMethodsParams{.ProtoSourceId = 9}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(Api(missing.error()).code, "FILE_NOT_FOUND");
  // The id must be stored as int64_t: std::get throws for another alternative.
  EXPECT_EQ(std::get<int64_t>(Api(missing.error()).details.at("protoId")), 9);
  // The stored definitions' operations without a body reader.
  EXPECT_EQ(Api(ops_->CreateGrpcProto(ctx_, {}).error()).code, "VALIDATION_ERROR");
  EXPECT_EQ(Api(ops_->DeleteGrpcProto(ctx_, {.Id = 4}).error()).code, "FILE_NOT_FOUND");
  EXPECT_EQ(Api(ops_->GetGrpcProto(ctx_, {.Id = 4}).error()).code, "FILE_NOT_FOUND");
}

TEST_F(GrpcHandlerTest, CallsThatCannotBeSentAreAnsweredByKind) {
  auto send = [&](std::string_view json) { return ops_->SendGrpcRequest(ctx_, {Request(json)}); };
  // Without a body the parameters are invalid; an empty JSON object is a body, and fails as a
  // request that cannot be sent.
  EXPECT_EQ(Api(ops_->SendGrpcRequest(ctx_, {}).error()).code, "VALIDATION_ERROR");
  auto no_url = send("{}");
  EXPECT_EQ(Api(no_url.error()).code, "REQUEST_SEND_ERROR");
  EXPECT_EQ(Api(no_url.error()).message, "Error due to sending request: url is required");
  auto no_proto = send(R"({"url":"localhost:1","proto":77,"method":{"serviceName":"a.S","name":"M","type":"UNARY"},
                           "messages":[{"payload":"{}"}]})");
  EXPECT_EQ(Api(no_proto.error()).message, "Error due to sending request: proto file not found");
  // Passes the url check, which looks only for an empty string, and fails when the target is
  // resolved.
  auto spaces = send(R"({"url":"   ","method":{"serviceName":"a.S","name":"M","type":"UNARY"},"messages":[{"payload":"{}"}]})");
  EXPECT_EQ(Api(spaces.error()).message, "Error due to sending request: target is empty");
  // A real definition gets the lookup past the proto and the service, so that only the method name
  // can fail. The id is read from the result, not assumed.
  auto stored = protos_->Create(ctx_, "syntax = \"proto3\"; package p; message M {} service S { rpc Do(M) returns (M); }",
                                std::nullopt);
  ASSERT_TRUE(stored);
  auto wrong = send(R"({"url":"localhost:1","proto":)" + std::to_string(*stored->id) +
                    R"(,"method":{"serviceName":"p.S","name":"Nope","type":"UNARY"},"messages":[{"payload":"{}"}]})");
  EXPECT_EQ(Api(wrong.error()).message, "Error due to sending request: method Nope not found in service p.S");
}

}  // namespace
}  // namespace zevu::grpc_run::call_test
