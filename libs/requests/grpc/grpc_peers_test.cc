// The gRPC requests against test servers of our own (test_server.h):
// every call kind from an uploaded definition and by reflection (v1 and
// v1alpha), method listings, errors by kind, TLS with and without the
// certificate check, the message size limit, metadata and scripts.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "api/gen/grpc/types.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/json/codec.h"
#include "libs/requests/grpc/call.h"
#include "libs/requests/grpc/errors.h"
#include "libs/requests/grpc/handler.h"
#include "libs/requests/grpc/proto.h"
#include "libs/requests/grpc/scripts.h"
#include "libs/requests/grpc/test_server.h"
#include "libs/requests/script/service.h"
#include "libs/store/db.h"
#include "libs/store/migrate/migrate.h"

namespace zevu::grpc_run::peers_test {
namespace {

using testing::Reflection;
using testing::TestServer;

std::string EchoProto() {
  std::ifstream in(ZEVU_GRPC_TESTDATA "/echo.proto");
  std::stringstream s;
  s << in.rdbuf();
  // A file that cannot be opened leaves the stream empty, so this one check covers both a missing
  // and an empty file. It throws because the function returns a value, where a fatal assertion
  // cannot be used.
  if (s.str().empty()) throw std::runtime_error("testdata/echo.proto is missing");
  return s.str();
}

// Decodes JSON into a T and throws on bad input, so a mistake in the test data ends the test at
// once instead of running it with a half-filled request.
template <class T>
T FromJson(std::string_view text) {
  T out;
  if (auto st = json::Decode(text, out); !st) throw std::runtime_error("bad test JSON: " + st.error().message());
  return out;
}

const apierror::APIError& Api(const Error& err) {
  // The fallback outlives the call, so callers may read code and message even after the
  // expectation has failed.
  static const apierror::APIError kNone{};
  const apierror::APIError* e = apierror::FromError(err);
  EXPECT_NE(e, nullptr) << err.message();
  return e ? *e : kNone;
}

// "TYPE DIRECTION payload" of each event, in order.
std::vector<std::string> Events(const api::GrpcResponseDto& r) {
  std::vector<std::string> out;
  int64_t seq = 0;
  // The events are optional; an absent list counts as empty. value_or returns a temporary that the
  // loop keeps alive until it ends.
  for (const auto& e : r.events.value_or(std::vector<api::GrpcStreamEventDto>{})) {
    // Sequences must start at 1 and rise without gaps, whichever events a call produces.
    EXPECT_EQ(e.sequence, ++seq);
    out.push_back(e.type->str() + " " + e.direction->str() + (e.payload ? " " + *e.payload : ""));
  }
  return out;
}

// Builds the service and the handler over a fresh in-memory database for each test. Both share
// protos_, so a definition stored through Upload is visible to calls made through either of them.
class GrpcPeers : public ::testing::Test {
 protected:
  GrpcPeers() : db_(*store::DB::Open("sqlite", ":memory:")) {
    // Constructors cannot use fatal assertions, so setup failures are thrown. The migrations must
    // run before a definition is stored, since the database starts out empty.
    if (auto st = store::migrate::Run(&db_, log::Logger()); !st) throw std::runtime_error(st.error().message());
    protos_ = std::make_shared<ProtoSourceService>(store::repository::GrpcProtoRepository(db_));
    auto base = std::make_shared<script::ScriptService>(nullptr);
    service_ = std::make_shared<GrpcService>(nullptr, protos_, std::make_shared<GrpcScriptService>(base), log::Logger());
    ops_ = std::make_unique<GrpcHandler>(service_, protos_, log::Logger());
  }

  // Stores the echo definition and returns its id, which Request puts under "proto". Tests that
  // leave the id out make the service ask the server by reflection instead.
  int64_t Upload() {
    auto created = protos_->Create(ctx_, EchoProto(), std::nullopt);
    if (!created) throw std::runtime_error(created.error().message());
    return *created->id;
  }

