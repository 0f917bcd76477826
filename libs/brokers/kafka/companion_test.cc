// The companion services over HTTP, against loopback fakes: what each
// request carries (headers, credentials, media types), how error answers
// read, the reachability checks, redirects that must not carry
// credentials elsewhere, and TLS that checks the server's name.
#include "libs/brokers/kafka/companion.h"

#include <gtest/gtest.h>

#include "libs/brokers/kafka/testing/fakes.h"
#include "libs/common/json/types.h"
#include "libs/common/tls/tls_server.h"

namespace zevu::kafka {
namespace {

using testing::HttpFake;
using testing::HttpReply;
using testing::HttpSeen;

// Sets just these four fields; the rest keep their defaults, so a test that needs a trust store
// adds it to the result.
KafkaComponentSecurityConfig Security(std::string type, std::string user = "", std::string password = "",
                                      std::string token = "") {
  KafkaComponentSecurityConfig s;
  s.type = std::move(type);
  s.username = std::move(user);
  s.password = std::move(password);
  s.token = std::move(token);
  return s;
}

// Works for the settings of all three services because each has `url`, `security` and `headers`
// members of the same types.
template <class Props>
Props With(std::string url, std::optional<KafkaComponentSecurityConfig> sec,
           std::vector<KafkaHeaderProperty> headers = {}) {
  Props p;
  p.url = std::move(url);
  p.security = std::move(sec);
  p.headers = std::move(headers);
  return p;
}

// The Authorization value a test expects. Either part may be empty, but the colon stays:
// `Basic("", "pw")` encodes ":pw".
std::string Basic(const std::string& u, const std::string& p) { return "Basic " + json::Base64Encode(u + ":" + p); }

// Drops the value and keeps the error, so calls that return a string, an HttpAnswer or a client
// all fit the one `std::function<Status()>` of the case table.
template <class R>
Status Done(const R& r) {
  if (r) return {};
  return std::unexpected(r.error());
}

HttpReply Ok(const HttpSeen&) { return {.status = 200, .reason = "OK", .body = "{}", .headers = {}}; }

// Each case builds a client, sends one request to the shared fake and compares the headers that
// arrived. The cases run in table order, and the checks after the loop depend on that order.
TEST(KafkaCompanions, EachServiceSendsItsHeadersAndCredentials) {
  HttpFake fake(Ok);
  // The blanks and the doubled slash are on purpose: every case also proves that the base URL is
  // cleaned, as "/subjects" would otherwise arrive with extra slashes in front.
  const std::string url = "  " + fake.Url() + "//  ";
  // The lower-case "authorization" competes with the credentials, which shows for each service
  // which of the two wins. The entry without a name must not make the request fail.
  const std::vector<KafkaHeaderProperty> custom = {{"x-team", "blue"}, {"authorization", "Custom x"}, {"", "skip"}};
  struct Case {
    const char* name;
    std::function<Status()> call;
    std::map<std::string, std::string> want;  // header -> value ("" : absent)
  } cases[] = {
      {"registry: basic from user and password",
       [&]() -> Status {
         auto c =
             SchemaRegistryClient::New(With<KafkaSchemaRegistryProperties>(url, Security("BASIC", "u", "p"), custom));
         if (!c) return Done(c);
         // The query is given as b, a and with a blank in a value; the target checked after the
         // loop is "?a=1%202&b=2", sorted by key and percent-encoded.
         return Done(c->DoRequest(Context::Background(), "POST", "/subjects", {{"b", "2"}, {"a", "1 2"}}, "{}",
                                  "application/json"));
       },
       {{"authorization", Basic("u", "p")}, {"x-team", "blue"}, {"content-type", "application/json"}, {"accept", ""}}},
      {"registry: basic without a user name sends nothing",
       [&]() -> Status {
         // For the registry a password alone is not enough for Basic, while ksqlDB sends it in
         // that case, as a later case shows.
         auto c = SchemaRegistryClient::New(With<KafkaSchemaRegistryProperties>(url, Security("BASIC", "", "p")));
         return Done(c->DoRequest(Context::Background(), "GET", "/config"));
       },
       {{"authorization", ""}}},
      {"registry: a bearer token as stored replaces a custom Authorization",
       [&]() -> Status {
         // The registry does not trim the token: the two blanks in "Bearer  t0k" are the separator
         // and the token's own leading blank. Connect, given a token with the same blanks, sends
         // "Bearer tok".
         auto c = SchemaRegistryClient::New(
             With<KafkaSchemaRegistryProperties>(url, Security("BEARER", "", "", " t0k "), custom));
         return Done(c->DoRequest(Context::Background(), "GET", "/config"));
       },
       {{"authorization", "Bearer  t0k"}, {"x-team", "blue"}}},
      {"registry: lower-case basic sends nothing",
       [&]() -> Status {
         // The type is compared with its case: "basic" is no error, the request just goes out
         // without credentials.
         auto c = SchemaRegistryClient::New(With<KafkaSchemaRegistryProperties>(url, Security("basic", "u", "p")));
         return Done(c->DoRequest(Context::Background(), "GET", "/config"));
       },
       {{"authorization", ""}}},
      {"ksqlDB: custom headers win over credentials and media type",
       [&]() -> Status {
         // The order is the reverse of the registry's and Connect's: here the custom Authorization
         // replaces the bearer token. The custom "accept" replaces the service's own, although its
         // case differs, and Content-Type, which no custom header names, stays.
         auto c = KsqlClient::New(
             With<KsqlDbProperties>(url, Security("BEARER", "", "", " tok "),
                                    {{"accept", "text/plain"}, {"Authorization", "Custom y"}, {"X-Empty", ""}}));
         return Done(c->PostKsql(Context::Background(), "SHOW STREAMS;"));
       },
       {{"authorization", "Custom y"},
        {"accept", "text/plain"},
        {"content-type", "application/vnd.ksql.v1+json"},
        {"x-empty", ""}}},
      {"ksqlDB: basic with only a password",
       [&]() -> Status {
         // One of the two parts is enough for ksqlDB; the next case leaves both empty and no
         // header is sent.
         auto c = KsqlClient::New(With<KsqlDbProperties>(url, Security("BASIC", "", "pw")));
         return Done(c->GetInfo(Context::Background()));
       },
       {{"authorization", Basic("", "pw")}, {"accept", "application/vnd.ksql.v1+json"}}},
      {"ksqlDB: basic with neither sends nothing",
       [&]() -> Status {
         auto c = KsqlClient::New(With<KsqlDbProperties>(url, Security("BASIC")));
         return Done(c->GetInfo(Context::Background()));
       },
       {{"authorization", ""}}},
      {"Connect: a trimmed bearer token replaces a custom Authorization",
       [&]() -> Status {
         // The body given here is also what brings the Content-Type; the GET in the next case has
         // none and must not send one.
         auto c = ConnectClient::New(With<KafkaConnectProperties>(url, Security("BEARER", "", "", " tok "), custom));
         return Done(c->Do(Context::Background(), "PUT", "/connectors/c/config", R"({"a":"b"})"));
       },
       {{"authorization", "Bearer tok"},
        {"x-team", "blue"},
        {"accept", "application/json"},
        {"content-type", "application/json"}}},
      {"Connect: no body, no content type",
       [&]() -> Status {
         auto c = ConnectClient::New(With<KafkaConnectProperties>(url, Security("NO_AUTH")));
         return Done(c->Do(Context::Background(), "GET", "/connectors"));
       },
       {{"authorization", ""}, {"content-type", ""}, {"accept", "application/json"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counting before and after the call proves that the case caused exactly one request, so
    // `seen.back()` below is its own and not one left from an earlier case.
    size_t before = fake.seen().size();
    Status st = c.call();
    ASSERT_TRUE(st) << st.error().message();
    auto seen = fake.seen();
    ASSERT_EQ(seen.size(), before + 1);
    for (const auto& [name, value] : c.want) {
      // An empty wanted value means the header must be absent. "x-empty" is the exception: there
      // the empty string is the value to compare, since that custom header is configured without a
      // value.
      if (value.empty() && name != "x-empty") {
        EXPECT_FALSE(seen.back().Has(name)) << name << ": " << seen.back().Header(name);
      } else {
        EXPECT_EQ(seen.back().Header(name), value) << name;
      }
    }
  }
  auto seen = fake.seen();
  // The indexes are positions in `cases`: 0 is the registry POST, 4 the ksqlDB statement, 5 the
  // ksqlDB info call. A case inserted before them shifts these numbers.
  EXPECT_EQ(seen[0].target, "/subjects?a=1%202&b=2");
  EXPECT_EQ(seen[4].target, "/ksql");
  EXPECT_EQ(seen[4].body, R"({"ksql":"SHOW STREAMS;"})");
  EXPECT_EQ(seen[5].method, "GET");
  EXPECT_EQ(seen[5].target, "/info");
}

TEST(KafkaCompanions, AddressesAndMissingSettings) {
  EXPECT_EQ(BaseUrl("  http://h:1/api// "), "http://h:1/api");
  // Letters after the first of each part are lowered as well, so "API" becomes "Api". Names that
  // differ only in case therefore end up as one key in a header map.
  EXPECT_EQ(CanonicalHeaderName("x-API-key"), "X-Api-Key");
  EXPECT_EQ(SchemaRegistryClient::New(std::nullopt).error().message(), "schema registry url is not configured");
  // A URL of blanks counts as missing for ksqlDB and Connect, but not for the registry, which is
  // tested further down.
  EXPECT_EQ(KsqlClient::New(With<KsqlDbProperties>("  ", std::nullopt)).error().message(),
            "ksqldb url is not configured");
  EXPECT_EQ(ConnectClient::New(With<KafkaConnectProperties>(" ", std::nullopt)).error().message(),
            "kafka connect url is not configured");
  // A registry address of blanks is taken, and its requests fail.
  auto blank = SchemaRegistryClient::New(With<KafkaSchemaRegistryProperties>("  ", Security("NO_AUTH")));
  ASSERT_TRUE(blank);
  EXPECT_FALSE(blank->DoRequest(Context::Background(), "GET", "/config"));
  // Security "SSL" over plain HTTP would send everything in the clear.
  for (auto err :
       {SchemaRegistryClient::New(With<KafkaSchemaRegistryProperties>("http://h:1", Security("SSL"))).error().message(),
        KsqlClient::New(With<KsqlDbProperties>("HTTP://h:1", Security("SSL"))).error().message(),
        ConnectClient::New(With<KafkaConnectProperties>("h:1", Security("SSL"))).error().message()}) {
    // All three are refused by `New`, before any request: the scheme is recognised in capitals
    // too, and "h:1" without a scheme is not taken for https.
    EXPECT_NE(err.find("security type SSL needs an https address"), std::string::npos) << err;
  }
}

TEST(KafkaCompanions, ErrorAnswersAndChecks) {
  // What the fake is to answer next; the tests change it between requests.
  struct Answer {
    int status;
    std::string reason, body;
  };
  Answer next{200, "OK", "{}"};
  // Guards `next`, which the fake's handler reads and `set` writes. Both are declared before
  // `fake` because its handler holds references to them: locals are destroyed in reverse order, so
  // the fake goes first.
  std::mutex mu;
  HttpFake fake([&](const HttpSeen&) {
    std::lock_guard lock(mu);
    // `next` is copied and not used up, so the same answer is given to every request until `set`
    // is called again.
    return HttpReply{.status = next.status, .reason = next.reason, .body = next.body, .headers = {}};
  });
  auto set = [&](Answer a) {
    std::lock_guard lock(mu);
    next = std::move(a);
  };
  auto sr = With<KafkaSchemaRegistryProperties>(fake.Url(), Security("NO_AUTH"));
  auto client = SchemaRegistryClient::New(sr);
  ASSERT_TRUE(client);
  // The three sources of the error text in their order: the trimmed "message" of a JSON body, else
  // the trimmed body after the status, else, with an empty body, the status and reason. The two
  // 404 cases show that the body and not the status decides.
  struct SrCase {
    Answer answer;
    std::string text;
  } sr_cases[] = {
      {{404, "Not Found", R"({"error_code":40401,"message":"  Subject 'x' not found. "})"}, "Subject 'x' not found."},
      {{500, "Internal Server Error", " boom \n"}, "schema registry (500): boom"},
      {{404, "Not Found", ""}, "schema registry request failed: 404 Not Found"},
  };
  for (const SrCase& c : sr_cases) {
    set(c.answer);
    auto r = client->DoRequest(Context::Background(), "GET", "/subjects/x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.text);
    // Callers can tell a 404 from a 500 by `Code` without parsing the text, so the typed error
    // must be there whatever form the text took.
    const RequestError* re = r.error().Find<RequestError>();
    ASSERT_NE(re, nullptr);
    EXPECT_EQ(re->Code, c.answer.status);
  }
  set({401, "Unauthorized", R"({"error_code":401,"message":"Unauthorized"})"});
  Status check = VerifySchemaRegistry(Context::Background(), sr);
  ASSERT_FALSE(check);
  // The check puts its prefix before the client's text but keeps the cause: `Find` still reaches
  // the RequestError through the wrapping.
  EXPECT_EQ(check.error().message(), "schema registry verification error: Unauthorized");
  EXPECT_EQ(check.error().Find<RequestError>()->Code, 401);

  auto connect = With<KafkaConnectProperties>(fake.Url(), Security("NO_AUTH"));
  set({503, "Service Unavailable", ""});
  // Two prefixes are expected: the check's own, then the text ConnectHTTPErr gives for an empty
  // body.
  EXPECT_EQ(VerifyKafkaConnect(Context::Background(), connect).error().message(),
            "kafka connect verification: kafka connect: status 503");
  EXPECT_EQ(ConnectHTTPErr(409, R"({"error_code":409,"message":"rebalancing"})"), "kafka connect: rebalancing");
  EXPECT_EQ(ConnectHTTPErr(500, "  plain text \n"), "kafka connect: plain text");
  set({200, "OK", "[]"});
  EXPECT_TRUE(VerifyKafkaConnect(Context::Background(), connect));
  EXPECT_EQ(fake.seen().back().target, "/connector-plugins");

  auto ksql = With<KsqlDbProperties>(fake.Url(), Security("NO_AUTH"));
  set({500, "Internal Server Error", R"({"message":"down"})"});
  // Unlike the other two checks, this one reports just the status; the "down" in the body does not
  // appear.
  EXPECT_EQ(VerifyKsqlDb(Context::Background(), ksql).error().message(), "ksqldb verification: unexpected status 500");
  set({200, "OK", "{}"});
  EXPECT_TRUE(VerifyKsqlDb(Context::Background(), ksql));
  EXPECT_EQ(KsqlHTTPError(400, ""), "ksqldb: status 400");
  EXPECT_EQ(KsqlHTTPError(400, R"({"message":"bad statement"})"), "ksqldb: bad statement");
  // Valid JSON that is not an object has no "message", so the trimmed body itself becomes the
  // text.
  EXPECT_EQ(KsqlHTTPError(400, " [1,2] "), "ksqldb: [1,2]");

  // Nothing configured: nothing to check.
  EXPECT_TRUE(VerifySchemaRegistry(Context::Background(), std::nullopt));
  // An empty URL makes `New` fail, yet the check succeeds: a service nobody configured must not
  // fail the broker's verification.
  EXPECT_TRUE(VerifyKsqlDb(Context::Background(), With<KsqlDbProperties>("", std::nullopt)));
  // A service that is not there.
  int gone_port = 0;
  {
    // The fake lives just for this block: its port is noted while it listens, and after the block
    // nothing of this test answers there.
    HttpFake gone(Ok);
    gone_port = gone.port();
  }
  auto unreachable = With<KafkaConnectProperties>("http://127.0.0.1:" + std::to_string(gone_port), std::nullopt);
  Status down = VerifyKafkaConnect(Context::Background(), unreachable);
  ASSERT_FALSE(down);
  // Only the beginning is compared, up to the method and host; the port changes from run to run
  // and the reason comes from the transport.
  EXPECT_TRUE(down.error().message().starts_with("kafka connect verification: GET http://127.0.0.1:"))
      << down.error().message();
  auto ksql_down = VerifyKsqlDb(Context::Background(), With<KsqlDbProperties>(unreachable.url, std::nullopt));
  EXPECT_TRUE(ksql_down.error().message().starts_with("ksqldb verification: GET ")) << ksql_down.error().message();
}

// The chain is /config, then /v2/config on the same server, then /x on the second one. Each server
// records what it got, so the headers can be compared hop by hop.
TEST(KafkaCompanions, RedirectsCarryCredentialsOnlyToTheGivenAddress) {
  // Declared before `home`, whose handler builds a Location from it, so it also outlives that
  // handler.
  HttpFake elsewhere(Ok);
  std::atomic<int> hops{0};
  HttpFake home([&](const HttpSeen& r) {
    if (r.target == "/config") {
      ++hops;
      // A Location without scheme and host is resolved against the current address and so stays on
      // the same origin; the next hop gives a full URL.
      return HttpReply{
          .status = 307, .reason = "Temporary Redirect", .body = "", .headers = {{"Location", "/v2/config"}}};
    }
    if (r.target == "/v2/config") {
      return HttpReply{.status = 302, .reason = "Found", .body = "", .headers = {{"Location", elsewhere.Url("/x")}}};
    }
    if (r.target == "/loop")
      return HttpReply{.status = 301, .reason = "Moved", .body = "", .headers = {{"Location", "/loop"}}};
    return Ok(r);
  });
  // Both kinds of secret are set, credentials and a custom header, as each has to be dropped on
  // the way to the other server.
  auto sr = With<KafkaSchemaRegistryProperties>(home.Url(), Security("BASIC", "u", "secret"), {{"X-Api-Key", "k1"}});
  auto client = SchemaRegistryClient::New(sr);
  ASSERT_TRUE(client);
  auto r = client->DoRequest(Context::Background(), "POST", "/config", {}, R"({"compatibility":"NONE"})",
                             "application/json");
  ASSERT_TRUE(r) << r.error().message();
  auto at_home = home.seen();
  ASSERT_EQ(at_home.size(), 2u);
  // The same origin gets everything again, 307 keeping method and body.
  EXPECT_EQ(at_home[1].method, "POST");
  EXPECT_EQ(at_home[1].body, R"({"compatibility":"NONE"})");
  EXPECT_EQ(at_home[1].Header("authorization"), Basic("u", "secret"));
  EXPECT_EQ(at_home[1].Header("x-api-key"), "k1");
  // Another port is another origin: no credentials, no custom headers; the
  // 302 of a POST goes on as a GET.
  auto away = elsewhere.seen();
  ASSERT_EQ(away.size(), 1u);
  EXPECT_EQ(away[0].method, "GET");
  EXPECT_FALSE(away[0].Has("authorization"));
  EXPECT_FALSE(away[0].Has("x-api-key"));
  EXPECT_TRUE(away[0].body.empty());

  // "/loop" points to itself, so nothing but the bound of kMaxRedirects ends it. The result is
  // then an error and not the last 301 answer.
  auto loop = client->DoRequest(Context::Background(), "GET", "/loop");
  ASSERT_FALSE(loop);
  EXPECT_NE(loop.error().message().find("stopped after 10 redirects"), std::string::npos) << loop.error().message();
}

TEST(KafkaCompanions, HttpsChecksTheServersChainAndName) {
  // The canned answer of both TLS servers. Content-Length must match the body: 2 for "{}".
  const std::string http = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
  tls::testing::TlsServer good({tls::testing::IssueServerCert({"localhost", "127.0.0.1"}), false, http});
  // Differs from `good` in the certificate's names alone, so a failure against it comes from the
  // name check and not from the chain.
  tls::testing::TlsServer wrong_name({tls::testing::IssueServerCert({"other.example"}), false, http});
  KafkaComponentSecurityConfig trust = Security("SSL");
  trust.truststoreLocation = tls::testing::TestData("trust.jks");
  trust.truststorePassword = "trustpass";
  auto url = [](const tls::testing::TlsServer& s) { return "https://127.0.0.1:" + std::to_string(s.port()); };
  EXPECT_TRUE(VerifySchemaRegistry(Context::Background(), With<KafkaSchemaRegistryProperties>(url(good), trust)));
  // The name is checked although no endpoint identification is set.
  Status name =
      VerifySchemaRegistry(Context::Background(), With<KafkaSchemaRegistryProperties>(url(wrong_name), trust));
  EXPECT_FALSE(name);
  // Without a trust store the system's roots do not know the test CA.
  Status roots = VerifyKafkaConnect(Context::Background(), With<KafkaConnectProperties>(url(good), std::nullopt));
  EXPECT_FALSE(roots);
}

}  // namespace
}  // namespace zevu::kafka
