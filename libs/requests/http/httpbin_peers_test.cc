// The pipeline against httpbin: what goes out for each body, header,
// query and authorization, and how redirects, gzip, statuses, time limits,
// cancellation, repeated sends and the scripts behave on a real server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <openssl/sha.h>
#include <optional>
#include <thread>

#include "libs/requests/http/pipeline.h"
#include "libs/requests/http/sigv4.h"
#include "libs/requests/http/test_support.h"
#include "tests/peers/httpbin.h"

namespace zevu::http_run::httpbin_test {
namespace {

using nlohmann::json;
using testing::FromJson;

// One server serves the whole suite, while GoogleTest builds a new fixture object for each test,
// so the parameter store, log lines and service start fresh every time.
class HttpbinTest : public ::testing::Test {
 protected:
  // Runs once before the first test. An exception is kept as text instead of escaping, so that
  // SetUp can fail each test with the reason.
  static void SetUpTestSuite() {
    try {
      bin_ = new peers::Httpbin(peers::StartHttpbin());
    } catch (const std::exception& e) {
      start_error_ = new std::string(e.what());
    }
  }
  // Deleting a null pointer does nothing, so this also holds when the start failed.
  static void TearDownTestSuite() {
    delete bin_;
    bin_ = nullptr;
  }

  void SetUp() override {
    // A fatal failure in SetUp keeps GoogleTest from running the test's body, so no test goes on
    // to use the null bin_.
    if (bin_ == nullptr) FAIL() << "httpbin did not start: " << (start_error_ ? *start_error_ : "");
    base_ = bin_->Url("");
    // The requests are written as BASE/path; a slash left here would put two in a row into every
    // address.
    if (base_.ends_with('/')) base_.pop_back();
    // The same port under another name: one server answers both, yet by host name they are
    // different hosts, which the redirect test needs.
    other_ = "http://localhost:" + std::to_string(bin_->port);
    Rebuild({});
  }

  // Replaces the log and the service but keeps store_, so globals a script has saved outlast a
  // rebuild. The null argument is the store of saved requests, which sending does not use.
  void Rebuild(RequestService::Options options) {
    logs_ = std::make_shared<testing::LogLines>();
    service_ = std::make_shared<RequestService>(store_.params, NewScriptService(store_.params), nullptr,
                                                log::Logger(logs_), std::move(options));
  }

  // The request's JSON with "BASE" standing for httpbin's address and
  // "OTHER" for the same server under another host name.
  std::string Expand(std::string text) const {
    for (auto [from, to] : {std::pair<std::string_view, const std::string*>{"BASE", &base_}, {"OTHER", &other_}}) {
      for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), *to);
    }
    return text;
  }
  // Expansion comes before parsing, so the markers work anywhere in the JSON, also inside a query
  // or a script's text.
  api::HttpRequestDto Request(std::string_view text) const { return FromJson<api::HttpRequestDto>(Expand(std::string(text))); }

  Result<api::HttpResponseDto> Send(std::string_view text, const Context& ctx = Context::Background()) {
    return service_->SendRequest(ctx, Request(text));
  }
  // A successful send's answer; the body read as JSON (null when it is none).
  static json Body(const api::HttpResponseDto& r) {
    // The last argument turns exceptions off: text that is not JSON gives a discarded value
    // instead of a throw here. Calling value() on that still throws, so tests check the status or
    // skip such bodies first.
    return json::parse(r.body ? r.body->data : std::string(), nullptr, false);
  }

  // Null before the suite starts, after it ends and when the start failed.
  static peers::Httpbin* bin_;
  static std::string* start_error_;
  // Both addresses come without a trailing slash.
  std::string base_, other_;
  // Handed to the service and to its scripts alike, so a test can read here what a script stored.
  testing::ParamsStore store_;
  std::shared_ptr<testing::LogLines> logs_;
  std::shared_ptr<RequestService> service_;
};
peers::Httpbin* HttpbinTest::bin_ = nullptr;
std::string* HttpbinTest::start_error_ = nullptr;