  // A request to `method` of zevu.test.Echo; `extra` is JSON members to add.
  api::GrpcRequestDto Request(const std::string& target, std::optional<int64_t> proto, std::string_view method,
                              std::string_view type, std::string_view messages, std::string_view extra = "") {
    // The pieces are joined without escaping, so target, method and type must hold nothing that
    // JSON would need escaped. A payload is itself JSON inside a JSON string, which is why the
    // callers write \" within raw strings.
    std::string json = R"({"url":")" + target + R"(","method":{"serviceName":"zevu.test.Echo","name":")" +
                       std::string(method) + R"(","type":")" + std::string(type) + R"("},"messages":)" +
                       std::string(messages);
    if (proto) json += R"(,"proto":)" + std::to_string(*proto);
    if (!extra.empty()) json += "," + std::string(extra);
    json += "}";
    return FromJson<api::GrpcRequestDto>(json);
  }

  // Declared first, so it is built before the services that rest on it and destroyed after them.
  store::DB db_;
  std::shared_ptr<ProtoSourceService> protos_;
  std::shared_ptr<GrpcService> service_;
  std::unique_ptr<GrpcHandler> ops_;
  Context ctx_ = Context::Background();
};

TEST_F(GrpcPeers, EachCallKindFromAnUploadedDefinition) {
  // Default options give a server without reflection, so the calls in this test can succeed only
  // through the uploaded definition.
  TestServer server({});
  const int64_t id = Upload();

  // The payload has a field the definition lacks, and the metadata sets one key twice in different
  // case and an authorization that competes with the request's own authorization block.
  auto unary = service_->SendGrpcRequest(
      ctx_, Request(server.target(), id, "Unary", "UNARY", R"([{"payload":"{\"text\":\"hi\",\"unknown\":1}"}])",
                    R"("metadata":[{"key":"X-Trace","value":"a"},{"key":"x-trace","value":"b"},
                                   {"key":"authorization","value":"mine"},{"key":"off","value":"x","enabled":false}],
                       "authorization":{"type":"BEARER","token":"t0k"})"));
  ASSERT_TRUE(unary) << unary.error().message();
  EXPECT_EQ(unary->status->code, 0);
  EXPECT_EQ(unary->status->message, "");
  // The outbound event shows the message as encoded from the definition, not as typed: "unknown"
  // is gone and the default count of 0 is written out. The server's answer comes before its
  // metadata in this list.
  EXPECT_EQ(Events(*unary), (std::vector<std::string>{R"(MESSAGE OUTBOUND {"text":"hi","count":0})",
                                                      R"(MESSAGE INBOUND {"text":"hi","count":1})",
                                                      "METADATA INBOUND", "TRAILERS INBOUND", "COMPLETE INBOUND"}));
  // Both spellings of the key reach the server as one, with the values in request order. The
  // bearer token replaces the "mine" given in the metadata.
  EXPECT_EQ(unary->metadata->at("echo-x-trace"), "a,b");
  EXPECT_EQ(unary->metadata->at("echo-authorization"), "Bearer t0k");
  EXPECT_EQ(unary->trailers->at("served-by"), "unary");
  // Recomputes the reported size from the events: the length of each payload text plus the decoded
  // length of each raw part. Events without a payload add nothing for it.
  int64_t size = 0;
  for (const auto& e : *unary->events) {
    size += static_cast<int64_t>(e.payload.value_or("").size());
    if (e.raw) size += static_cast<int64_t>(json::Base64Decode(*e.raw)->size());
  }
  EXPECT_EQ(unary->size, size);
  // A script that was not given is still reported, as a disabled one.
  EXPECT_EQ(unary->scripts->pre->enabled, false);

  // A count of 3 yields one outbound message, three inbound ones, trailers and completion, six
  // events in all.
  auto split = service_->SendGrpcRequest(
      ctx_, Request(server.target(), id, "Split", "SERVER_STREAMING", R"([{"payload":"{\"text\":\"s\",\"count\":3}"}])"));
  ASSERT_TRUE(split) << split.error().message();
  auto ev = Events(*split);
  // No header metadata here (nothing to echo): no METADATA event.
  ASSERT_EQ(ev.size(), 6u) << ::testing::PrintToString(ev);
  EXPECT_EQ(ev[1], R"(MESSAGE INBOUND {"text":"s-0","count":0})");
  EXPECT_EQ(ev[3], R"(MESSAGE INBOUND {"text":"s-2","count":2})");
  EXPECT_EQ(ev[4], "TRAILERS INBOUND");
  EXPECT_EQ(ev[5], "COMPLETE INBOUND");

  // With defaults left out, both directions change: the empty text is missing from the outbound
  // message, and the count of 0 from the inbound one. The text "-0" is the empty text followed by
  // the index.
  auto lean = service_->SendGrpcRequest(
      ctx_, Request(server.target(), id, "Split", "SERVER_STREAMING", R"([{"payload":"{\"count\":1}"}])",
                    R"("settings":{"includeDefaultValuesInResponse":false})"));
  ASSERT_TRUE(lean) << lean.error().message();
  EXPECT_EQ(Events(*lean)[0], "MESSAGE OUTBOUND {\"count\":1}");
  EXPECT_EQ(Events(*lean)[1], "MESSAGE INBOUND {\"text\":\"-0\"}");

  // "c" is listed first but goes out last because of its sequence 2. "a" has no sequence and still
  // precedes "b" with 0, and the disabled "x" is not sent. Three outbound events take indexes 0 to
  // 2, so the joined answer is at 3.
  auto join = service_->SendGrpcRequest(
      ctx_, Request(server.target(), id, "Join", "CLIENT_STREAMING",
                    R"([{"payload":"{\"text\":\"c\"}","sequence":2},{"payload":"{\"text\":\"a\"}"},
                        {"payload":"{\"text\":\"x\"}","enabled":false},{"payload":"{\"text\":\"b\"}","sequence":0}])"));
  ASSERT_TRUE(join) << join.error().message();
  EXPECT_EQ(Events(*join)[3], R"(MESSAGE INBOUND {"text":"a+b+c","count":3})");

  // Bidirectional calls are turned down before any call is made, so this is an error and not an
  // answer with a status.
  auto bidi = service_->SendGrpcRequest(ctx_, Request(server.target(), id, "Chat", "BIDI_STREAMING", R"([{"payload":"{}"}])"));
  ASSERT_FALSE(bidi);
  EXPECT_EQ(bidi.error().message(), "grpc request send error: BIDI_STREAMING requires websocket connection via /app/grpc/connect");
}

