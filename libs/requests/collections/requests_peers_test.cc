// Stored requests sent to real servers: httpbin for HTTP, and a GraphQL
// server on loopback (tests/fakes/graphql_fake.js) for queries, schema
// introspection and the re-execution of saved GraphQL responses. Each
// server is started once per suite; a server that does not start fails
// every test with the reason.
#include <memory>
#include <string>

#include "libs/requests/collections/test_fixture.h"
#include "tests/fakes/graphql.h"
#include "tests/peers/httpbin.h"

namespace zevu::requests::collections {
namespace {

using testing::Answer;
using testing::json;

// Both servers are static and outlive a single test, while base_ and collection_ are set anew in
// SetUp. Requests are stored as "ann". "bob" is named when the collection is made and can run what
// is saved in it, while "cid" is left out and plays the user without access.
class PeersTest : public testing::WorkbenchTest {
 protected:
  // Each start has its own try block, so one server failing does not keep the other from being
  // tried. The exception text is kept because the failure is reported later, by SetUp, for each
  // test.
  static void SetUpTestSuite() {
    try {
      bin_ = new peers::Httpbin(peers::StartHttpbin());
    } catch (const std::exception& e) {
      bin_error_ = new std::string(e.what());
    }
    try {
      gql_ = new fakes::GraphQLFake(fakes::StartGraphQLFake());
    } catch (const std::exception& e) {
      gql_error_ = new std::string(e.what());
    }
  }
  static void TearDownTestSuite() {
    // Deleting a null pointer does nothing, so a server that did not start needs no check here.
    // The pointers are reset so that a later run of the suite in the same process does not meet a
    // deleted server.
    delete bin_;
    bin_ = nullptr;
    delete gql_;
    gql_ = nullptr;
  }
  void SetUp() override {
    WorkbenchTest::SetUp();
    // FAIL() returns from SetUp, and GoogleTest does not run the body of a test whose SetUp failed
    // fatally. The tests below can therefore use bin_ and gql_ without checking them.
    if (bin_ == nullptr) FAIL() << "httpbin did not start: " << (bin_error_ ? *bin_error_ : "");
    if (gql_ == nullptr) FAIL() << "the GraphQL server did not start: " << (gql_error_ ? *gql_error_ : "");
    base_ = bin_->Url("");
    if (base_.ends_with('/')) base_.pop_back();
    collection_ = NewCollection("ann", "peers", {"bob"});
  }

  int64_t Add(const json& body) {
    Answer a = Call("ann", "POST", "/core/api/requests/" + std::to_string(collection_), body.dump());
    // A wrong status is recorded but does not stop the test. ASSERT_EQ cannot be used here, as it
    // needs a function that returns void. An answer without an id yields 0.
    EXPECT_EQ(a.status, 200) << a.body;
    return a.Json().value("id", int64_t{0});
  }
  json Get(int64_t id, const std::string& login = "ann") {
    Answer a = Call(login, "GET", "/core/api/requests/" + std::to_string(id));
    EXPECT_EQ(a.status, 200) << a.body;
    return a.Json();
  }
  // The number in this path is the request's id, while the number returned is the id of the saved
  // response, which is what the re-execution calls take.
  int64_t SaveResponse(int64_t request, const json& body) {
    Answer a = Call("ann", "POST", "/core/api/" + std::to_string(request) + "/response", body.dump());
    EXPECT_EQ(a.status, 200) << a.body;
    return a.Json().value("id", int64_t{0});
  }
  // httpbin's echo of what it was sent (the body of an HttpResponseDto).
  static json Echo(const json& response) {
    std::string body = response.value("body", "");
    std::string decoded;
    // The body travels as standard base64.
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Each character adds 6 bits to acc, and bits counts those not yet written out. For "YW5u", Y
    // (24) and W (22) give acc = 24 * 64 + 22 = 1558 with 12 bits; 8 are taken, 4 stay, and 1558
    // >> 4 = 97 is 'a'. The whole text decodes to "ann".
    int bits = 0, acc = 0;
    for (char ch : body) {
      auto at = kAlphabet.find(ch);
      // The '=' padding is not in the alphabet and is skipped here. The few bits left over before
      // it do not reach 8 and are dropped.
      if (at == std::string::npos) continue;
      acc = (acc << 6) | static_cast<int>(at);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        // acc is not cleared between bytes, so the mask cuts off the older bits that still stand
        // above the current byte.
        decoded.push_back(static_cast<char>((acc >> bits) & 0xff));
      }
    }
    // With exceptions switched off, text that is not JSON gives a discarded value instead of a
    // throw from the parser.
    return json::parse(decoded, nullptr, false);
  }