// The anything address echoes the request it received as JSON, so each case compares what the
// server understood, not what the client meant to send.
TEST_F(HttpbinTest, EveryBodyKindArrivesAsBuilt) {
  struct Case {
    const char* name;
    const char* body;
    const char* field;   // httpbin's member that shows it
    json want;
    const char* content_type;  // prefix
  };
  // The two GraphQL variable rows share the key x and the later one wins, hence the single x of 2.
  // File bytes stand in base64 in the request and go out decoded. In the url-encoded case the
  // space and the & must survive escaping, or b would come back empty.
  const Case cases[] = {
      {"raw json", R"({"type":"RAW","content":"{\"a\":1}"})", "json", json{{"a", 1}}, "application/json"},
      {"raw words", R"({"type":"RAW","content":"plain words"})", "data", "plain words", "text/plain"},
      {"file", R"({"type":"FILE","file":{"bytes":"aGk=","fileName":"a.bin"}})", "data", "hi",
       "application/octet-stream"},
      {"graphql", R"({"type":"GRAPH_QL","query":"{a}","variables":[{"x":1},{"x":2}]})", "json",
       json{{"query", "{a}"}, {"variables", {{"x", 2}}}}, "application/json"},
      {"form data", R"({"type":"FORM_DATA","data":[{"type":"TEXT","key":"a","value":"1"},)"
                    R"({"type":"FILE","key":"f","value":{"fileName":"f.txt","bytes":"aGk="}}]})",
       "form", json{{"a", "1"}}, "multipart/form-data; boundary="},
      {"url-encoded form", R"({"type":"FORM_URLENCODED","params":[{"key":"a","value":"x y"},{"key":"b","value":"&"}]})",
       "form", json{{"a", "x y"}, {"b", "&"}}, "application/x-www-form-urlencoded"},
  };
  for (const auto& c : cases) {
    auto r = Send(std::string(R"({"method":"POST","url":"BASE/anything","body":)") + c.body + "}");
    ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    EXPECT_EQ(r->status, 200) << c.name;
    json echo = Body(*r);
    // On a non-const object, operator[] adds a null for a missing member, so an absent field shows
    // up as a failed comparison with the echo printed.
    EXPECT_EQ(echo[c.field], c.want) << c.name << ": " << echo.dump();
    // A prefix is enough: the multipart type ends in a boundary that the test does not know in
    // advance.
    EXPECT_TRUE(echo["headers"].value("Content-Type", "").starts_with(c.content_type)) << c.name << echo.dump();
    // httpbin lists file parts apart from text parts, so the form data case needs this second
    // look.
    if (std::string_view(c.name) == "form data") EXPECT_EQ(echo["files"], json({{"f", "hi"}}));
  }
  // POST without a body still says how long it is.
  auto empty = Send(R"({"method":"POST","url":"BASE/anything"})");
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(Body(*empty)["headers"].value("Content-Length", ""), "0");
  // With no body there is nothing to describe, so no type may be sent.
  EXPECT_FALSE(Body(*empty)["headers"].contains("Content-Type"));
}

// Sends rows that clash with each other, with the address and with the default headers, and reads
// the outcome from the echo.
TEST_F(HttpbinTest, HeadersAndQueryGoOutAsTheRowsSay) {
  auto r = Send(R"({"url":"BASE/anything?b=2&a=1","headers":[
      {"key":"X-A","value":"1"},{"key":"x-a","value":"2"},{"key":"X-Off","value":"1","enabled":false},
      {"key":"accept","value":"application/xml"}],
      "httpParams":[{"key":"c","value":"x y"},{"key":"b","value":"3"}]})");
  ASSERT_TRUE(r) << r.error().message();
  json echo = Body(*r);
  // The query is merged and ordered by key. The address brings b=2 and a=1, the rows bring c and
  // b=3; the row's b replaces the address's, and the space in c becomes a plus.
  EXPECT_EQ(echo.value("url", ""), base_ + "/anything?a=1&b=3&c=x+y") << echo.dump();
  // X-A and x-a are one header whatever the letter case, so the later row replaces the earlier one
  // instead of being sent beside it.
  EXPECT_EQ(echo["headers"].value("X-A", ""), "2");
  EXPECT_FALSE(echo["headers"].contains("X-Off"));
  // The row's lower-case name must replace the default of the same header and not add a second
  // one.
  EXPECT_EQ(echo["headers"].value("Accept", ""), "application/xml");
  EXPECT_EQ(echo["headers"].value("User-Agent", ""), "zevu");
  EXPECT_EQ(echo["headers"].value("Accept-Encoding", ""), "gzip");
  // The address reported is the host and port of the URL that answered, not one read from the
  // socket.
  EXPECT_EQ(r->network->remoteAddress, "127.0.0.1:" + std::to_string(bin_->port));
  EXPECT_EQ(r->size, static_cast<int64_t>(r->body->data.size()));
  EXPECT_GE(*r->duration, 0);
  EXPECT_EQ(r->headers->at("Content-Type"), "application/json");
}