TEST_F(GrpcPeers, FailedCallsAreAnswersWithTheirStatus) {
  TestServer server({});
  const int64_t id = Upload();
  // The server fails on the text "fail". The result still holds a value: a failed call is an
  // answer whose status, here 9 (FailedPrecondition), tells the outcome.
  auto failed = service_->SendGrpcRequest(ctx_, Request(server.target(), id, "Unary", "UNARY", R"([{"payload":"{\"text\":\"fail\"}"}])"));
  ASSERT_TRUE(failed) << failed.error().message();
  EXPECT_EQ(failed->status->code, 9);
  EXPECT_EQ(failed->status->message, "told to fail");
  EXPECT_EQ(Events(*failed).back(), "ERROR INBOUND told to fail");

  // "many" does not fit the numeric count, so the message cannot be encoded. This too is an
  // answer, with status 2 (Unknown), and its list holds a single event.
  auto bad = service_->SendGrpcRequest(ctx_, Request(server.target(), id, "Unary", "UNARY", R"([{"payload":"{\"count\":\"many\"}"}])"));
  ASSERT_TRUE(bad) << bad.error().message();
  EXPECT_EQ(bad->status->code, 2);
  EXPECT_TRUE(bad->status->message->starts_with("invalid message payload: ")) << *bad->status->message;
  EXPECT_EQ(Events(*bad).size(), 1u);

  // A key the runtime would refuse is a failed call, not a crash.
  auto key = service_->SendGrpcRequest(ctx_, Request(server.target(), id, "Unary", "UNARY", R"([{"payload":"{}"}])",
                                                     R"("metadata":[{"key":"bad key","value":"v"}])"));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->status->code, 13);

  // Nothing listens: the call is made and fails with UNAVAILABLE.
  auto down = service_->SendGrpcRequest(ctx_, Request("127.0.0.1:1", id, "Unary", "UNARY", R"([{"payload":"{}"}])"));
  ASSERT_TRUE(down);
  EXPECT_EQ(down->status->code, 14);
}