  // After SetUpTestSuite a null server pointer means that its start threw, and the error string
  // beside it then holds the reason.
  static peers::Httpbin* bin_;
  static std::string* bin_error_;
  static fakes::GraphQLFake* gql_;
  static std::string* gql_error_;
  std::string base_;
  int64_t collection_ = 0;
};

peers::Httpbin* PeersTest::bin_ = nullptr;
std::string* PeersTest::bin_error_ = nullptr;
fakes::GraphQLFake* PeersTest::gql_ = nullptr;
std::string* PeersTest::gql_error_ = nullptr;

// The window shows a stored request with its password masked and sends it
// as shown: the stored password goes out. Someone without access to the
// collection sends the same body and gets no password.
TEST_F(PeersTest, SendingAStoredRequestUsesItsSealedCredentials) {
  // httpbin's /basic-auth/{user}/{password} answers 200 if the credentials sent match those in the
  // path, and 401 otherwise. The password in the path is thus just the expected value; what is
  // tested is the one in the authorization.
  int64_t id = Add({{"type", "REQUEST"},
                    {"protocol", "HTTP"},
                    {"name", "basic"},
                    {"method", "GET"},
                    {"url", base_ + "/basic-auth/ann/pw-basic-1"},
                    {"authorization", {{"type", "BASIC"}, {"username", "ann"}, {"password", "pw-basic-1"}}}});
  json shown = Get(id);
  // The default "?" makes a missing field fail as well: the password has to be present in its
  // masked form.
  ASSERT_EQ(shown["authorization"].value("password", "?"), "");
  Answer sent = Call("ann", "POST", "/core/api/requests/send", shown.dump());
  ASSERT_EQ(sent.status, 200) << sent.body;
  // Two statuses are in play: sent.status is the workbench's own answer, and the one inside the
  // JSON is what httpbin replied.
  EXPECT_EQ(sent.Json().value("status", 0), 200) << sent.body;
  EXPECT_EQ(Echo(sent.Json()).value("user", ""), "ann");

  Answer stranger = Call("cid", "POST", "/core/api/requests/send", shown.dump());
  // Lack of access is no error of the send itself. The call still succeeds with 200, the request
  // goes out without the stored password, and it is httpbin that refuses it with 401.
  ASSERT_EQ(stranger.status, 200) << stranger.body;
  EXPECT_EQ(stranger.Json().value("status", 0), 401) << stranger.body;
}

// The same with the password in the URL's user-info: shown without it,
// sent with it, also when a saved response of the request is sent again.
TEST_F(PeersTest, SendingAStoredRequestUsesItsSealedUrlPassword) {
  const std::string host = base_.substr(base_.find("://") + 3);
  int64_t id = Add({{"type", "REQUEST"},
                    {"protocol", "HTTP"},
                    {"name", "user-info"},
                    {"method", "GET"},
                    {"url", "http://ann:pw-url-7@" + host + "/basic-auth/ann/pw-url-7"}});
  json shown = Get(id);
  // Just the password leaves the user-info; the user name stays. The same text in the path is no
  // credential and is shown unchanged.
  ASSERT_EQ(shown.value("url", ""), "http://ann@" + host + "/basic-auth/ann/pw-url-7");
  Answer sent = Call("ann", "POST", "/core/api/requests/send", shown.dump());
  ASSERT_EQ(sent.status, 200) << sent.body;
  EXPECT_EQ(sent.Json().value("status", 0), 200) << sent.body;
  EXPECT_EQ(Echo(sent.Json()).value("user", ""), "ann");
  Answer many = Call("ann", "POST", "/core/api/requests/send/multiple?iterations=2", shown.dump());
  ASSERT_EQ(many.status, 200) << many.body;
  // The password has to go along with each iteration, not with the first one alone.
  for (const auto& r : many.Json()) EXPECT_EQ(r.value("status", 0), 200) << many.body;
  Answer stranger = Call("cid", "POST", "/core/api/requests/send", shown.dump());
  ASSERT_EQ(stranger.status, 200) << stranger.body;
  EXPECT_EQ(stranger.Json().value("status", 0), 401) << stranger.body;

  // The saved response records the URL as shown, without the password, so sending it again has to
  // take the password from the stored request.
  int64_t saved = SaveResponse(id, {{"type", "RESPONSE"},
                                    {"protocol", "HTTP"},
                                    {"request", {{"url", shown.value("url", "")}, {"method", "GET"}}},
                                    {"response", {{"status", 200}}}});
  Answer again = Call("ann", "POST", "/core/api/response/" + std::to_string(saved),
                      json({{"protocol", "HTTP"}, {"id", id}, {"url", shown.value("url", "")}}).dump());
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.Json()["response"].value("status", 0), 200) << again.body;
  // The search includes the '@' because the path also contains "pw-url-7" and would match a search
  // for the password alone.
  EXPECT_EQ(again.body.find("pw-url-7@"), std::string::npos) << again.body;
}