// httpbin checks basic and bearer credentials itself, so the status tells whether the right header
// arrived. It does not check AWS signatures; there the echoed headers are examined instead.
TEST_F(HttpbinTest, AuthorizationKinds) {
  struct Case {
    const char* name;
    const char* request;
    int64_t status;
  };
  // A 401 is an answer and not a failed send, so every case must succeed and only the status
  // differs. The case with an Authorization row shows that the authorization block wins: had the
  // row gone out, the status would be 401.
  const Case cases[] = {
      {"basic", R"({"url":"BASE/basic-auth/u/p","authorization":{"type":"BASIC","username":"u","password":"p"}})", 200},
      {"basic, wrong password",
       R"({"url":"BASE/basic-auth/u/p","authorization":{"type":"BASIC","username":"u","password":"x"}})", 401},
      {"basic replaces a row", R"({"url":"BASE/basic-auth/u/p","headers":[{"key":"Authorization","value":"Basic eDp4"}],
         "authorization":{"type":"BASIC","username":"u","password":"p"}})", 200},
      {"bearer", R"({"url":"BASE/bearer","authorization":{"type":"BEARER","token":"t0k"}})", 200},
      {"bearer without token", R"({"url":"BASE/bearer","authorization":{"type":"BEARER"}})", 401},
      {"none", R"({"url":"BASE/bearer","authorization":{"type":"NO_AUTH"}})", 401},
  };
  for (const auto& c : cases) {
    auto r = Send(c.request);
    ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    EXPECT_EQ(r->status, c.status) << c.name;
  }
  auto aws = Send(R"({"method":"PUT","url":"BASE/anything/bucket/key","body":{"type":"RAW","content":"data"},
      "authorization":{"type":"AWS_SIGNATURE","accessKey":"AK","secretKey":"SK"}})");
  ASSERT_TRUE(aws) << aws.error().message();
  json headers = Body(*aws)["headers"];
  EXPECT_TRUE(headers.value("Authorization", "").starts_with("AWS4-HMAC-SHA256 Credential=AK/")) << headers.dump();
  // The request names neither region nor service, so the defaults us-east-1 and s3 must appear in
  // the credential scope.
  EXPECT_NE(headers.value("Authorization", "").find("/us-east-1/s3/aws4_request"), std::string::npos);
  // The hash must be that of the very bytes sent, here the four of the raw body.
  EXPECT_EQ(headers.value("X-Amz-Content-Sha256", ""), Sha256Hex("data"));
  // The SigV4 time stamp has the form YYYYMMDDTHHMMSSZ: 8 digits, T, 6 digits and Z make 16.
  EXPECT_EQ(headers.value("X-Amz-Date", "").size(), 16u);
}