TEST_F(GrpcPeers, EachCallKindByReflectionInBothVersions) {
  // The same calls run against a server that offers one reflection version at a time, so success
  // with both shows that neither depends on the other.
  for (Reflection version : {Reflection::kV1, Reflection::kV1Alpha}) {
    TestServer server({.reflection = version});
    SCOPED_TRACE(version == Reflection::kV1 ? "v1" : "v1alpha");
    auto unary = service_->SendGrpcRequest(ctx_, Request(server.target(), std::nullopt, "Unary", "UNARY",
                                                         R"([{"payload":"{\"text\":\"r\",\"at\":\"2024-01-02T03:04:05Z\"}"}])"));
    ASSERT_TRUE(unary) << unary.error().message();
    // The timestamp makes the round trip in its JSON form. Unset, it does not appear at all, as
    // the other tests show even with defaults written out.
    EXPECT_EQ(Events(*unary)[1], R"(MESSAGE INBOUND {"text":"r","count":1,"at":"2024-01-02T03:04:05Z"})");
    auto split = service_->SendGrpcRequest(
        ctx_, Request(server.target(), std::nullopt, "Split", "SERVER_STREAMING", R"([{"payload":"{\"count\":2}"}])"));
    ASSERT_TRUE(split) << split.error().message();
    // One outbound message, two inbound, trailers and completion.
    EXPECT_EQ(Events(*split).size(), 5u);
    auto join = service_->SendGrpcRequest(
        ctx_, Request(server.target(), std::nullopt, "Join", "CLIENT_STREAMING",
                      R"([{"payload":"{\"text\":\"1\"}"},{"payload":"{\"text\":\"2\"}"}])"));
    ASSERT_TRUE(join) << join.error().message();
    EXPECT_EQ(Events(*join)[2], R"(MESSAGE INBOUND {"text":"1+2","count":2})");

    // The spaces around the URL check that the listing trims its target as calls do.
    auto listed = ops_->GetGrpcMethods(ctx_, {api::GetGrpcMethodsParams{.Url = " " + server.target() + " "}});
    ASSERT_TRUE(listed) << listed.error().message();
    auto& methods = *std::get<api::GetGrpcMethods200JSONResponse>(*listed).body;
    std::vector<std::string> names;
    for (const auto& m : methods) names.push_back(*m.serviceName + "/" + *m.name + " " + m.type->str());
    // The expected order is alphabetical by method. The bidirectional method is listed too,
    // although SendGrpcRequest does not carry it out.
    EXPECT_EQ(names, (std::vector<std::string>{"zevu.test.Echo/Chat BIDI_STREAMING", "zevu.test.Echo/Join CLIENT_STREAMING",
                                               "zevu.test.Echo/Split SERVER_STREAMING", "zevu.test.Echo/Unary UNARY"}));
  }
}