// A saved HTTP response sent again with changes: the stored request's
// authorization goes along and its parameters are resolved.
TEST_F(PeersTest, ReExecutingASavedHttpResponse) {
  int64_t id = Add({{"type", "REQUEST"},
                    {"protocol", "HTTP"},
                    {"name", "echo"},
                    {"method", "GET"},
                    {"url", base_ + "/anything/{{who}}"},
                    {"params", {{{"key", "who"}, {"value", {{"type", "STRING"}, {"value", "ann"}}}}}},
                    {"authorization", {{"type", "BEARER"}, {"token", "tok-re-1"}}}});
  int64_t saved = SaveResponse(id, {{"type", "RESPONSE"},
                                    {"protocol", "HTTP"},
                                    {"request", {{"url", base_ + "/anything/{{who}}"}, {"method", "GET"}}},
                                    {"response", {{"status", 200}}}});
  // The changed request carries neither authorization nor params. The bearer token and the value
  // of {{who}} checked below can thus come from the stored request alone.
  json modified = {{"protocol", "HTTP"},
                   {"id", id},
                   {"url", base_ + "/anything/{{who}}/again"},
                   {"method", "PUT"},
                   {"headers", {{{"key", "X-Changed"}, {"value", "yes"}, {"enabled", true}}}},
                   {"body", {{"type", "RAW"}, {"content", "{\"a\":1}"}}}};
  // Sent as bob, who did not store the request: access to the collection is enough to use its
  // credentials.
  Answer run = Call("bob", "POST", "/core/api/response/" + std::to_string(saved), modified.dump());
  ASSERT_EQ(run.status, 200) << run.body;
  json answer = run.Json();
  EXPECT_EQ(answer.value("protocol", ""), "HTTP");
  json echo = Echo(answer["response"]);
  EXPECT_EQ(echo.value("method", ""), "PUT") << echo.dump();
  // httpbin echoes the full URL with scheme and host, so the end is compared. "ann" in place of
  // {{who}} shows that the parameter was resolved in the changed URL too.
  EXPECT_TRUE(echo.value("url", "").ends_with("/anything/ann/again")) << echo.dump();
  EXPECT_EQ(echo["headers"].value("Authorization", ""), "Bearer tok-re-1") << echo.dump();
  EXPECT_EQ(echo["headers"].value("X-Changed", ""), "yes") << echo.dump();
  // The answer shows the request as it went out, its token masked.
  EXPECT_EQ(answer["request"]["authorization"].value("token", "?"), "");
  // Without a method it is a GET; a stranger is refused before anything
  // is sent.
  Answer get = Call("ann", "POST", "/core/api/response/" + std::to_string(saved),
                    json({{"protocol", "HTTP"}, {"url", base_ + "/anything"}}).dump());
  ASSERT_EQ(get.status, 200) << get.body;
  EXPECT_EQ(Echo(get.Json()["response"]).value("method", ""), "GET");
  // Unlike a plain send by a stranger, which goes out without credentials, this call needs the
  // saved response itself, and reading that fails without access to the collection.
  Answer refused = Call("cid", "POST", "/core/api/response/" + std::to_string(saved), modified.dump());
  EXPECT_EQ(refused.status, 403) << refused.body;
  // A failed send is a send error.
  Answer failed = Call("ann", "POST", "/core/api/response/" + std::to_string(saved),
                       json({{"protocol", "HTTP"}, {"url", "http://127.0.0.1:1/x"}}).dump());
  // Nothing is expected to listen on port 1 of loopback, so the connection fails and the error
  // code appears in the workbench's answer.
  EXPECT_EQ(failed.Json().value("code", ""), "REQUEST_SEND_ERROR") << failed.body;
}