// Covers how many redirects are followed and what becomes of the method and body on the way. The
// address redirect/N takes N hops before it answers.
TEST_F(HttpbinTest, RedirectsFollowTheirSettings) {
  struct Case {
    const char* name;
    const char* request;
    int64_t status;       // 0: the send fails
    const char* method;   // httpbin's echo of the last request, or the error
    const char* data = "";
  };
  // The limit is ten hops whatever maxNumbersOfRedirect holds: 50 does not raise it, and 2 or 0 do
  // not lower it, so three hops with a setting of 2 still end in 200. Status 307 and 308 repeat
  // the method and body; 302 after a POST and 303 after a DELETE go on with a GET and no body.
  const Case cases[] = {
      {"followed", R"({"url":"BASE/redirect/3"})", 200, "GET"},
      {"not followed", R"({"url":"BASE/redirect/3","settings":{"redirect":{"allowAutomaticallyRedirects":false}}})",
       302, ""},
      // At most ten, whatever the request's own setting says.
      {"ten", R"({"url":"BASE/redirect/10"})", 200, "GET"},
      {"eleven", R"({"url":"BASE/redirect/11"})", 0,
       "request send error: stopped after 10 redirects: at most 10 are followed, whatever maxNumbersOfRedirect says"},
      {"eleven with a higher setting",
       R"({"url":"BASE/redirect/11","settings":{"redirect":{"maxNumbersOfRedirect":50}}})", 0,
       "request send error: stopped after 10 redirects: at most 10 are followed, whatever maxNumbersOfRedirect says"},
      {"a lower setting", R"({"url":"BASE/redirect/3","settings":{"redirect":{"maxNumbersOfRedirect":2}}})", 200,
       "GET"},
      {"a setting of 0", R"({"url":"BASE/redirect/1","settings":{"redirect":{"maxNumbersOfRedirect":0}}})", 200, "GET"},
      {"307 repeats method and body",
       R"({"method":"POST","url":"BASE/redirect-to?url=/anything&status_code=307","body":{"type":"RAW","content":"b"}})",
       200, "POST", "b"},
      {"308 repeats method and body",
       R"({"method":"PUT","url":"BASE/redirect-to?url=/anything&status_code=308","body":{"type":"RAW","content":"b"}})",
       200, "PUT", "b"},
      {"302 continues with GET",
       R"({"method":"POST","url":"BASE/redirect-to?url=/anything&status_code=302","body":{"type":"RAW","content":"b"}})",
       200, "GET"},
      {"303 continues with GET",
       R"({"method":"DELETE","url":"BASE/redirect-to?url=/anything&status_code=303","body":{"type":"RAW","content":"b"}})",
       200, "GET"},
  };
  for (const auto& c : cases) {
    auto r = Send(c.request);
    // For a failing case the method column holds the whole error text.
    if (c.status == 0) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message(), c.method) << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    EXPECT_EQ(r->status, c.status) << c.name;
    // The redirect itself is the answer here and there is no JSON echo to read, so only its
    // Location is checked.
    if (c.status == 302) {
      EXPECT_TRUE(r->headers->contains("Location")) << c.name;
      continue;
    }
    json echo = Body(*r);
    // The redirect/N chain ends at an address whose answer has no method or data member, so the
    // defaults GET and the empty string stand in. The redirect-to cases end at anything, which
    // reports both.
    EXPECT_EQ(echo.value("method", "GET"), c.method) << c.name << echo.dump();
    EXPECT_EQ(echo.value("data", ""), c.data) << c.name;
    // A Content-Type left over from the dropped body would describe a body that is no longer
    // there.
    if (std::string_view(c.method) == "GET" && echo.contains("headers")) {
      EXPECT_FALSE(echo["headers"].contains("Content-Type")) << c.name << ": the body went, and its type with it";
    }
  }
}

// Sends the same request through a redirect to the same host and to another host name, and
// compares which headers reach the final address.
TEST_F(HttpbinTest, CredentialsNeverFollowARedirectToAnotherHost) {
  const char* request = R"({"url":"BASE/redirect-to?url=TARGET/anything","headers":[
      {"key":"Cookie","value":"c=1"},{"key":"X-Api-Key","value":"k"},{"key":"X-Auth-Token","value":"t"},
      {"key":"X-Plain","value":"p"}],"authorization":{"type":"BASIC","username":"u","password":"p"}})";
  struct Case {
    const char* target;
    bool kept;
  };
  // The target is put in before Send expands the markers, so the redirect's address becomes a full
  // one. Both runs reach the same server, which leaves the host name as the only difference.
  for (const Case& c : {Case{"BASE", true}, Case{"OTHER", false}}) {
    std::string text = request;
    text.replace(text.find("TARGET"), 6, c.target);
    auto r = Send(text);
    ASSERT_TRUE(r) << c.target << ": " << r.error().message();
    json headers = Body(*r)["headers"];
    // Besides the two standard headers, names that commonly carry keys or tokens must be dropped
    // as well.
    for (const char* name : {"Authorization", "Cookie", "X-Api-Key", "X-Auth-Token"}) {
      EXPECT_EQ(headers.contains(name), c.kept) << c.target << " " << name << headers.dump();
    }
    // An ordinary header crosses to the other host, which shows that only the credentials are
    // removed and not all rows.
    EXPECT_EQ(headers.value("X-Plain", ""), "p") << c.target;
    // The network data names the last host reached, so this also proves that the redirect was
    // followed.
    EXPECT_EQ(r->network->remoteAddress, c.kept ? "127.0.0.1:" + std::to_string(bin_->port)
                                                : "localhost:" + std::to_string(bin_->port));
  }
}