TEST_F(GrpcPeers, ReflectionFailuresByKind) {
  // This server answers calls but has no reflection, so both the listing and a call without a
  // definition must fail for that reason.
  TestServer none({});
  auto listed = ops_->GetGrpcMethods(ctx_, {api::GetGrpcMethodsParams{.Url = none.target()}});
  ASSERT_FALSE(listed);
  EXPECT_EQ(Api(listed.error()).code, "REFLECTION_UNAVAILABLE");
  EXPECT_EQ(Api(listed.error()).status, 502);

  auto call = ops_->SendGrpcRequest(ctx_, {Request(none.target(), std::nullopt, "Unary", "UNARY", R"([{"payload":"{}"}])")});
  ASSERT_FALSE(call);
  EXPECT_EQ(Api(call.error()).code, "REFLECTION_UNAVAILABLE");
  // The catalogue's wording comes first; the second "reflection unavailable" is the prefix left
  // over because the failure was classified twice and the cause drops only one.
  EXPECT_TRUE(Api(call.error()).message.starts_with(
      "Server reflection unavailable: reflection unavailable: fetch descriptors for zevu.test.Echo"))
      << Api(call.error()).message;

  // A refused connection: UNAVAILABLE on the listing, a bad gateway on a
  // call (classified twice, the second time by its text).
  auto refused_list = ops_->GetGrpcMethods(ctx_, {api::GetGrpcMethodsParams{.Url = "127.0.0.1:1"}});
  ASSERT_FALSE(refused_list);
  EXPECT_EQ(Api(refused_list.error()).code, "REFLECTION_UNAVAILABLE");
  auto refused = ops_->SendGrpcRequest(ctx_, {Request("127.0.0.1:1", std::nullopt, "Unary", "UNARY", R"([{"payload":"{}"}])")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(Api(refused.error()).code, "GRPC_BAD_GATEWAY") << Api(refused.error()).message;
  EXPECT_TRUE(Api(refused.error()).message.starts_with("gRPC upstream error: reflection unavailable: fetch descriptors for "));

  TestServer v1({.reflection = Reflection::kV1});
  // Reflection works on this server, so the failure lies with the request: the unknown method is
  // answered as a send error, not as missing reflection.
  auto missing = ops_->SendGrpcRequest(ctx_, {Request(v1.target(), std::nullopt, "Nope", "UNARY", R"([{"payload":"{}"}])")});
  ASSERT_FALSE(missing);
  EXPECT_EQ(Api(missing.error()).message, "Error due to sending request: method Nope not found in service zevu.test.Echo");
}

TEST_F(GrpcPeers, TlsVerifiedByDefaultAndSkippedOnlyWhenChosen) {
  TestServer server({.tls = true});
  const int64_t id = Upload();
  const char* payload = R"([{"payload":"{\"text\":\"t\"}"}])";
  // The target has no scheme, so TLS comes from the setting alone, and the certificate check stays
  // at its default. The refused handshake shows up as an answer with status 14 (Unavailable).
  auto verified = service_->SendGrpcRequest(
      ctx_, Request(server.target(), id, "Unary", "UNARY", payload, R"("settings":{"tlsEnabled":true})"));
  ASSERT_TRUE(verified) << verified.error().message();
  EXPECT_EQ(verified->status->code, 14) << *verified->status->message;  // the test CA is trusted by nobody here

  // The same server and payload succeed once the check is turned off, which ties the failure above
  // to the certificate.
  auto skipped = service_->SendGrpcRequest(
      ctx_, Request(server.target(), id, "Unary", "UNARY", payload,
                    R"("settings":{"tlsEnabled":true,"serverCertificateVerificationEnabled":false})"));
  ASSERT_TRUE(skipped) << skipped.error().message();
  EXPECT_EQ(skipped->status->code, 0) << *skipped->status->message;

  // Without the setting the client speaks plaintext to a TLS port. The test asks for some failure
  // and leaves the code open.
  auto plain = service_->SendGrpcRequest(ctx_, Request(server.target(), id, "Unary", "UNARY", payload));
  ASSERT_TRUE(plain);
  EXPECT_NE(plain->status->code, 0);
}

