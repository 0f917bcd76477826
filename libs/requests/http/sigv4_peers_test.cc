// Our AWS Signature V4 beside the real signer: botocore (python3-botocore
// under /usr/bin/python3) signs the same request at the same moment, and
// both Authorization headers must be equal.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "libs/requests/http/build.h"
#include "libs/requests/http/sigv4.h"
#include "libs/requests/http/test_support.h"
#include "tests/peers/peer.h"

namespace zevu::http_run::sigv4_test {
namespace {

// Reads {"method","url","headers":[[k,v]…],"body","access","secret",
// "token","region","service"} and prints botocore's Authorization.
constexpr const char* kBotocore = R"py(
import datetime, json, sys
from unittest import mock
from botocore.auth import S3SigV4Auth, SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

d = json.load(sys.stdin)
req = AWSRequest(method=d["method"], url=d["url"], data=d["body"].encode("utf-8"))
for k, v in d["headers"]:
    req.headers[k] = v
creds = Credentials(d["access"], d["secret"], d["token"] or None)
signer = (S3SigV4Auth if d["service"] == "s3" else SigV4Auth)(creds, d["service"], d["region"])
with mock.patch("botocore.auth.datetime") as dt:
    dt.datetime.utcnow.return_value = datetime.datetime(2024, 1, 2, 3, 4, 5)
    signer.add_auth(req)
print(req.headers["Authorization"])
)py";

// The same instant the Python script pins for botocore, 2024-01-02 03:04:05 UTC. timegm reads the
// fields as UTC whatever the machine's time zone; a difference of one second would change the date
// stamp and with it the signature.
std::chrono::system_clock::time_point Moment() {
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 0;
  tm.tm_mday = 2;
  tm.tm_hour = 3;
  tm.tm_min = 4;
  tm.tm_sec = 5;
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

// Each case is built the way a real send builds it, signed by us, then handed to botocore in a
// child process. Comparing whole Authorization headers also checks the scope and the list of
// signed names, not just the signature.
TEST(SignV4, AgreesWithBotocore) {
  struct Case {
    const char* name;
    const char* method;
    const char* url;
    const char* rows;
    const char* body;
    const char* auth;
  };
  // Each case aims at one canonical rule: a query that needs sorting and a blank escaped; an S3
  // path signed as sent, with blanks in a header value; a path escaped twice, where "a%2Fb" is
  // signed as "a%252Fb"; and a port that has to stay in the signed host.
  const Case cases[] = {
      {"s3 get with a query", "GET", "http://127.0.0.1:9000/bucket/key.txt?list-type=2&prefix=a b&max-keys=5", "[]", "",
       R"({"type":"AWS_SIGNATURE","accessKey":"AKIDEXAMPLE","secretKey":"wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"})"},
      {"s3 put with a body and a session token", "PUT", "https://s3.eu-west-1.amazonaws.com/b/dir/a%20file", 
       R"([{"key":"Content-Type","value":"text/plain"},{"key":"X-Amz-Meta-Note","value":"  two   words "}])",
       "hello world",
       R"({"type":"AWS_SIGNATURE","accessKey":"AK","secretKey":"SK","SessionToken":"TOKEN/+=","region":"eu-west-1"})"},
      {"another service escapes the path again", "POST", "https://abc.execute-api.us-west-2.amazonaws.com/stage/a%2Fb/c:d",
       R"([{"key":"X-Custom","value":"1"},{"key":"x-custom","value":"2"}])", R"({"q":1})",
       R"({"type":"AWS_SIGNATURE","accessKey":"AK","secretKey":"SK","region":"us-west-2","serviceName":"execute-api"})"},
      {"a service on a non-default port", "GET", "http://localhost:4566/?Action=ListQueues&Version=2012-11-05", "[]", "",
       R"({"type":"AWS_SIGNATURE","accessKey":"test","secretKey":"test","region":"us-east-1","serviceName":"sqs"})"},
  };
  for (const auto& c : cases) {
    auto url = ParseUrl(c.url);
    ASSERT_TRUE(url) << c.name;
    OutgoingRequest out{.method = c.method, .url = *url, .headers = {}, .body = std::nullopt};
    // An empty body stays unset; SignV4 then hashes the empty string, which matches the empty data
    // botocore is given.
    if (*c.body) out.body = c.body;
    ApplyHeaders(out, testing::FromJson<std::vector<api::HttpHeader>>(c.rows), std::nullopt, "");
    ApplyQuery(out, std::vector<api::HttpParam>{});
    // Copied before signing, so that botocore does not receive the X-Amz headers we add.
    // Authorization is applied last because it covers the headers and query set before it.
    const OutgoingRequest before = out;
    auto auth = testing::FromJson<api::HttpAuthorization>(c.auth);
    // Moment is passed as the clock, which makes the signature repeatable.
    ApplyAuthorization(out, auth, Moment);
    const std::string* ours = out.Find("Authorization");
    ASSERT_NE(ours, nullptr) << c.name;

    // botocore gets the request as it goes out (the query as we wrote it
    // back), with the headers it signs itself left to it.
    nlohmann::json headers = nlohmann::json::array();
    for (const auto& [k, v] : before.headers) {
      if (k == "User-Agent" || k == "Connection") continue;  // neither signs these
      headers.push_back({k, v});
    }
    auto aws = auth.AsAWSSignatureHttpAuthorization();
    // The fallbacks for region and service have to equal those ApplyAuthorization uses: the first
    // case names neither and still expects equal headers.
    nlohmann::json input = {{"method", c.method},
                            {"url", out.url.String()},
                            {"headers", headers},
                            {"body", c.body},
                            {"access", aws->accessKey.value_or("")},
                            {"secret", aws->secretKey.value_or("")},
                            {"token", aws->SessionToken.value_or("")},
                            {"region", aws->region.value_or("us-east-1")},
                            {"service", aws->serviceName.value_or("s3")}};
    auto run = peers::RunCommand({"/usr/bin/python3", "-c", kBotocore}, {.input = input.dump()});
    // A machine without botocore fails the test here; it is not skipped.
    ASSERT_EQ(run.exit_code, 0) << "botocore (python3-botocore) must be installed: " << run.Describe();
    // Python's print ends the header with a newline, which must go before the comparison.
    std::string theirs = run.out;
    while (!theirs.empty() && (theirs.back() == '\n' || theirs.back() == '\r')) theirs.pop_back();
    EXPECT_EQ(*ours, theirs) << c.name;
  }
}

}  // namespace
}  // namespace zevu::http_run::sigv4_test