// Compression the client asked for on its own is undone before the caller sees the body;
// compression a header row asked for is left alone.
TEST_F(HttpbinTest, GzipIsAskedForAndUndone) {
  auto r = Send(R"({"url":"BASE/gzip"})");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(Body(*r).value("gzipped", false), true) << r->body->data.substr(0, 40);
  // Both headers described the compressed bytes and would be wrong for the body handed back.
  EXPECT_FALSE(r->headers->contains("Content-Encoding"));
  EXPECT_FALSE(r->headers->contains("Content-Length"));
  // The size counts the unpacked bytes.
  EXPECT_EQ(r->size, static_cast<int64_t>(r->body->data.size()));
  // A row of its own: the answer comes as the server sent it.
  auto raw = Send(R"({"url":"BASE/gzip","headers":[{"key":"Accept-Encoding","value":"gzip"}]})");
  ASSERT_TRUE(raw) << raw.error().message();
  // These two bytes open every gzip stream, so the body was not unpacked.
  EXPECT_TRUE(raw->body->data.starts_with("\x1f\x8b"));
  EXPECT_EQ(raw->headers->at("Content-Encoding"), "gzip");
}

// A status of 400 or more is still a successful send. It leaves one warn line and, with debug
// logging on, one debug line.
TEST_F(HttpbinTest, StatusesOfFailureAreAnswersWithOneWarnLine) {
  for (int status : {404, 500}) {
    logs_ = std::make_shared<testing::LogLines>();
    Rebuild({});
    // The query carries a marker word so that the last check can find it if any log line prints
    // the query.
    auto r = Send("{\"url\":\"BASE/status/" + std::to_string(status) + "?token=SECRET\"}");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->status, status);
    auto lines = logs_->lines();
    ASSERT_EQ(lines.size(), 2u) << logs_->all();
    // The warn line gives method, host, status and body length, but neither path nor query. The
    // length is 0 because httpbin sends no body for these statuses.
    EXPECT_EQ(lines[0], "warn REST SendRequest: non-success HTTP status method=\"GET\" host=\"127.0.0.1:" +
                            std::to_string(bin_->port) + "\" status=" + std::to_string(status) + " bodyLen=0");
    EXPECT_TRUE(lines[1].starts_with("debug ")) << lines[1];
    EXPECT_EQ(logs_->all().find("SECRET"), std::string::npos) << logs_->all();
  }
}

// Ends an exchange in each possible way, by the request's limit, the client's default, a cancel
// and the caller's deadline, and checks that each has its own message.
TEST_F(HttpbinTest, TimeLimitsAndCancellationEndTheExchange) {
  struct Case {
    const char* name;
    const char* request;
    std::chrono::milliseconds default_timeout;
    std::optional<std::chrono::milliseconds> cancel_after;
    // Chooses how cancel_after ends the call: true makes it a deadline of the context, false has a
    // second thread cancel it.
    bool deadline = false;
    const char* error;
  };
  using std::chrono::milliseconds;
  // The trickling case gets its headers at once and its body over three seconds, so the limit must
  // cover reading the body too. A requestTimeout of 0 means the client's default, here 300 ms; the
  // other cases set that default to two minutes to keep it out of the way.
  const Case cases[] = {
      {"request time-out", R"({"url":"BASE/delay/3","settings":{"requestTimeout":300}})", milliseconds(120000),
       std::nullopt, false, "request send error: request timed out after 300 ms"},
      {"time-out while the body trickles",
       R"({"url":"BASE/drip?duration=3&numbytes=3&delay=0","settings":{"requestTimeout":500}})", milliseconds(120000),
       std::nullopt, false, "request send error: request timed out after 500 ms"},
      {"default deadline", R"({"url":"BASE/delay/3","settings":{"requestTimeout":0}})", milliseconds(300),
       std::nullopt, false, "request send error: request timed out after 300 ms"},
      {"cancelled", R"({"url":"BASE/delay/5"})", milliseconds(120000), milliseconds(200), false,
       "request send error: context canceled"},
      {"caller's deadline", R"({"url":"BASE/delay/5"})", milliseconds(120000), milliseconds(200), true,
       "request send error: context deadline exceeded"},
  };
  for (const auto& c : cases) {
    // The default limit belongs to the service's options, so each case needs a service of its own.
    Rebuild({.client = {.default_timeout = c.default_timeout}});
    Context ctx = Context::Background().WithCancel();
    std::thread canceller;
    if (c.cancel_after && c.deadline) ctx = ctx.WithTimeout(*c.cancel_after);
    if (c.cancel_after && !c.deadline) {
      // The thread takes its own copy of the context; cancelling the copy also ends the call that
      // runs on ctx.
      canceller = std::thread([ctx, after = *c.cancel_after] {
        std::this_thread::sleep_for(after);
        ctx.Cancel();
      });
    }
    auto start = std::chrono::steady_clock::now();
    auto r = Send(c.request, ctx);
    auto took = std::chrono::steady_clock::now() - start;
    // Join before the first ASSERT: a failed ASSERT returns from the test, and destroying a thread
    // that is still joinable ends the whole program.
    if (canceller.joinable()) canceller.join();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.error) << c.name;
    // The quickest of these addresses needs three seconds to finish, so staying under two shows
    // that the send did not wait for the server.
    EXPECT_LT(took, std::chrono::seconds(2)) << c.name;
  }
}