TEST_F(PeersTest, GraphQLQueriesOverHttp) {
  struct Case {
    std::string name;
    json operation;
    std::string sent;  // the body the server got
    std::string check;
  };
  // The expected bodies are compared as exact text, so the order of keys and the spacing count. An
  // empty operation name is left out, an empty variables object is kept, and operationType does
  // not reach the server in these cases.
  const std::vector<Case> cases = {
      {"plain", {{"query", "{ hello }"}, {"operationType", "QUERY"}}, R"({"query":"{ hello }"})", "Hello, world!"},
      {"named with variables",
       {{"query", "query Greet($n: String) { hello(name: $n) }"},
        {"operationName", "Greet"},
        {"operationType", "QUERY"},
        {"variables", {{"n", "ann"}}}},
       R"({"operationName":"Greet","query":"query Greet($n: String) { hello(name: $n) }","variables":{"n":"ann"}})",
       "Hello, ann!"},
      {"empty name, empty variables",
       {{"query", "{ hello }"}, {"operationName", ""}, {"operationType", "QUERY"}, {"variables", json::object()}},
       R"({"query":"{ hello }","variables":{}})",
       "Hello, world!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server is shared by the suite and its log may hold queries of earlier tests, so the
    // count before the call is what the new length is measured against.
    const size_t before = json::parse(gql_->Log()).size();
    Answer a = Call("ann", "POST", "/core/api/request/graphql",
                    json({{"type", "REQUEST"}, {"protocol", "GRAPHQL"}, {"url", gql_->Url()}, {"operation", c.operation}})
                        .dump());
    ASSERT_EQ(a.status, 200) << a.body;
    json r = a.Json();
    EXPECT_EQ(r.value("httpStatus", 0), 200);
    EXPECT_EQ(r["data"].value("hello", ""), c.check) << a.body;
    // The check for the key comes first because operator[] on a non-const json inserts a null for
    // a missing key. The null test alone would pass for an answer without "errors".
    EXPECT_TRUE(r.contains("errors") && r["errors"].is_null()) << a.body;
    EXPECT_EQ(r["extensions"].value("served", ""), "zevu-fake");
    json log = json::parse(gql_->Log());
    // Exactly one new entry shows that the query was sent once, and makes log.back() below the
    // entry of this call.
    ASSERT_EQ(log.size(), before + 1);
    EXPECT_EQ(log.back().value("body", ""), c.sent);
    EXPECT_EQ(log.back().value("contentType", ""), "application/json");
  }
  // A field that fails: errors and partial data, no operation failure.
  Answer failing = Call("ann", "POST", "/core/api/request/graphql",
                        json({{"protocol", "GRAPHQL"}, {"url", gql_->Url()}, {"operation", {{"query", "{ hello fail }"}}}})
                            .dump());
  ASSERT_EQ(failing.status, 200) << failing.body;
  EXPECT_EQ(failing.Json()["errors"][0].value("message", ""), "this field always fails");
  EXPECT_EQ(failing.Json()["data"].value("hello", ""), "Hello, world!");
  // An invalid query: status 400 with errors, still no operation failure.
  Answer invalid = Call("ann", "POST", "/core/api/request/graphql",
                        json({{"protocol", "GRAPHQL"}, {"url", gql_->Url()}, {"operation", {{"query", "{ nope }"}}}})
                            .dump());
  ASSERT_EQ(invalid.status, 200) << invalid.body;
  // The server's 400 is reported in httpStatus, while the workbench's own status stays 200,
  // because the server did give a GraphQL answer.
  EXPECT_EQ(invalid.Json().value("httpStatus", 0), 400);
  EXPECT_FALSE(invalid.Json()["errors"].empty());
  // An HTML page is no GraphQL answer.
  Answer html = Call("ann", "POST", "/core/api/request/graphql",
                     json({{"protocol", "GRAPHQL"}, {"url", gql_->Base("/html")}, {"operation", {{"query", "{ a }"}}}})
                         .dump());
  EXPECT_EQ(html.Json().value("code", ""), "SOMETHING_WENT_WRONG") << html.body;
}

TEST_F(PeersTest, GraphQLSchemaIntrospection) {
  Answer a = Call("ann", "POST", "/core/api/request/graphql/schema", json({{"url", gql_->Url()}}).dump());
  ASSERT_EQ(a.status, 200) << a.body;
  json s = a.Json();
  EXPECT_TRUE(s.value("valid", false)) << a.body;
  EXPECT_EQ(s.value("httpStatus", 0), 200);
  EXPECT_EQ(s.value("url", ""), gql_->Url());
  // For a GraphQL server the remote address is reported as the URL that was asked, not as an IP
  // address.
  EXPECT_EQ(s["network"].value("remoteAddress", ""), gql_->Url());
  EXPECT_EQ(s["schema"]["queryType"].value("name", ""), "Query");
  EXPECT_EQ(s["schema"]["mutationType"].value("name", ""), "Mutation");
  // Stays false if the type Book or its field "name" is missing, so the check after the loop
  // covers their presence too. GraphQL introspection leaves deprecated fields out unless
  // includeDeprecated is set.
  bool deprecated_seen = false;
  for (const auto& t : s["schema"]["types"]) {
    if (t.value("name", "") != "Book") continue;
    for (const auto& f : t["fields"]) {
      if (f.value("name", "") == "name") deprecated_seen = f.value("isDeprecated", false);
    }
  }
  EXPECT_TRUE(deprecated_seen) << "deprecated fields are asked for too";
  EXPECT_FALSE(s.value("rawResponse", "").empty());
  // An answer with errors fails with the first message.
  Answer wrong = Call("ann", "POST", "/core/api/request/graphql/schema",
                      json({{"url", gql_->Base("/nothere")}, {"requestId", 77}}).dump());
  EXPECT_EQ(wrong.Json().value("code", ""), "SOMETHING_WENT_WRONG") << wrong.body;
}

// A stored GraphQL request shown with its token masked is sent with it,
// and so is a saved response of it sent again.
TEST_F(PeersTest, GraphQLWithStoredCredentialsAndReExecution) {
  int64_t id = Add({{"type", "REQUEST"},
                    {"protocol", "GRAPHQL"},
                    {"name", "who"},
                    {"url", gql_->Url()},
                    {"operation", {{"query", "{ whoami }"}, {"operationType", "QUERY"}}},
                    {"authorization", {{"type", "BEARER"}, {"token", "gql-token-1"}}}});
  json shown = Get(id);
  // The masked token makes the next check meaningful: the whoami field returns the authorization
  // the server received, so the token seen there was filled in from the stored request.
  ASSERT_EQ(shown["authorization"].value("token", "?"), "");
  Answer sent = Call("ann", "POST", "/core/api/request/graphql", shown.dump());
  ASSERT_EQ(sent.status, 200) << sent.body;
  EXPECT_EQ(sent.Json()["data"].value("whoami", ""), "Bearer gql-token-1") << sent.body;

  // Saved as the window saves it: the request as shown, the result.
  json snapshot = {{"id", id}, {"name", "who"}, {"url", gql_->Url()}, {"operation", shown["operation"]},
                   {"authorization", shown["authorization"]}};
  int64_t saved = SaveResponse(id, {{"type", "RESPONSE"}, {"protocol", "GRAPHQL"}, {"request", snapshot},
                                    {"response", {{"status", 200}, {"data", sent.Json()["data"]}}}});
  // The copy keeps the id and the masked authorization of the snapshot but gets a new operation.
  // The answer must therefore combine the changed query with the stored token.
  json modified = snapshot;
  modified["protocol"] = "GRAPHQL";
  modified["operation"] = {{"query", "query Both { whoami hello }"}, {"operationName", "Both"}};
  Answer run = Call("ann", "POST", "/core/api/response/" + std::to_string(saved), modified.dump());
  ASSERT_EQ(run.status, 200) << run.body;
  json r = run.Json();
  EXPECT_EQ(r.value("protocol", ""), "GRAPHQL");
  // A single run proves both halves: whoami needs the stored token, and hello is a field that the
  // saved query did not ask for.
  EXPECT_EQ(r["response"]["data"].value("whoami", ""), "Bearer gql-token-1") << run.body;
  EXPECT_EQ(r["response"]["data"].value("hello", ""), "Hello, world!");
  EXPECT_EQ(r["response"].value("status", 0), 200);
  EXPECT_FALSE(r["response"].contains("fetchedAt"));
  EXPECT_EQ(r["request"]["authorization"].value("token", "?"), "");
}

}  // namespace
}  // namespace zevu::requests::collections
