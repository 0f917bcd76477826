/*
 * Table-driven checks of reading URLs and durations, joining headers and making a client from JSON
 * settings. Each table row holds an input and the expected result or error, and each failure
 * message in the loops names the input of its row, except for the check that an error does not
 * leak the URL. No request is sent here.
 */
#include "libs/requests/http/url.h"

#include <gtest/gtest.h>

#include "libs/requests/http/client.h"
#include "libs/requests/http/pipeline.h"
#include "libs/requests/http/test_support.h"

namespace zevu::http_run::url_test {
namespace {

TEST(ParseUrl, ReadsHttpUrlsAndRefusesTheRestWithoutRepeatingThem) {
  // A refused row needs only the first two fields, because the loop stops at the error text and
  // never looks at the host fields.
  struct Case {
    const char* in;
    const char* want;  // String(), or the error
    const char* host = "";
    const char* hostname = "";
    const char* port = "";
  };
  const Case cases[] = {
      {"http://h/p?q=1#frag", "http://h/p?q=1", "h", "h", ""},
      {"  HTTPS://Host.Example:8443/a b/ü\t", "https://Host.Example:8443/a%20b/%C3%BC", "Host.Example:8443",
       "Host.Example", "8443"},
      {"http://u:secret@h:1/", "http://u:secret@h:1/", "h:1", "h", "1"},
      {"http://[::1]:8080/x", "http://[::1]:8080/x", "[::1]:8080", "::1", "8080"},
      {"http://h", "http://h", "h", "h", ""},
      {"http://h/100%25/%zz\"<>", "http://h/100%25/%25zz%22%3C%3E", "h", "h", ""},
      {"http://h?x", "http://h?x", "h", "h", ""},
      {"ftp://files/secret", "unsupported protocol scheme \"ftp\""},
      {"localhost:8080/get", "unsupported protocol scheme \"localhost\""},
      {"/relative/secret", "unsupported protocol scheme \"\""},
      {"http:///secret", "no host in request URL"},
      {"http:secret", "no host in request URL"},
      {"http://:80/secret", "no host in request URL"},
      {"http://h/se\ncret", "invalid control character in URL"},
      {"http://se cret/", "invalid character in host name"},
  };
  for (const auto& c : cases) {
    auto u = ParseUrl(c.in);
    if (!u) {
      EXPECT_EQ(u.error().message(), c.want) << c.in;
      // Several refused inputs carry the word "secret" in their path or host, so an error that
      // quoted its URL would be caught here.
      EXPECT_EQ(u.error().message().find("secret"), std::string::npos);
      continue;
    }
    EXPECT_EQ(u->String(), c.want) << c.in;
    EXPECT_EQ(u->host, c.host) << c.in;
    EXPECT_EQ(u->Hostname(), c.hostname) << c.in;
    EXPECT_EQ(u->Port(), c.port) << c.in;
  }
}

TEST(ParseDuration, ReadsSignedSumsOfUnits) {
  using std::chrono::nanoseconds;
  struct Case {
    const char* in;
    // Empty when the text must be refused, which is different from an expected duration of 0.
    std::optional<int64_t> ns;
  };
  // "1m30s" is 60 + 30 seconds, so 90000000000 ns. The two byte escapes are the micro sign and the
  // Greek mu in UTF-8, both read as microseconds. "0" needs no unit but "5" does, and
  // "9999999999h" is about 3.6e22 ns, more than an int64_t can hold.
  const Case cases[] = {
      {"1.5s", 1500000000},     {"1m30s", 90000000000}, {"300ms", 300000000}, {"-2h", -7200000000000},
      {"+1us", 1000},           {"1\xc2\xb5s", 1000},    {"1\xce\xbcs", 1000},  {"7ns", 7},
      {"0", 0},                 {".5s", 500000000},     {"1.s", 1000000000},  {"1h1m1s1ms", 3661001000000},
      {"abc", std::nullopt},    {"5", std::nullopt},    {"1h2", std::nullopt}, {".s", std::nullopt},
      {"1d", std::nullopt},     {"", std::nullopt},     {"-", std::nullopt},  {"9999999999h", std::nullopt},
  };
  for (const auto& c : cases) {
    auto d = ParseDuration(c.in);
    // Comparing optionals checks both whether the text was accepted and which value it gave.
    EXPECT_EQ(d ? std::optional<int64_t>(d->count()) : std::nullopt, c.ns) << c.in;
  }
}

TEST(JoinHeaders, EachNameOnceWithItsValuesInOrder) {
  // The two Set-Cookie entries stand apart in the input, so the join cannot depend on equal names
  // being neighbours.
  auto joined = JoinHeaders({{"Set-Cookie", "a=1"}, {"X", "1"}, {"Set-Cookie", "b=2"}});
  EXPECT_EQ(joined, (std::map<std::string, std::string>{{"Set-Cookie", "a=1, b=2"}, {"X", "1"}}));
}

TEST(ClientMake, RefusesSettingsItCannotHonour) {
  struct Case {
    const char* settings;
    const char* error;  // "" when the client is made
  };
  // Disabling some TLS versions is accepted, disabling all four is an error. A cipher suite has to
  // be a known name, and a number in its place is refused.
  const Case cases[] = {
      {R"({})", ""},
      {R"({"ssl":{"protocolsDisabled":["TLS10","TLS11","SSL30"]}})", ""},
      {R"({"ssl":{"protocolsDisabled":["TLS10","TLS11","TLS12","TLS13"]}})",
       "every TLS version is disabled in the request's settings"},
      {R"({"ssl":{"cipherSuites":["TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256","TLS_AES_128_GCM_SHA256"]}})", ""},
      {R"({"ssl":{"cipherSuites":["TLS_FANCY_WITH_NOTHING"]}})", "unknown cipher suite \"TLS_FANCY_WITH_NOTHING\""},
      {R"({"ssl":{"cipherSuites":[49199]}})", "a cipher suite is named by its IANA name"},
  };
  for (const auto& c : cases) {
    auto client = Client::Make(testing::FromJson<api::HttpRequestSettingsDto>(c.settings));
    // Success is mapped to an empty string, so one comparison covers accepted and refused rows.
    EXPECT_EQ(client ? std::string() : client.error().message(), c.error) << c.settings;
  }
  // A requestTimeout of 0 counts as not set, so the 1234 ms from ClientOptions must show through.
  auto fallback = Client::Make(testing::FromJson<api::HttpRequestSettingsDto>(R"({"requestTimeout":0})"),
                               ClientOptions{.default_timeout = std::chrono::milliseconds(1234)});
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->timeout().count(), 1234) << "no time-out set means the default deadline";
  // A positive requestTimeout is taken as milliseconds and wins over the default.
  auto own = Client::Make(testing::FromJson<api::HttpRequestSettingsDto>(R"({"requestTimeout":250})"));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->timeout().count(), 250);
}

}  // namespace
}  // namespace zevu::http_run::url_test