// Covers the count, the wait between sends, the end of that wait and what is left when one send
// fails.
TEST_F(HttpbinTest, RepeatedSends) {
  Context ctx = Context::Background();
  // A count of 0 is taken as one send.
  auto once = service_->SendRequestMultiple(ctx, 0, "", Request(R"({"url":"BASE/get"})"));
  ASSERT_TRUE(once) << once.error().message();
  EXPECT_EQ(once->size(), 1u);

  auto start = std::chrono::steady_clock::now();
  auto three = service_->SendRequestMultiple(ctx, 3, "150ms", Request(R"({"url":"BASE/get"})"));
  ASSERT_TRUE(three) << three.error().message();
  EXPECT_EQ(three->size(), 3u);
  // The wait falls only between sends, not before the first or after the last: 2 times 150 ms is
  // 300 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300)) << "two waits between three";

  // A delay that cannot be read counts as no delay and does not fail the call.
  auto unreadable = service_->SendRequestMultiple(ctx, 2, "abc", Request(R"({"url":"BASE/get"})"));
  ASSERT_TRUE(unreadable) << unreadable.error().message();
  EXPECT_EQ(unreadable->size(), 2u);

  // The wait ends with the caller.
  Context cancelled = Context::Background().WithCancel();
  // The cancel is timed to come after the quick first send, while the call sits in its 30 second
  // wait.
  std::thread canceller([cancelled] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancelled.Cancel();
  });
  start = std::chrono::steady_clock::now();
  auto waited = service_->SendRequestMultiple(cancelled, 2, "30s", Request(R"({"url":"BASE/get"})"));
  canceller.join();
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().message(), "request send error: context canceled");
  // Far below the 30 seconds, so the wait was cut short and not slept through.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  // The third send fails (its pre-script counts the sends in a global):
  // the whole call fails and no answer is kept.
  auto failing = service_->SendRequestMultiple(ctx, 5, "", Request(R"js({"url":"BASE/get","scripts":{"pre":{
      "enabled":true,"scriptContent":"const g = zevu.globals.get('n'); const n = Number(g ? g.value : 0) + 1; zevu.globals.set('n', String(n)); if (n === 3) request.url = 'http://127.0.0.1:1/';"}}})js"));
  // The streamed text is evaluated only when the call wrongly succeeds; it then shows what the
  // third script reported.
  ASSERT_FALSE(failing) << (*failing)[2].scripts->pre->result->error.value_or("") << " "
                        << ::testing::PrintToString(*(*failing)[2].scripts->pre->result->logs);
  EXPECT_TRUE(failing.error().message().starts_with("request send error: Failed to connect")) << failing.error().message();
  // The global saved by the scripts remains although the call failed; n is the only one.
  auto globals = store_.params->GetUserParameters(ctx);
  ASSERT_TRUE(globals);
  ASSERT_EQ(globals->size(), 1u);
}