TEST_F(GrpcPeers, MessageSizeLimitIsClamped) {
  TestServer server({});
  const int64_t id = Upload();
  // 1536 KiB of text is 1572864 bytes: more than the limit of 1 MiB, well under the default of 10
  // MiB.
  const std::string big = R"([{"payload":"{\"text\":\")" + std::string(1536 * 1024, 'x') + R"(\"}"}])";
  auto limited = service_->SendGrpcRequest(
      ctx_, Request(server.target(), id, "Unary", "UNARY", big, R"("settings":{"maxResponseMessageSizeMb":1})"));
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->status->code, 8) << *limited->status->message;  // RESOURCE_EXHAUSTED
  // 0 and -3 fall back to 10 MiB, and the huge value is cut to the largest limit the runtime
  // takes, so the echoed text fits each time.
  for (const char* mb : {"0", "-3", "1099511627776"}) {
    auto ok = service_->SendGrpcRequest(ctx_, Request(server.target(), id, "Unary", "UNARY", big,
                                                      std::string(R"("settings":{"maxResponseMessageSizeMb":)") + mb + "}"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status->code, 0) << mb << ": " << *ok->status->message;
  }
}

TEST_F(GrpcPeers, ScriptsChangeMetadataAndReadTheAnswer) {
  TestServer server({});
  const int64_t id = Upload();
  // The first script adds a metadata entry, enables the one already there and rewrites the payload
  // from the parameter "who". The second tests the answer and then writes to it, to show which of
  // its changes last.
  const std::string scripts = R"("scripts":{
    "pre":{"enabled":true,"scriptContent":"request.metadata.push({key:'x-trace',value:'from-script'}); request.metadata[0].enabled = true; request.messages[0].payload = JSON.stringify({text: zevu.variables.get('who').value});"},
    "post":{"enabled":true,"scriptContent":"zevu.test('echoed', () => zevu.expect(response.metadata['echo-x-trace']).eql('from-script')); zevu.test('status', () => zevu.expect(zevu.responseStatus()).eql(0)); console.log(events.length, typeof zevu.responseText); response.status.code = 7; response.trailers.extra = 'y'; response.duration = 99999;"}},
    "params":[{"key":"who","value":{"type":"STRING","value":"param-value"}}])";
  auto r = service_->SendGrpcRequest(
      ctx_, Request(server.target(), id, "Unary", "UNARY", R"([{"payload":"{\"text\":\"orig\"}"}])",
                    R"("metadata":[{"key":"off","value":"1","enabled":false}],)" + scripts));
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_TRUE(r->scripts && r->scripts->pre && r->scripts->post);
  // Checked before the answer itself, so that an error in the first script is reported as such and
  // not as a puzzling mismatch further down.
  EXPECT_FALSE(r->scripts->pre->result && r->scripts->pre->result->error) << json::Encode(*r->scripts).value_or("");
  EXPECT_EQ(r->metadata->at("echo-x-trace"), "from-script");
  // "orig" is gone: the script runs before the message is encoded and recorded.
  EXPECT_EQ(Events(*r)[0], R"(MESSAGE OUTBOUND {"text":"param-value","count":0})");
  // The status code and the extra trailer written by the second script are kept, whereas the
  // duration it set to 99999 is not taken over.
  EXPECT_EQ(r->status->code, 7);
  EXPECT_EQ(r->trailers->at("extra"), "y");
  EXPECT_LT(*r->duration, 99999);
  ASSERT_TRUE(r->scripts->post->result && r->scripts->post->result->tests) << json::Encode(*r->scripts).value_or("");
  for (const auto& t : *r->scripts->post->result->tests) EXPECT_TRUE(t.passed) << json::Encode(t).value_or("");
  // The loop above would also pass on an empty list, so the count makes sure that both tests ran.
  EXPECT_EQ(r->scripts->post->result->tests->size(), 2u);
  const std::string logs = json::Encode(r->scripts->post->result->logs).value_or("");
  // The script saw all five events of a unary call (outbound, inbound, metadata, trailers,
  // complete), and zevu.responseText is not defined for gRPC scripts.
  EXPECT_NE(logs.find("5 undefined"), std::string::npos) << logs;
}

}  // namespace
}  // namespace zevu::grpc_run::peers_test