// Follows a request through both scripts: the pre-script changes what is sent, the post-script
// what the caller gets back.
TEST_F(HttpbinTest, ScriptsChangeTheRequestAndTheAnswer) {
  auto r = Send(R"js({"url":"BASE/anything","method":"get","body":{"type":"RAW","content":"{\"a\":1}"},"scripts":{
      "pre":{"enabled":true,"scriptContent":"request.method = 'post'; request.headers['X-Pre'] = 'yes'; request.httpParams.q = 'a b';"},
      "post":{"enabled":true,"scriptContent":"zevu.test('status', () => zevu.expect(zevu.responseStatus()).eql(200)); zevu.test('fails', () => { zevu.expect(1).eql(2); }); zevu.test('after', () => zevu.expect(zevu.responseJson().method).eql('POST')); response.body = btoa('replaced'); response.headers['X-Post'] = '1';"}}})js");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->body->data, "replaced");
  // The replacement text has 8 bytes, so a larger size can only be that of the body received from
  // the server.
  EXPECT_GT(*r->size, 8) << "size stays that of the body received";
  EXPECT_EQ(r->headers->at("X-Post"), "1");
  ASSERT_TRUE(r->scripts && r->scripts->pre && r->scripts->post);
  EXPECT_EQ(r->scripts->pre->enabled, true);
  EXPECT_FALSE(r->scripts->pre->result->error) << *r->scripts->pre->result->error;
  const auto& tests = *r->scripts->post->result->tests;
  ASSERT_EQ(tests.size(), 3u);
  EXPECT_TRUE(tests[0].passed);
  // The failed expectation is recorded as a result of its own test and does not stop the script.
  EXPECT_FALSE(tests[1].passed);
  EXPECT_TRUE(tests[2].passed) << "the script went on after a failed expect";

  // What the pre-script changed really went out.
  auto echo = Send(R"js({"url":"BASE/anything","scripts":{"pre":{"enabled":true,
      "scriptContent":"request.method = 'put'; request.headers['X-Pre'] = 'yes'; request.httpParams.q = 'a b';"}}})js");
  ASSERT_TRUE(echo) << echo.error().message();
  json e = Body(*echo);
  EXPECT_EQ(e.value("method", ""), "PUT");
  EXPECT_EQ(e["headers"].value("X-Pre", ""), "yes");
  EXPECT_EQ(e.value("url", ""), base_ + "/anything?q=a+b");
  // A script that is not given still has an entry in the results, marked as not enabled.
  EXPECT_EQ(echo->scripts->post->enabled, false);

  // A script that never ends is stopped; the send still answers.
  auto runaway = Send(R"js({"url":"BASE/get","scripts":{"pre":{"enabled":true,"scriptContent":"for(;;){}"}}})js");
  ASSERT_TRUE(runaway) << runaway.error().message();
  EXPECT_EQ(runaway->status, 200);
  // The error is reported in the script's result while the request goes out all the same.
  EXPECT_EQ(runaway->scripts->pre->result->error.value_or(""), "execution timed out");
}

// Sends one request object twice: a random value must differ between the sends, a fixed one must
// not.
TEST_F(HttpbinTest, ParametersAreResolvedAfreshEachSend) {
  const char* text = R"({"url":"BASE/anything/{{path}}","headers":[{"key":"X-Id","value":"{{id}}"}],
      "params":[{"key":"id","value":{"type":"RANDOM_UUID"}},{"key":"path","value":{"type":"STRING","value":"p1"}}]})";
  api::HttpRequestDto request = Request(text);
  // A copy to compare with afterwards, since the service has to work on its own copy and leave the
  // caller's as it was.
  const api::HttpRequestDto before = request;
  std::vector<std::string> ids;
  for (int i = 0; i < 2; ++i) {
    auto r = service_->SendRequest(Context::Background(), request);
    ASSERT_TRUE(r) << r.error().message();
    json e = Body(*r);
    EXPECT_EQ(e.value("url", ""), base_ + "/anything/p1");
    ids.push_back(e["headers"].value("X-Id", ""));
    // A UUID in text form has 32 hex digits and 4 hyphens, 36 characters.
    EXPECT_EQ(ids.back().size(), 36u) << ids.back();
  }
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(request, before) << "the caller's request keeps its placeholders";
}

TEST_F(HttpbinTest, CookiesAreNotKeptAndRepeatedHeadersAreJoined) {
  auto r = Send(R"({"url":"BASE/cookies/set?k=v"})");
  ASSERT_TRUE(r) << r.error().message();
  // httpbin sets the cookie and redirects to a page that lists the cookies it received. The empty
  // list shows that the client does not store them even within one send.
  EXPECT_EQ(Body(*r)["cookies"], json::object()) << "the redirect carried no cookie";
  auto joined = Send(R"({"url":"BASE/response-headers?X-M=1&X-M=2"})");
  ASSERT_TRUE(joined) << joined.error().message();
  // The server sends X-M twice; the answer keeps one entry per name with the values in the order
  // received.
  EXPECT_EQ(joined->headers->at("X-M"), "1, 2");
}

}  // namespace
}  // namespace zevu::http_run::httpbin_test
